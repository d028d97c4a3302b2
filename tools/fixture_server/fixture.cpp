/*
 * Answers a JSON API from data files and keeps changes in memory. Each request enters through a
 * catch-all handler for its method, is matched against the route table by dispatch() and runs its
 * route as a Call under one process-wide lock. A route answers through sendData(), or throws
 * HttpError, which becomes an error envelope. State reads files on demand, seeds changeable
 * documents from them, and holds the accounts, tokens and codes; nothing here writes them back to
 * disk.
 */
#include "fixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace fixture {

namespace {

// The list is created on the first call, so a RouteArea built during static initialisation can
// register whatever order the source files are initialised in.
std::vector<std::pair<std::string, Installer>> &areas()
{
    static std::vector<std::pair<std::string, Installer>> list;
    return list;
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString randomToken()
{
    QByteArray bytes(32, Qt::Uninitialized);
    // Fills the 32 bytes as eight 32-bit words, giving 64 hex digits. The size has to stay a
    // multiple of 4, or the last bytes would keep uninitialised contents.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toHex());
}

// The largest "id" anywhere in a JSON value, so fresh identifiers never collide with the data.
qint64 largestId(const QJsonValue &value)
{
    qint64 largest = 0;
    if (value.isArray()) {
        for (const QJsonValue &v : value.toArray())
            largest = std::max(largest, largestId(v));
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            // {"id": 7, "items": [{"id": 12}]} gives 12. An "id" that is not a number is searched
            // like any other value, and data without ids gives 0.
            if (it.key() == QLatin1String("id") && it.value().isDouble())
                largest = std::max(largest, qint64(it.value().toDouble()));
            else
                largest = std::max(largest, largestId(it.value()));
        }
    }
    return largest;
}

} // namespace

// Recursive, so code running inside a route, where dispatch() already holds the lock, can take it
// again on the same thread without blocking itself.
std::recursive_mutex &stateLock()
{
    static std::recursive_mutex mutex;
    return mutex;
}

RouteArea::RouteArea(const char *name, Installer install)
{
    areas().emplace_back(name, install);
}

std::vector<std::pair<std::string, Installer>> routeAreas()
{
    // Sorts a copy by name, so the order does not depend on which area registered first; areas
    // with equal names keep their registration order.
    auto list = areas();
    std::stable_sort(list.begin(), list.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    return list;
}

std::string dataEnvelope(const QJsonValue &data)
{
    // QJsonObject cannot hold a bare undefined; null stands for "no data".
    const QJsonObject envelope{{QStringLiteral("data"), data.isUndefined() ? QJsonValue() : data}};
    return QJsonDocument(envelope).toJson(QJsonDocument::Compact).toStdString();
}

std::string errorEnvelope(const QString &message)
{
    const QJsonObject envelope{{QStringLiteral("error"), QJsonObject{{QStringLiteral("message"), message}}}};
    return QJsonDocument(envelope).toJson(QJsonDocument::Compact).toStdString();
}

// --- State -----------------------------------------------------------------------------------

State::State(const QString &dataDir, qint64 accessLifetimeSeconds)
    : m_dataDir(dataDir), m_accessLifetime(accessLifetimeSeconds)
{
    const QJsonArray accounts = dataFile(QStringLiteral("accounts.json")).toArray();
    for (const QJsonValue &entry : accounts) {
        const QJsonObject object = entry.toObject();
        Account account;
        account.user = object.value(QLatin1String("user")).toObject();
        account.password = object.value(QLatin1String("password")).toString();
        // Marks the accounts whose documents userDocument() may seed from the data files.
        account.fromData = true;
        // Sessions and documents refer to accounts by id, so an entry without a positive one is
        // left out.
        if (account.id() > 0)
            m_accounts.push_back(account);
    }
}

QJsonValue State::dataFile(const QString &relativePath)
{
    if (const auto it = m_files.find(relativePath); it != m_files.end())
        return it->second;
    QJsonValue value;
    const QString path = QDir(m_dataDir).filePath(relativePath);
    QFile file(path);
    // A path containing ".." is not opened and gives null, as a missing file does.
    if (!relativePath.contains(QLatin1String("..")) && file.open(QIODevice::ReadOnly)) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        if (error.error != QJsonParseError::NoError)
            qWarning("fixture: %s: %s", qPrintable(path), qPrintable(error.errorString()));
        else
            value = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    }
    // Failures are stored too: a missing or malformed file stays null and is not tried again, and
    // later edits on disk go unseen by this State.
    m_files.emplace(relativePath, value);
    return value;
}

QJsonValue &State::document(const QString &relativePath)
{
    auto it = m_documents.find(relativePath);
    // The first use copies the file's value. Changes through the returned reference touch this
    // copy, while dataFile() goes on returning the original.
    if (it == m_documents.end())
        it = m_documents.emplace(relativePath, dataFile(relativePath)).first;
    return it->second;
}

QJsonValue &State::userDocument(qint64 userId, const QString &relativePath)
{
    // A key such as "user 3 study/shelf.json" keeps users apart from one another and from the
    // shared documents.
    const QString key = QStringLiteral("user %1 %2").arg(userId).arg(relativePath);
    auto it = m_documents.find(key);
    if (it == m_documents.end()) {
        const Account *account = accountById(userId);
        // Only accounts read from the data files begin with the file's contents. One added at run
        // time begins with null, so a caller has to put in the array or object it needs.
        const QJsonValue seed = account && account->fromData ? dataFile(relativePath) : QJsonValue();
        it = m_documents.emplace(key, seed).first;
    }
    return it->second;
}

qint64 State::nextId(const QString &sequence, qint64 floor)
{
    auto it = m_sequences.find(sequence);
    // The scan runs once per sequence, at its first use, over the files and documents loaded by
    // then. With a floor of 0 and a largest id of 57, the first call returns 58 and the next 59.
    if (it == m_sequences.end()) {
        qint64 start = floor;
        for (const auto &[name, value] : m_files)
            start = std::max(start, largestId(value));
        for (const auto &[name, value] : m_documents)
            start = std::max(start, largestId(value));
        it = m_sequences.emplace(sequence, start).first;
    }
    return ++it->second;
}

Account *State::accountById(qint64 id)
{
    for (Account &account : m_accounts)
        if (account.id() == id)
            return &account;
    return nullptr;
}

Account *State::accountByEmail(const QString &email)
{
    const QString wanted = email.trimmed().toLower();
    // An empty address finds nobody; otherwise it would match an account that has no email.
    if (wanted.isEmpty())
        return nullptr;
    for (Account &account : m_accounts)
        if (account.email().toLower() == wanted)
            return &account;
    return nullptr;
}

// Does not look for an account with the same address, so a caller that wants addresses to be
// unique has to ask accountByEmail() first.
Account &State::addAccount(const QString &email, const QString &password)
{
    qint64 id = 0;
    for (const Account &account : m_accounts)
        id = std::max(id, account.id());
    // One above the highest id in use; id 7 gives the user_no "QC100007".
    ++id;
    Account account;
    account.user = QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("nickname"), email.section(QLatin1Char('@'), 0, 0)},
        {QStringLiteral("user_no"), QStringLiteral("QC%1").arg(100000 + id)},
        {QStringLiteral("avatar_url"), QString()},
        {QStringLiteral("email"), email},
    };
    account.password = password;
    m_accounts.push_back(account);
    return m_accounts.back();
}

Tokens State::issueTokens(qint64 userId)
{
    Tokens tokens{randomToken(), randomToken()};
    // Lifetimes are in seconds and expiry times in milliseconds, so a lifetime of 900 ends 900000
    // ms from now.
    m_accessTokens.insert(tokens.access, Session{userId, nowMs() + m_accessLifetime * 1000});
    m_refreshTokens.insert(tokens.refresh, Session{userId, nowMs() + refreshLifetimeSeconds * 1000});
    return tokens;
}

Account *State::accountForAccessToken(const QString &token)
{
    const auto it = m_accessTokens.constFind(token);
    // The end check has to come before the expiry is read through the iterator. An expired token
    // is refused but stays in the table.
    if (token.isEmpty() || it == m_accessTokens.constEnd() || it->expiresAtMs <= nowMs())
        return nullptr;
    return accountById(it->userId);
}

Account *State::takeRefreshToken(const QString &token)
{
    const auto it = m_refreshTokens.find(token);
    if (token.isEmpty() || it == m_refreshTokens.end())
        return nullptr;
    // Copied first, because erasing invalidates the iterator. The token is removed even when it
    // has expired, so each one can be presented only once.
    const Session session = *it;
    m_refreshTokens.erase(it);
    if (session.expiresAtMs <= nowMs())
        return nullptr;
    return accountById(session.userId);
}

void State::revokeRefreshToken(const QString &token)
{
    m_refreshTokens.remove(token);
}

void State::revokeAllSessions(qint64 userId)
{
    for (auto *tokens : {&m_accessTokens, &m_refreshTokens}) {
        // erase() returns the next position, so the iterator is advanced by hand only when the
        // entry stays.
        for (auto it = tokens->begin(); it != tokens->end();)
            it = it->userId == userId ? tokens->erase(it) : std::next(it);
    }
}

void State::rememberCode(const QString &email, const QString &purpose)
{
    // The key joins purpose and normalised address, so a code kept for one purpose does not count
    // for another, and remembering again replaces the earlier entry.
    m_codes.insert(purpose + QLatin1Char(' ') + email.trimmed().toLower(), fixedCode());
}

bool State::takeCode(const QString &email, const QString &purpose, const QString &code)
{
    const QString key = purpose + QLatin1Char(' ') + email.trimmed().toLower();
    const auto it = m_codes.find(key);
    // A wrong code leaves the entry in place for another try; the right one is erased below and
    // works once.
    if (it == m_codes.end() || *it != code.trimmed())
        return false;
    m_codes.erase(it);
    return true;
}

// --- Call ------------------------------------------------------------------------------------

Call::Call(State &state, const httplib::Request &request, httplib::Response &response)
    : state(state), request(request), response(response)
{}

QJsonObject Call::body() const
{
    // An empty body counts as an empty object, so routes with optional input need no check of
    // their own. Malformed JSON, or a top-level array, ends the request with 400.
    if (request.body.empty())
        return {};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(request.body), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw HttpError{400, QStringLiteral("请求格式不正确")};
    return document.object();
}

QString Call::bodyText(const QString &key) const
{
    // Parses the whole body on each call and throws as body() does. A missing key, or a value that
    // is not text, gives an empty string.
    return body().value(key).toString().trimmed();
}

QString Call::query(const QString &key, const QString &fallback) const
{
    const std::string name = key.toStdString();
    // The fallback is for an absent parameter; one that is present but empty returns an empty
    // string.
    if (!request.has_param(name.c_str()))
        return fallback;
    return QString::fromStdString(request.get_param_value(name.c_str()));
}

qint64 Call::queryInt(const QString &key, qint64 fallback) const
{
    bool ok = false;
    const qint64 value = query(key).toLongLong(&ok);
    // Text that is not a whole number, as in "limit=abc", gives the fallback and no error.
    return ok ? value : fallback;
}

QString Call::pathText(int group) const
{
    // Group 0 is the whole path and captures start at 1. A number outside the match gives an empty
    // text, which pathId() then turns into 404.
    if (group < 0 || size_t(group) >= groups.size())
        return {};
    // Routes are matched against the encoded path, so decoding waits until here: "a%2Fb" can match
    // as one segment and comes out as "a/b".
    return QUrl::fromPercentEncoding(QByteArray::fromStdString(groups[size_t(group)]));
}

qint64 Call::pathId(int group) const
{
    bool ok = false;
    const qint64 id = pathText(group).toLongLong(&ok);
    if (!ok)
        throw HttpError{404, QStringLiteral("内容不存在")};
    return id;
}

Paging Call::paging(int defaultLimit) const
{
    // A limit of 0 becomes 1 and 1000 becomes 200. Clamping happens in 64 bits, before the value
    // is narrowed to int.
    const int limit = int(std::clamp<qint64>(queryInt(QStringLiteral("limit"), defaultLimit), 1, 200));
    const int offset = int(std::max<qint64>(queryInt(QStringLiteral("offset"), 0), 0));
    return {limit, offset};
}

QJsonObject Call::page(const QJsonArray &all, int defaultLimit) const
{
    const Paging p = paging(defaultLimit);
    QJsonArray items;
    // With 45 entries, offset 40 and limit 20, this takes 5 items, and has_more is false since 40
    // + 5 is not below 45. An offset past the end gives no items.
    for (qsizetype i = p.offset; i < all.size() && items.size() < p.limit; ++i)
        items.append(all.at(i));
    return QJsonObject{
        {QStringLiteral("items"), items},
        {QStringLiteral("total"), all.size()},
        {QStringLiteral("has_more"), p.offset + items.size() < all.size()},
    };
}

Account &Call::requireUser()
{
    const std::string header = request.get_header_value("Authorization");
    const std::string scheme = "Bearer ";
    // Searching backwards from position 0 can match only at the start, so this is a prefix test,
    // and it is case-sensitive.
    if (header.rfind(scheme, 0) != 0)
        throw HttpError{401, QStringLiteral("未登录")};
    Account *account = state.accountForAccessToken(QString::fromStdString(header.substr(scheme.size())));
    // Unknown and expired tokens, and tokens whose account is gone, all end here with the same
    // 401.
    if (!account)
        throw HttpError{401, QStringLiteral("登录已过期，请重新登录")};
    return *account;
}

void Call::sendData(const QJsonValue &data, int status)
{
    response.status = status;
    response.set_content(dataEnvelope(data), "application/json");
}

void Call::sendError(int status, const QString &message)
{
    response.status = status;
    response.set_content(errorEnvelope(message), "application/json");
}

// --- Routes ----------------------------------------------------------------------------------

Routes::Routes(httplib::Server &server, State &state) : m_server(server), m_state(state)
{}

void Routes::add(const std::string &method, const std::string &pattern, Handler handler)
{
    // Routes are tried in the order they were added, so a narrow pattern has to come before a
    // broader one that also matches.
    std::vector<Route> &routes = m_routes[method];
    if (routes.empty()) {
        // httplib matches its patterns against the decoded path; one catch-all per method
        // hands every request to our own table instead.
        const std::string catchAll = ".*";
        // The handler stored in the server keeps a pointer to this object, so Routes has to stay
        // alive and in place for as long as the server takes requests.
        auto each = [this, method](const httplib::Request &request, httplib::Response &response) {
            dispatch(method, request, response);
        };
        if (method == "GET")
            m_server.Get(catchAll, each);
        else if (method == "POST")
            m_server.Post(catchAll, each);
        else if (method == "PUT")
            m_server.Put(catchAll, each);
        else
            m_server.Delete(catchAll, each);
    }
    routes.push_back({std::regex(pattern), std::move(handler)});
}

void Routes::dispatch(const std::string &method, const httplib::Request &request, httplib::Response &response)
{
    // The target is still percent-encoded and includes the query, which is cut off here. Without a
    // "?" the search gives npos and the whole target is kept.
    const std::string path = request.target.substr(0, request.target.find('?'));
    // The table is read before the lock is taken, so all routes have to be added before requests
    // arrive.
    for (const Route &route : m_routes.at(method)) {
        std::smatch match;
        if (!std::regex_match(path, match, route.pattern))
            continue;
        // Held until the route returns, so routes run one at a time and references into State are
        // not changed by another request meanwhile. A slow route therefore delays the rest.
        std::lock_guard lock(stateLock());
        Call call(m_state, request, response);
        // The matches point into the local path, so their text is copied out. An optional group
        // that took no part becomes an empty string, which keeps the numbering intact.
        for (const auto &group : match)
            call.groups.push_back(group.str());
        try {
            // Helpers such as requireUser() and pathId() leave a route by throwing HttpError.
            // Changes already made to the state are not undone.
            route.handler(call);
        } catch (const HttpError &error) {
            call.sendError(error.status, error.message);
        }
        return;
    }
    // No pattern matched the whole path, so there is no Call and the response is filled in
    // directly.
    response.status = 404;
    response.set_content(errorEnvelope(QStringLiteral("接口不存在")), "application/json");
}

void Routes::get(const std::string &pattern, Handler handler)
{
    add("GET", pattern, std::move(handler));
}

void Routes::post(const std::string &pattern, Handler handler)
{
    add("POST", pattern, std::move(handler));
}

void Routes::put(const std::string &pattern, Handler handler)
{
    add("PUT", pattern, std::move(handler));
}

void Routes::del(const std::string &pattern, Handler handler)
{
    add("DELETE", pattern, std::move(handler));
}

} // namespace fixture
