#pragma once

#include "services/errors.h"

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

// Percent-encoding for a text placed into a path as one segment ("." and ".." are encoded
// too, so they never become dot-segments), and for a form-encoded query value.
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
    // Reading the body has no limit.
    std::chrono::milliseconds headerTimeout() const { return m_headerTimeout; }
    void setHeaderTimeout(std::chrono::milliseconds timeout) { m_headerTimeout = timeout; }

    // The authenticated request: completes with the answer's `data` (undefined when none).
    // Arguments are taken by value: the coroutine may outlive the caller's temporaries.
    QCoro::Task<QJsonValue> request(QString method, QString path,
                                    std::optional<QJsonObject> body = std::nullopt);

    QCoro::Task<> restore();
    QCoro::Task<> logout(bool remote = true);

    // Shelf, catalogue and series.
    QCoro::Task<QJsonObject> listShelfPage(int offset = 0);
    QCoro::Task<QJsonArray> listShelf();
    QCoro::Task<QJsonObject> addToShelf(qint64 seriesId);
    QCoro::Task<QJsonValue> removeFromShelf(qint64 shelfEntryId);
    QCoro::Task<QJsonObject> toggleShelfPin(qint64 shelfEntryId);
    QCoro::Task<QJsonArray> listItems();
    QCoro::Task<QJsonObject> itemDetail(qint64 itemId);
    QCoro::Task<QJsonObject> seriesDetail(qint64 seriesId);
    QCoro::Task<QJsonObject> seriesItems(qint64 seriesId, qint64 levelId, int offset);

    // Study, listening and leaderboards.
    QCoro::Task<QJsonArray> listProgress(int limit);
    QCoro::Task<> reportListen(const QJsonObject &report);
    QCoro::Task<QJsonObject> homeFeed();
    QCoro::Task<QJsonObject> leaderboard(const QString &period);
    QCoro::Task<QJsonObject> quizLeaderboard(const QString &board = QStringLiteral("quiz"),
                                             std::optional<qint64> contentItemId = std::nullopt);
    QCoro::Task<QJsonObject> studySummary();
    QCoro::Task<QJsonObject> recordQuizAttempt(const QJsonObject &attempt);

    // Account and sign-in.
    QCoro::Task<QJsonObject> fetchMe();
    QCoro::Task<QJsonObject> accountBindings();
    QCoro::Task<QJsonValue> sendEmailCode(const QString &email, const QString &purpose);
    QCoro::Task<QJsonValue> sendRegisterCode(const QString &email);
    QCoro::Task<QJsonValue> sendResetCode(const QString &email);
    QCoro::Task<> loginByEmail(const QString &email, const QString &password);
    QCoro::Task<> registerByEmail(const QString &email, const QString &password, const QString &code);
    QCoro::Task<QJsonValue> resetPassword(const QString &email, const QString &password, const QString &code);
    QCoro::Task<QJsonObject> sendBindEmailCode(const QString &email);
    QCoro::Task<QJsonObject> bindEmail(const QString &email, const QString &code, const QString &password);
    QCoro::Task<QJsonObject> checkUpdate(const QString &platform, const QString &version);

    // News.
    QCoro::Task<QJsonObject> newsDetail(qint64 newsId);
    QCoro::Task<QJsonObject> likeNews(qint64 newsId, bool on);
    QCoro::Task<QJsonObject> favoriteNews(qint64 newsId, bool on);
    QCoro::Task<QJsonObject> shareNews(qint64 newsId);
    QCoro::Task<QJsonObject> completeNewsCTA(qint64 newsId);

    // Dictionary, words and pronunciation.
    QCoro::Task<QJsonObject> lookupDictionaryWord(const QString &word);
    QCoro::Task<QJsonValue> favoriteWord(qint64 wordId, const std::optional<QString> &note = std::nullopt);
    QCoro::Task<QJsonValue> unfavoriteWord(qint64 wordId);
    QCoro::Task<QJsonObject> pronunciationConfig();

    // Wordbooks and the wordbook catalogue.
    QCoro::Task<QJsonArray> listWordbooks();
    QCoro::Task<QJsonObject> createWordbook(const QJsonObject &fields);
    QCoro::Task<QJsonObject> getWordbook(qint64 wordbookId);
    QCoro::Task<QJsonValue> updateWordbook(qint64 wordbookId, const QJsonObject &fields);
    QCoro::Task<QJsonObject> toggleWordbookPin(qint64 wordbookId);
    QCoro::Task<QJsonValue> upsertWordbookWord(qint64 wordbookId, const QString &word,
                                               const QJsonObject &fields);
    QCoro::Task<QJsonValue> deleteWordbookWord(qint64 wordbookId, const QString &word);
    QCoro::Task<QJsonObject> toggleWordStar(qint64 wordbookId, const QString &word);
    QCoro::Task<QJsonObject> updateWordMastery(qint64 wordbookId, const QString &word,
                                               const QString &mastery);
    QCoro::Task<QJsonObject> listCatalog(std::optional<qint64> seriesId, std::optional<qint64> levelId,
                                         const QString &search, int offset);
    QCoro::Task<QJsonArray> listCatalogCategories();

    // Book imports.
    QCoro::Task<QJsonObject> listBookImportTasks();
    QCoro::Task<QJsonObject> submitBookImport(qint64 contentItemId, const QString &shareLink);
    QCoro::Task<QJsonObject> resolveBookImport(const QString &shareLink);
    QCoro::Task<QJsonValue> retryBookImportTask(qint64 taskId);
    QCoro::Task<QJsonValue> dismissBookImportTask(qint64 taskId);

Q_SIGNALS:
    // After every change of the session or of the user record.
    void changed();
    void listenCounterChanged(qint64 value);

private:
    // One exchange with the server; the bearer token only when given.
    QCoro::Task<QJsonValue> raw(QString method, QString path, std::optional<QJsonObject> body,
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

    QCoro::Task<QJsonObject> requestObject(QString method, QString path,
                                           std::optional<QJsonObject> body = std::nullopt);
    QCoro::Task<QJsonArray> requestList(QString method, QString path);
    QCoro::Task<> saveLoginFrom(QString path, QJsonObject body);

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
