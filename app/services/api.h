#pragma once

#include "base/errors.h"
#include "services/json_body.h"

#include <QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPromise>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

// A server answer with a failing status, or a call made while nobody is signed in.
// Its text is the message alone.
class ApiException : public AppError
{
public:
    ApiException(qint64 statusCode, const QString &message) : AppError(message), m_statusCode(statusCode) {}
    qint64 statusCode() const { return m_statusCode; }
    QString message() const { return text(); }

private:
    qint64 m_statusCode;
};

// The operating system's name as the server knows it ("linux" here).
QString platformName();

// The list payload of a list endpoint; fails with a FormatError for anything else.
QJsonArray extractItems(const QJsonValue &data);

// Percent-encoding for a text placed into a path as one segment, as a URI component ("." and
// ".." alone are encoded too, so they never become dot-segments), and for a form-encoded query
// value.
QString encodePathSegment(const QString &text);
QString encodeQueryValue(const QString &text);

// The one client of the REST server. It holds the session and tells listeners (changed())
// whenever the session or the user record changes.
class Api : public QObject
{
    Q_OBJECT
public:
    explicit Api(QObject *parent = nullptr);
    ~Api() override;

    std::optional<QJsonObject> user() const { return m_user; }
    std::optional<QString> accessToken() const { return m_accessToken; }
    std::optional<QString> refreshToken() const { return m_refreshToken; }
    QDateTime accessExpiresAt() const { return m_accessExpiresAt; }
    QDateTime refreshExpiresAt() const { return m_refreshExpiresAt; }
    bool isSignedIn() const { return m_accessToken.has_value(); }

    QString appVersion() const { return m_appVersion; }
    void setAppVersion(const QString &version) { m_appVersion = version; }

    qint64 listenCounter() const { return m_listenCounter; }

    // The server origin; taken from the installation settings unless a test sets it.
    QString serverUrl() const;
    void setServerUrl(const QString &url) { m_serverUrl = url; }

    // How long an exchange may wait for the status line and headers (20 s; tests shorten it).
    // Reading the body has no time limit.
    std::chrono::milliseconds headerTimeout() const { return m_headerTimeout; }
    void setHeaderTimeout(std::chrono::milliseconds timeout) { m_headerTimeout = timeout; }

    // The largest answer body read; a longer one fails the call with AnswerTooLargeError.
    static constexpr qint64 answerSizeLimit = 32LL * 1024 * 1024;

    // The authenticated request: completes with the answer's `data` (undefined when none).
    // Arguments are taken by value: the coroutine may outlive the caller's temporaries. A body
    // is sent with its members in the order given (a QJsonObject gives them sorted).
    QCoro::Task<QJsonValue> request(QString method, QString path,
                                    std::optional<JsonBody> body = std::nullopt);

    // The same, answered as an object (anything else is a TypeError) or as a list (see extractItems).
    QCoro::Task<QJsonObject> requestObject(QString method, QString path,
                                           std::optional<JsonBody> body = std::nullopt);
    QCoro::Task<QJsonArray> requestList(QString method, QString path);
    // For the calls that need no session: no session check, no refresh, no "Authorization".
    QCoro::Task<QJsonValue> requestWithoutSession(QString method, QString path,
                                                  std::optional<JsonBody> body = std::nullopt);

    // After the server accepted a listening report.
    void countAcceptedListen();

    QCoro::Task<> restore();
    QCoro::Task<> logout(bool remote = true);
    // Completes once every write of the stored session asked for so far has been made: a
    // sign-in, a refresh or a new user record stores the session in the background.
    QFuture<void> sessionStored() const { return m_persistTail; }

    // Account and sign-in.
    QCoro::Task<QJsonObject> fetchMe();
    QCoro::Task<> loginByEmail(const QString &email, const QString &password);
    QCoro::Task<> registerByEmail(const QString &email, const QString &password, const QString &code);
    QCoro::Task<QJsonObject> bindEmail(const QString &email, const QString &code, const QString &password);

Q_SIGNALS:
    // After every change of the session or of the user record.
    void changed();
    void listenCounterChanged(qint64 value);

private:
    // One exchange with the server; the bearer token only when given.
    QCoro::Task<QJsonValue> raw(QString method, QString path, std::optional<JsonBody> body,
                                std::optional<QString> token);
    // The token refresh shared by everyone who needs one while it runs.
    QFuture<void> doRefresh();
    QCoro::Task<> runRefresh(std::shared_ptr<QPromise<void>> promise, quint64 generation, quint64 id);
    // Waits for the shared refresh; a refused one (401) ends the session of `generation`.
    QCoro::Task<> refreshOrSignOut(quint64 generation);
    QCoro::Task<> signOutLocally(quint64 generation);
    QString currentToken() const;
    bool accessExpiresSoon() const;

    void saveLogin(const QJsonObject &data, bool isRefresh);
    // Writes and deletes of the stored session run one after another, in the order asked.
    QCoro::Task<> persist();
    QCoro::Task<> writeSession();
    void beginNewSession();

    QCoro::Task<> saveLoginFrom(QString path, JsonBody body);

    static QString clientType();

    std::optional<QJsonObject> m_user;
    std::optional<QString> m_accessToken;
    std::optional<QString> m_refreshToken;
    QDateTime m_accessExpiresAt;
    QDateTime m_refreshExpiresAt;
    QString m_appVersion = QStringLiteral("0.0.0");
    std::optional<QFuture<void>> m_pendingRefresh;
    quint64 m_pendingRefreshId = 0;
    qint64 m_listenCounter = 0;
    QString m_serverUrl;
    std::chrono::milliseconds m_headerTimeout{20000};
    // Raised when a session ends or a new one begins; answers that belong to an older
    // session (a refresh still in flight at sign-out) are dropped.
    quint64 m_generation = 0;
    // Completes when the last persisting step asked for so far has run.
    QFuture<void> m_persistTail;
};

// The process-wide client.
Api &api();
