#pragma once

// The shared ground of the fixture server's routes. Each area of the API lives in its own
// routes_<area>.cpp and registers itself with a RouteArea at file scope:
//
//     const fixture::RouteArea area("shelf", [](fixture::Routes &routes) {
//         routes.get(R"(/api/v1/study/shelf)", [](fixture::Call &call) {
//             call.requireUser();
//             call.sendData(call.page(call.state.document("shelf.json").toArray()));
//         });
//     });
//
// Handlers run one at a time (the server holds one lock around every handler), so they may
// read and change the state freely. A handler ends early by throwing HttpError, which the
// server turns into {"error": {"message": ...}} with its status.

#include <httplib.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace fixture {

// A failing answer: the status and the message the app shows.
struct HttpError
{
    int status;
    QString message;
};

struct Account
{
    QJsonObject user;      // id, nickname, user_no, avatar_url, email, and whatever else the data gives
    QString password;      // empty: the account has no sign-in password yet
    bool fromData = false; // an account of the data folder, whose documents the data gives
    qint64 id() const { return qint64(user.value(QLatin1String("id")).toDouble()); }
    QString email() const { return user.value(QLatin1String("email")).toString(); }
};

struct Tokens
{
    QString access;
    QString refresh;
};

// Everything the server knows: the data folder, the accounts with their sessions, and the
// documents that routes change in memory. Nothing is written back to the data folder.
class State
{
public:
    State(const QString &dataDir, qint64 accessLifetimeSeconds);

    QString dataDir() const { return m_dataDir; }
    qint64 accessLifetimeSeconds() const { return m_accessLifetime; }
    // How long a book import runs once its turn comes (a few seconds in the demo; tests
    // shorten it).
    qint64 importDurationMs() const { return m_importDurationMs; }
    void setImportDurationMs(qint64 ms) { m_importDurationMs = ms; }
    static constexpr qint64 refreshLifetimeSeconds = 30LL * 24 * 3600;

    // A JSON file of the data folder (path relative to it), read once; null when missing.
    QJsonValue dataFile(const QString &relativePath);
    // A document of the shared state, first a copy of the data file of that name; routes change
    // it in place.
    QJsonValue &document(const QString &relativePath);
    // The same, one copy per account (a user's shelf, wordbooks, ...). An account registered
    // while the server runs starts with nothing (null): the data files are the demo account's.
    QJsonValue &userDocument(qint64 userId, const QString &relativePath);
    // A fresh identifier of a sequence ("wordbook", "note", ...), above every one in the data.
    qint64 nextId(const QString &sequence, qint64 floor = 1000);

    // Stable addresses: accounts are only ever added.
    std::deque<Account> &accounts() { return m_accounts; }
    Account *accountById(qint64 id);
    Account *accountByEmail(const QString &email);
    Account &addAccount(const QString &email, const QString &password);

    Tokens issueTokens(qint64 userId);
    // The account of a live access token, or null.
    Account *accountForAccessToken(const QString &token);
    // Takes a live refresh token (it can be used once) and returns its account, or null.
    Account *takeRefreshToken(const QString &token);
    void revokeRefreshToken(const QString &token);
    void revokeAllSessions(qint64 userId);

    // E-mail codes: the fixture "sends" the fixed code and remembers it per address and purpose.
    static QString fixedCode() { return QStringLiteral("123456"); }
    void rememberCode(const QString &email, const QString &purpose);
    bool takeCode(const QString &email, const QString &purpose, const QString &code);

private:
    struct Session
    {
        qint64 userId;
        qint64 expiresAtMs;
    };

    QString m_dataDir;
    qint64 m_accessLifetime;
    qint64 m_importDurationMs = 4000;
    std::map<QString, QJsonValue> m_files;
    std::map<QString, QJsonValue> m_documents; // node-based: references stay valid
    std::map<QString, qint64> m_sequences;
    std::deque<Account> m_accounts;
    QMap<QString, Session> m_accessTokens;
    QMap<QString, Session> m_refreshTokens;
    QMap<QString, QString> m_codes; // purpose + " " + email -> code
};

struct Paging
{
    int limit;
    int offset;
};

// One request being answered.
class Call
{
public:
    Call(State &state, const httplib::Request &request, httplib::Response &response);

    State &state;
    const httplib::Request &request;
    httplib::Response &response;
    // The groups of the route's pattern, as they came in the path (still percent-encoded).
    std::vector<std::string> groups;

    // The JSON object body; an empty body is {}. Anything else fails with 400.
    QJsonObject body() const;
    // A text member of the body, trimmed; empty when absent.
    QString bodyText(const QString &key) const;
    // A query value (decoded); `fallback` when absent.
    QString query(const QString &key, const QString &fallback = {}) const;
    qint64 queryInt(const QString &key, qint64 fallback) const;
    // The n-th group of the route's pattern, percent-decoded.
    QString pathText(int group = 1) const;
    qint64 pathId(int group = 1) const;
    // limit and offset from the query, limit within 1..200.
    Paging paging(int defaultLimit = 20) const;
    // One page of a list: {"items": [...], "total": n, "has_more": b}.
    QJsonObject page(const QJsonArray &all, int defaultLimit = 20) const;

    // The signed-in account of the bearer token; fails with 401 without a live one.
    Account &requireUser();

    void sendData(const QJsonValue &data, int status = 200);
    void sendError(int status, const QString &message);
};

using Handler = std::function<void(Call &)>;

// The routes of the server; patterns are regular expressions over the path as it was sent,
// still percent-encoded, so an encoded "/" stays inside its segment and each group is decoded
// once ("it's" and "it%27s" are the same word, "%2525" stays "%25").
class Routes
{
public:
    Routes(httplib::Server &server, State &state);
    void get(const std::string &pattern, Handler handler);
    void post(const std::string &pattern, Handler handler);
    void put(const std::string &pattern, Handler handler);
    void del(const std::string &pattern, Handler handler);

private:
    struct Route
    {
        std::regex pattern;
        Handler handler;
    };
    void add(const std::string &method, const std::string &pattern, Handler handler);
    void dispatch(const std::string &method, const httplib::Request &request, httplib::Response &response);

    httplib::Server &m_server;
    State &m_state;
    std::map<std::string, std::vector<Route>> m_routes;
};

// Registers an area's routes when the program starts.
using Installer = void (*)(Routes &);
struct RouteArea
{
    RouteArea(const char *name, Installer install);
};

// Every registered area, by name.
std::vector<std::pair<std::string, Installer>> routeAreas();

// The one lock around every handler.
std::recursive_mutex &stateLock();

// {"data": data} and {"error": {"message": message}} as compact JSON text.
std::string dataEnvelope(const QJsonValue &data);
std::string errorEnvelope(const QString &message);

} // namespace fixture
