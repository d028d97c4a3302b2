#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

class AppError;

// A request header as sent: name and value, kept in the order given.
using NetworkHeader = std::pair<QString, QString>;
using NetworkHeaders = QList<NetworkHeader>;

// One logged exchange with the server. The logger owns it and writes the answer (or the
// failure) into the same object later, so whoever holds the pointer sees it arrive.
// Credentials are masked before anything is stored here.
class NetworkRecord
{
public:
    QString method() const { return m_method; }
    // The path with its query string, without the server address.
    QString path() const { return m_path; }
    NetworkHeaders requestHeaders() const { return m_requestHeaders; }
    std::optional<QString> requestBody() const { return m_requestBody; }
    QDateTime startedAt() const { return m_startedAt; }

    std::optional<int> statusCode() const { return m_statusCode; }
    std::optional<QString> responseBody() const { return m_responseBody; }
    std::optional<std::chrono::milliseconds> duration() const { return m_duration; }
    std::optional<QString> error() const { return m_error; }

    bool isPending() const { return !m_duration && !m_error; }
    bool isCompleted() const { return m_statusCode.has_value(); }
    bool isFailed() const { return m_error.has_value(); }

private:
    friend class NetworkLogger;

    QString m_method;
    QString m_path;
    NetworkHeaders m_requestHeaders;
    std::optional<QString> m_requestBody;
    QDateTime m_startedAt;
    std::optional<int> m_statusCode;
    std::optional<QString> m_responseBody;
    std::optional<std::chrono::milliseconds> m_duration;
    std::optional<QString> m_error;
};

using NetworkRecordPtr = std::shared_ptr<NetworkRecord>;

// The in-memory log of the latest exchanges between the API client and the server, shown by
// the debug network panel. It keeps the newest 200 records and emits changed() after every
// change.
class NetworkLogger : public QObject
{
    Q_OBJECT
public:
    static constexpr int maxRecords = 200;

    using QObject::QObject;

    // The shared logger.
    static NetworkLogger &instance();

    NetworkRecordPtr start(const QString &method, const QString &path, const std::optional<QString> &body,
                           const NetworkHeaders &headers);
    void complete(const NetworkRecordPtr &record, const QString &body, int statusCode);
    // As complete(), with a body that went through maskBody() already (elsewhere than the UI
    // thread, for a long answer).
    void completeMasked(const NetworkRecordPtr &record, const QString &maskedBody, int statusCode);
    void fail(const NetworkRecordPtr &record, const QString &error);
    void fail(const NetworkRecordPtr &record, const AppError &error);
    void clear();

    // Newest first.
    QList<NetworkRecordPtr> records() const;

    // The masking applied to everything recorded; public so the copy-out in the panel and the
    // tests can rely on the same rules. It touches nothing shared: any thread may call it.
    static NetworkHeaders maskHeaders(const NetworkHeaders &headers);
    static QString maskBody(const QString &body);

Q_SIGNALS:
    void changed();

private:
    std::chrono::milliseconds elapsedSince(const QDateTime &startedAt) const;

    std::deque<NetworkRecordPtr> m_queue; // oldest first
};
