#include "services/api.h"

#include "services/format.h"

#include "platform/platform.h"
#include "services/api_calls.h"
#include "services/async.h"
#include "services/json.h"
#include "services/network_logger.h"
#include "services/service_registry.h"
#include "services/settings.h"

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPromise>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

// The server's error message is shown in a line or two: one of any length keeps its beginning,
// in whole graphemes.
constexpr qsizetype kMostMessage = 200;

QString messageBeginning(const QString &message)
{
    if (message.size() <= kMostMessage)
        return message;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme,
                                  QStringView(message).left(kMostMessage + 32));
    graphemes.setPosition(kMostMessage);
    const qsizetype at = graphemes.isAtBoundary() ? kMostMessage : graphemes.toPreviousBoundary();
    return message.left(std::max<qsizetype>(at, 0)) + QStringLiteral("…");
}

// GCC cannot build QStringLiteral inside a co_await expression; texts used there live here.
using namespace apicall;
const QString kRefreshPath = QStringLiteral("/api/v1/auth/refresh");
const QString kLogoutPath = QStringLiteral("/api/v1/auth/logout");
const QString kRefreshTokenMember = QStringLiteral("refresh_token");
const QString kNotSignedIn = QStringLiteral("未登录");
const QString kSessionKey = QStringLiteral("velmora_session");
const QString kAccessTokenKey = QStringLiteral("velmora_access_token");
const QString kRefreshTokenKey = QStringLiteral("velmora_refresh_token");
constexpr qint64 kDefaultAccessLifetimeS = 900;
constexpr qint64 kDefaultRefreshLifetimeS = 2'592'000;
constexpr qint64 kRefreshMarginMs = 30'000;
// A lifetime is held between nothing (a token already spent) and a century (as good as for
// ever): near 2^63 seconds the expiry would lie beyond what a date holds and come out as no
// date at all, read back as 1970, and even a few hundred million years no longer survive
// the stored entry's milliseconds as a JSON number.
constexpr qint64 kLongestLifetimeS = 100LL * 365 * 24 * 3600;

// Bodies up to this size are decoded where they arrive: handing them to a worker thread
// costs more than decoding them.
constexpr qsizetype kDecodeInPlaceBytes = 256 * 1024;

struct DeleteLater
{
    void operator()(QObject *object) const { object->deleteLater(); }
};

struct DecodedAnswer
{
    // The body as the network log keeps it (UTF-8, credentials masked): the answer's own bytes
    // unless there was something to mask.
    QByteArray logged;
    bool validUtf8 = false;
    QJsonDocument document;
};

DecodedAnswer decodeAnswer(const QByteArray &bytes)
{
    DecodedAnswer decoded;
    decoded.validUtf8 = bytes.isValidUtf8();
    if (decoded.validUtf8) {
        decoded.document = QJsonDocument::fromJson(bytes);
        const bool json = decoded.document.isObject() || decoded.document.isArray();
        // Parsed once: the masking walks the text again only when it may hold a credential.
        decoded.logged = json ? NetworkLogger::maskBody(bytes, JsonText::ParsedAlready) : bytes;
    }
    return decoded;
}

// A large body is decoded, masked for the log and parsed on a pool thread, so the window keeps
// answering while a list of thousands of records is read: the masking reads the whole text
// again, which on 20 MB held the UI thread for over 100 ms.
QFuture<DecodedAnswer> decodeElsewhere(const QByteArray &bytes)
{
    auto promise = std::make_shared<QPromise<DecodedAnswer>>();
    QFuture<DecodedAnswer> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, bytes] {
        promise->addResult(decodeAnswer(bytes));
        promise->finish();
    });
    return future;
}

QDateTime now()
{
    return platform().clock().now();
}

// Failures of the connection itself, as opposed to an HTTP status that Qt also reports as an error.
bool isTransportError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::UnknownProxyError:
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolFailure:
        return true;
    default:
        return false;
    }
}

std::optional<qint64> optionalWholeNumber(const QJsonValue &value, bool *wrongType)
{
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isDouble()) {
        *wrongType = true;
        return std::nullopt;
    }
    return json::integer(value);
}

std::optional<QString> optionalText(const QJsonValue &value, bool *wrongType)
{
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString()) {
        *wrongType = true;
        return std::nullopt;
    }
    return value.toString();
}

} // namespace

QString platformName()
{
#if defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#elif defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("linux");
#else
    return QStringLiteral("unknown");
#endif
}

QJsonArray extractItems(const QJsonValue &data)
{
    if (data.isNull() || data.isUndefined())
        return {};
    if (data.isArray())
        return data.toArray();
    if (data.isObject()) {
        const QJsonValue items = data.toObject().value(QLatin1String("items"));
        if (items.isNull() || items.isUndefined())
            return {};
        if (items.isArray())
            return items.toArray();
    }
    throw FormatError(QStringLiteral("列表接口返回格式不正确"));
}

QString encodePathSegment(const QString &text)
{
    // As a URI component: letters, digits and - _ . ! ~ * ' ( ) stay as they are.
    QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!*'()")));
    // "." and ".." would be dot-segments that walk to another endpoint.
    if (!encoded.isEmpty() && encoded.count(QLatin1Char('.')) == encoded.size())
        encoded.replace(QLatin1String("."), QLatin1String("%2E"));
    return encoded;
}

QString encodeQueryValue(const QString &text)
{
    // Form encoding: a space becomes "+", and "+" itself is escaped.
    return QString::fromLatin1(QUrl::toPercentEncoding(text))
        .replace(QLatin1String("%20"), QLatin1String("+"));
}

Api::Api(QObject *parent)
    : QObject(parent), m_accessExpiresAt(QDateTime::fromMSecsSinceEpoch(0)),
      m_refreshExpiresAt(QDateTime::fromMSecsSinceEpoch(0))
{}

Api::~Api() = default;

QString Api::serverUrl() const
{
    return m_serverUrl.isEmpty() ? InstallationSettings::instance().serverUrl() : m_serverUrl;
}

QString Api::clientType()
{
    const QString name = platformName();
    if (name == QLatin1String("macos") || name == QLatin1String("windows") || name == QLatin1String("linux"))
        return QStringLiteral("desktop");
    if (name == QLatin1String("ios") || name == QLatin1String("android"))
        return QStringLiteral("app");
    return QStringLiteral("web");
}

QCoro::Task<QJsonValue> Api::raw(QString method, QString path, std::optional<JsonBody> body,
                                 std::optional<QString> token)
{
    const QString origin = serverUrl();
    // The bearer token only ever goes to an https server (or http on this machine).
    if (origin.isEmpty() || !InstallationSettings::isAllowedServerUrl(QUrl(origin)))
        throw ConnectionError(QStringLiteral("未设置可用的服务器地址，无法连接服务器"));
    const QUrl url = QUrl::fromEncoded((origin + path).toUtf8(), QUrl::StrictMode);
    // Qt decodes "%2E" and then resolves dot-segments before sending, so a path segment made
    // only of dots would reach another endpoint; such a request is not sent at all.
    if (!url.isValid() ||
        url.path(QUrl::FullyEncoded) != url.adjusted(QUrl::NormalizePathSegments).path(QUrl::FullyEncoded))
        throw FormatError(QStringLiteral("请求地址无效：路径中不能含有“.”或“..”"));

    NetworkHeaders headers{{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                           {QStringLiteral("X-App-Version"), m_appVersion},
                           {QStringLiteral("X-App-Platform"), platformName()}};
    if (token)
        headers.append({QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token});

    QNetworkRequest request(url);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name.toLatin1(), value.toUtf8());
    // A redirect to another host must never carry the bearer token there.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);

    std::optional<QByteArray> bodyBytes;
    if (body)
        bodyBytes = body->toJson();

    const QPointer<NetworkLogger> log(&NetworkLogger::instance());
    const NetworkRecordPtr record = log->start(method, path, bodyBytes, headers);

    QNetworkAccessManager *manager = platform().network().manager();
    const QByteArray verb = method.toLatin1();
    QNetworkReply *sent = nullptr;
    if (bodyBytes)
        sent = manager->sendCustomRequest(request, verb, *bodyBytes);
    else if (verb == "POST" || verb == "PUT")
        sent = manager->sendCustomRequest(request, verb, QByteArray()); // an empty body, length 0
    else
        sent = manager->sendCustomRequest(request, verb);
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(sent);

    // The limit covers only the wait for the status line and headers.
    bool timedOut = false;
    QTimer headerTimer;
    headerTimer.setSingleShot(true);
    QObject::connect(&headerTimer, &QTimer::timeout, sent, [&timedOut, sent] {
        timedOut = true;
        // Queued: aborting finishes the reply at once, which would resume this coroutine and
        // destroy the timer inside its own signal.
        QMetaObject::invokeMethod(sent, &QNetworkReply::abort, Qt::QueuedConnection);
    });
    QObject::connect(sent, &QNetworkReply::metaDataChanged, &headerTimer, &QTimer::stop);
    headerTimer.start(m_headerTimeout);

    // An answer past the size limit is dropped as soon as it says so (its declared length) or
    // shows it (what has arrived), not read to its end first.
    bool tooLarge = false;
    // The body is taken as it arrives: read whole at the end, a long answer was copied into
    // fresh memory in one go, some 100 ms of the UI thread for 20 MB.
    QByteArray bytes;
    QObject sizeWatch;
    const auto stopPast = [&tooLarge, sent](qint64 size) {
        if (tooLarge || size <= answerSizeLimit)
            return;
        tooLarge = true;
        QMetaObject::invokeMethod(sent, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    QObject::connect(sent, &QNetworkReply::metaDataChanged, &sizeWatch, [sent, stopPast, &bytes] {
        const QVariant length = sent->header(QNetworkRequest::ContentLengthHeader);
        if (!length.isValid())
            return;
        stopPast(length.toLongLong());
        if (length.toLongLong() <= answerSizeLimit)
            bytes.reserve(qsizetype(length.toLongLong()));
    });
    // What is held is the body as decoded: a compressed answer grows as it is unpacked.
    QObject::connect(sent, &QNetworkReply::readyRead, &sizeWatch, [sent, stopPast, &bytes, &tooLarge] {
        stopPast(bytes.size() + sent->bytesAvailable());
        if (!tooLarge)
            bytes.append(sent->readAll());
    });

    const QPointer<Api> self(this);
    co_await sent;
    headerTimer.stop();
    if (!self || !log) // the client went away with the application
        throw ConnectionError();
    stopPast(bytes.size() + sent->bytesAvailable());
    if (tooLarge) {
        const AnswerTooLargeError failure(answerSizeLimit);
        log->fail(record, failure);
        throw failure;
    }

    const QVariant status = sent->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = sent->error();
    if (timedOut || !status.isValid() || isTransportError(error)) {
        const AppError failure =
            timedOut ? AppError(TimeoutError())
            : error == QNetworkReply::InsecureRedirectError
                ? AppError(ConnectionError(QStringLiteral("服务器把请求转到了其他地址，已停止连接")))
                : AppError(ConnectionError());
        log->fail(record, failure);
        if (timedOut)
            throw TimeoutError();
        throw ConnectionError(failure.text());
    }
    const int statusCode = status.toInt();
    bytes.append(sent->readAll());
    DecodedAnswer decoded;
    if (bytes.size() <= kDecodeInPlaceBytes) {
        decoded = decodeAnswer(bytes);
    } else {
        const QFuture<DecodedAnswer> decoding = decodeElsewhere(bytes);
        decoded = co_await decoding;
        if (!self || !log)
            throw ConnectionError();
    }
    if (!decoded.validUtf8)
        throw FormatError(QStringLiteral("服务器返回的内容不是有效的 UTF-8 文本"));
    log->completeMasked(record, decoded.logged, statusCode);

    const QJsonDocument &document = decoded.document;
    const std::optional<QJsonObject> answer =
        document.isObject() ? std::optional(document.object()) : std::optional<QJsonObject>();

    if (statusCode >= 200 && statusCode <= 299)
        co_return answer ? answer->value(QLatin1String("data")) : QJsonValue(QJsonValue::Undefined);

    const QJsonValue errorValue = answer ? answer->value(QLatin1String("error")) : QJsonValue();
    const QJsonValue messageValue = errorValue.toObject().value(QLatin1String("message"));
    // A list or an object holds no message to show; the status says more than its JSON would.
    if (!messageValue.isNull() && !messageValue.isUndefined() && !messageValue.isArray() &&
        !messageValue.isObject())
        throw ApiException(statusCode, messageBeginning(jsonText(messageValue)));
    throw ApiException(statusCode, QStringLiteral("请求失败 (%1)").arg(statusCode));
}

QString Api::currentToken() const
{
    if (!m_accessToken)
        throw ApiException(401, kNotSignedIn);
    return *m_accessToken;
}

bool Api::accessExpiresSoon() const
{
    return m_accessExpiresAt.toMSecsSinceEpoch() < now().toMSecsSinceEpoch() + kRefreshMarginMs;
}

QCoro::Task<QJsonValue> Api::request(QString method, QString path, std::optional<JsonBody> body)
{
    if (!m_accessToken)
        throw ApiException(401, kNotSignedIn);
    const quint64 generation = m_generation;

    if (accessExpiresSoon())
        co_await refreshOrSignOut(generation);

    {
        const QString token = currentToken();
        try {
            co_return co_await raw(method, path, body, token);
        } catch (const ApiException &error) {
            if (error.statusCode() != 401)
                throw;
        }
    }

    co_await refreshOrSignOut(generation);

    std::exception_ptr refused;
    {
        const QString token = currentToken();
        try {
            co_return co_await raw(method, path, body, token);
        } catch (const ApiException &error) {
            if (error.statusCode() != 401)
                throw;
            refused = std::current_exception();
        }
    }
    co_await signOutLocally(generation);
    std::rethrow_exception(refused);
}

QCoro::Task<> Api::refreshOrSignOut(quint64 generation)
{
    std::exception_ptr refused;
    try {
        co_await doRefresh();
        co_return;
    } catch (const ApiException &error) {
        if (error.statusCode() != 401)
            throw;
        refused = std::current_exception();
    }
    co_await signOutLocally(generation);
    std::rethrow_exception(refused);
}

QCoro::Task<> Api::signOutLocally(quint64 generation)
{
    // Only the session this caller worked for; one that has already ended (or a newer one) is
    // left alone, so concurrent refusals sign out once.
    if (generation == m_generation && m_accessToken)
        co_await logout(false);
}

QFuture<void> Api::doRefresh()
{
    if (m_pendingRefresh)
        return *m_pendingRefresh;
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    m_pendingRefresh = promise->future();
    const QFuture<void> future = *m_pendingRefresh;
    // Starts at once and may even finish before returning; its failure goes to the waiters.
    runDetached(runRefresh(promise, m_generation, ++m_pendingRefreshId), "token refresh");
    return future;
}

QCoro::Task<> Api::runRefresh(std::shared_ptr<QPromise<void>> promise, quint64 generation, quint64 id)
{
    const QPointer<Api> self(this);
    std::exception_ptr failure;
    try {
        if (!m_refreshToken)
            throw ApiException(401, kNotSignedIn);
        const std::optional<JsonBody> body = JsonBody{{kRefreshTokenMember, *m_refreshToken}};
        const QJsonValue data = co_await raw(POST, kRefreshPath, body, std::nullopt);
        // Signed out (or in anew) while this was on its way: the answer belongs to nobody.
        if (generation != m_generation)
            throw ApiException(401, kNotSignedIn);
        if (!data.isObject())
            throw TypeError();
        saveLogin(data.toObject(), true);
    } catch (...) {
        failure = std::current_exception(); // handed to every waiter below
    }
    if (self && m_pendingRefreshId == id)
        m_pendingRefresh.reset();
    if (failure)
        promise->setException(failure);
    promise->finish();
}

void Api::beginNewSession()
{
    ++m_generation;
    m_pendingRefresh.reset();
}

void Api::saveLogin(const QJsonObject &data, bool isRefresh)
{
    // Everything is checked before anything is taken, so a faulty answer changes nothing.
    bool wrongType = false;
    const QJsonValue userValue = data.value(QLatin1String("user"));
    if (!userValue.isObject() && !userValue.isNull() && !userValue.isUndefined())
        throw TypeError();
    const QJsonValue tokensValue = data.value(QLatin1String("tokens"));
    if (!tokensValue.isObject())
        throw TypeError();
    const QJsonObject tokens = tokensValue.toObject();
    const QJsonValue access = tokens.value(QLatin1String("access_token"));
    const QJsonValue refresh = tokens.value(QLatin1String("refresh_token"));
    if (!access.isString() || !refresh.isString())
        throw TypeError();
    const auto accessLifetime = optionalWholeNumber(tokens.value(QLatin1String("expires_in")), &wrongType);
    const auto refreshLifetime =
        optionalWholeNumber(tokens.value(QLatin1String("refresh_expires_in")), &wrongType);
    if (wrongType)
        throw TypeError();

    if (!isRefresh)
        beginNewSession();
    m_user = userValue.isObject() ? std::optional(userValue.toObject()) : std::nullopt;
    m_accessToken = access.toString();
    m_refreshToken = refresh.toString();
    const QDateTime at = now();
    const auto held = [](qint64 seconds) { return std::clamp<qint64>(seconds, 0, kLongestLifetimeS); };
    m_accessExpiresAt = at.addSecs(held(accessLifetime.value_or(kDefaultAccessLifetimeS)));
    m_refreshExpiresAt = at.addSecs(held(refreshLifetime.value_or(kDefaultRefreshLifetimeS)));
    runDetached(persist(), "saving the session");
    Q_EMIT changed();
}

QCoro::Task<> Api::persist()
{
    QPromise<void> done;
    done.start();
    const QFuture<void> previous = std::exchange(m_persistTail, done.future());
    co_await previous;
    try {
        co_await writeSession();
    } catch (const std::exception &error) {
        // Kept for this run; the next change of the session writes again.
        logFailure("storing the session", error);
    }
    done.finish();
}

QCoro::Task<> Api::writeSession()
{
    PreferencesStore &preferences = platform().preferences();
    CredentialStore &credentials = platform().credentials();
    if (!m_accessToken || !m_refreshToken) {
        co_await preferences.remove(kSessionKey);
        co_await credentials.remove(kAccessTokenKey);
        co_await credentials.remove(kRefreshTokenKey);
        co_return;
    }

    // The session as it is now; a later change queues a later write.
    const QString access = *m_accessToken;
    const QString refresh = *m_refreshToken;
    // Written from JSON values: a nickname holding "%1" or quotes must not change the text.
    const JsonBody entry{
        {QStringLiteral("user"), m_user ? QJsonValue(*m_user) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("access_exp"), m_accessExpiresAt.toMSecsSinceEpoch()},
        {QStringLiteral("refresh_exp"), m_refreshExpiresAt.toMSecsSinceEpoch()}};
    const QVariant entryText = QString::fromUtf8(entry.toJson());

    bool stored = co_await credentials.write(kAccessTokenKey, access);
    if (stored)
        stored = co_await credentials.write(kRefreshTokenKey, refresh);
    if (stored) {
        co_await preferences.setValue(kSessionKey, entryText);
        co_return;
    }
    // Without a credential store the session lives for this run only, and nothing that a
    // later start could read as half a session is left behind.
    qWarning("credential store unavailable: the session is kept for this run only");
    co_await preferences.remove(kSessionKey);
    co_await credentials.remove(kAccessTokenKey);
    co_await credentials.remove(kRefreshTokenKey);
}

QCoro::Task<> Api::restore()
{
    const QVariant stored = co_await platform().preferences().value(kSessionKey);
    if (!stored.isValid())
        co_return;
    const QJsonDocument document = QJsonDocument::fromJson(stored.toString().toUtf8());
    if (!document.isObject())
        co_return;
    const QJsonObject entry = document.object();

    // An unreadable entry restores nothing at all.
    bool wrongType = false;
    const QJsonValue userValue = entry.value(QLatin1String("user"));
    if (!userValue.isObject() && !userValue.isNull() && !userValue.isUndefined())
        co_return;
    // An older version kept the tokens in the entry itself.
    const bool legacy = entry.contains(QLatin1String("access")) || entry.contains(QLatin1String("refresh"));
    std::optional<QString> access;
    std::optional<QString> refresh;
    if (legacy) {
        access = optionalText(entry.value(QLatin1String("access")), &wrongType);
        refresh = optionalText(entry.value(QLatin1String("refresh")), &wrongType);
    }
    const auto accessExp = optionalWholeNumber(entry.value(QLatin1String("access_exp")), &wrongType);
    const auto refreshExp = optionalWholeNumber(entry.value(QLatin1String("refresh_exp")), &wrongType);
    if (wrongType)
        co_return;
    if (!legacy) {
        access = co_await platform().credentials().read(kAccessTokenKey);
        refresh = co_await platform().credentials().read(kRefreshTokenKey);
    }

    const quint64 generation = m_generation;
    m_user = userValue.isObject() ? std::optional(userValue.toObject()) : std::nullopt;
    m_accessToken = access;
    m_refreshToken = refresh;
    m_accessExpiresAt = QDateTime::fromMSecsSinceEpoch(accessExp.value_or(0));
    m_refreshExpiresAt = QDateTime::fromMSecsSinceEpoch(refreshExp.value_or(0));

    // Move the tokens of an older entry into the credential store now.
    if (legacy)
        co_await persist();

    if (!m_refreshToken || m_refreshExpiresAt.toMSecsSinceEpoch() <= now().toMSecsSinceEpoch()) {
        co_await logout(false);
        co_return;
    }
    if (!m_accessToken || accessExpiresSoon()) {
        bool failed = false;
        try {
            co_await doRefresh();
        } catch (const std::exception &error) {
            logFailure("refreshing the stored session", error);
            failed = true; // refused, unreachable or malformed: start signed out
        }
        if (failed) {
            if (generation == m_generation)
                co_await logout(false);
            co_return;
        }
    }
    Q_EMIT changed();
}

QCoro::Task<> Api::logout(bool remote)
{
    const std::optional<QString> refresh = m_refreshToken;
    beginNewSession();
    if (remote && refresh) {
        try {
            const std::optional<JsonBody> body = JsonBody{{kRefreshTokenMember, *refresh}};
            co_await raw(POST, kLogoutPath, body, std::nullopt);
        } catch (const std::exception &error) {
            // The server may be unreachable; signing out here must not depend on it.
            logFailure("telling the server about the sign-out", error);
        }
    }
    // A refresh that was answered while the server was told is dropped as well.
    beginNewSession();
    m_user.reset();
    m_accessToken.reset();
    m_refreshToken.reset();
    co_await persist();
    Q_EMIT changed();
}

// ---- Endpoint calls ---------------------------------------------------------------------

QCoro::Task<QJsonObject> Api::requestObject(QString method, QString path, std::optional<JsonBody> body)
{
    co_return apicall::requireObject(co_await request(std::move(method), std::move(path), std::move(body)));
}

QCoro::Task<QJsonArray> Api::requestList(QString method, QString path)
{
    co_return extractItems(co_await request(std::move(method), std::move(path)));
}

QCoro::Task<QJsonValue> Api::requestWithoutSession(QString method, QString path, std::optional<JsonBody> body)
{
    return raw(std::move(method), std::move(path), std::move(body), std::nullopt);
}

void Api::countAcceptedListen()
{
    ++m_listenCounter;
    Q_EMIT listenCounterChanged(m_listenCounter);
}

QCoro::Task<> Api::saveLoginFrom(QString path, JsonBody body)
{
    const QJsonValue data = co_await raw(POST, std::move(path), std::move(body), std::nullopt);
    saveLogin(apicall::requireObject(data), false);
}

// Account and sign-in.

QCoro::Task<QJsonObject> Api::fetchMe()
{
    const quint64 generation = m_generation;
    const QString path = QStringLiteral("/api/v1/me");
    const QJsonObject answer = apicall::requireObject(co_await request(GET, path));
    // An answer that arrives after the session ended must not put a user back.
    if (generation == m_generation && m_accessToken) {
        QJsonObject merged = m_user.value_or(QJsonObject());
        for (auto it = answer.begin(); it != answer.end(); ++it)
            merged.insert(it.key(), it.value());
        m_user = merged;
        runDetached(persist(), "saving the session");
        Q_EMIT changed();
    }
    co_return answer;
}

QCoro::Task<> Api::loginByEmail(const QString &email, const QString &password)
{
    return saveLoginFrom(QStringLiteral("/api/v1/auth/email/login"),
                         JsonBody{{QStringLiteral("email"), email},
                                  {QStringLiteral("password"), password},
                                  {QStringLiteral("client_type"), clientType()}});
}

QCoro::Task<> Api::registerByEmail(const QString &email, const QString &password, const QString &code)
{
    return saveLoginFrom(QStringLiteral("/api/v1/auth/email/register"),
                         JsonBody{{QStringLiteral("email"), email},
                                  {QStringLiteral("password"), password},
                                  {QStringLiteral("code"), code},
                                  {QStringLiteral("client_type"), clientType()}});
}

QCoro::Task<QJsonObject> Api::bindEmail(const QString &email, const QString &code, const QString &password)
{
    JsonBody fields{{QStringLiteral("email"), email}, {QStringLiteral("code"), code}};
    if (!password.isEmpty())
        fields.insert(QStringLiteral("password"), password);
    const std::optional<JsonBody> body = std::move(fields);
    const QString path = QStringLiteral("/api/v1/auth/email/bind");
    const QJsonObject answer = apicall::requireObject(co_await request(POST, path, body));
    saveLogin(answer, false);
    co_return answer;
}

Api &api()
{
    return service<Api>();
}
