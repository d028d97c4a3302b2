#pragma once

#include "services/json_body.h"

#include <QByteArray>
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

// A body as the log keeps it: UTF-8, whole, or once the log needed the room only its beginning.
struct LoggedBody
{
    QByteArray kept;
    qint64 size = 0; // of the whole body

    bool isCut() const { return kept.size() < size; }
    // The text shown: the body, or its beginning followed by "…（共 4.0 MB）".
    QString text() const;
};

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
    std::optional<QString> requestBody() const { return textOf(m_requestBody); }
    QDateTime startedAt() const { return m_startedAt; }

    std::optional<int> statusCode() const { return m_statusCode; }
    std::optional<QString> responseBody() const { return textOf(m_responseBody); }
    // The bodies as kept, for what needs their size or whether they were cut.
    const std::optional<LoggedBody> &loggedRequestBody() const { return m_requestBody; }
    const std::optional<LoggedBody> &loggedResponseBody() const { return m_responseBody; }
    std::optional<std::chrono::milliseconds> duration() const { return m_duration; }
    std::optional<QString> error() const { return m_error; }

    bool isPending() const { return !m_duration && !m_error; }
    bool isCompleted() const { return m_statusCode.has_value(); }
    bool isFailed() const { return m_error.has_value(); }

private:
    friend class NetworkLogger;

    static std::optional<QString> textOf(const std::optional<LoggedBody> &body);
    qint64 heldBytes() const;

    QString m_method;
    QString m_path;
    NetworkHeaders m_requestHeaders;
    std::optional<LoggedBody> m_requestBody;
    QDateTime m_startedAt;
    std::optional<int> m_statusCode;
    std::optional<LoggedBody> m_responseBody;
    std::optional<std::chrono::milliseconds> m_duration;
    std::optional<QString> m_error;
    bool m_inLog = false; // counted in the log's held bytes
};

using NetworkRecordPtr = std::shared_ptr<NetworkRecord>;

// The in-memory log of the latest exchanges between the API client and the server, shown by
// the debug network panel. It keeps the newest 200 records and emits changed() after every
// change. It is there whether or not the panel is ever opened, so what it holds is bounded by
// bytes too: bodies are kept whole while all of them fit in maxBodyBytes, and beyond that the
// oldest are cut to their beginning (the record itself stays). No body is kept beyond
// largestBodyBytes even when it is the only one.
class NetworkLogger : public QObject
{
    Q_OBJECT
public:
    static constexpr int maxRecords = 200;
    static constexpr qint64 maxBodyBytes = 16LL * 1024 * 1024;
    static constexpr qint64 largestBodyBytes = maxBodyBytes / 2;
    static constexpr qint64 cutBodyBytes = 4 * 1024;

    using QObject::QObject;

    // The shared logger.
    static NetworkLogger &instance();

    // `body` is the request's UTF-8 text, none without a body.
    NetworkRecordPtr start(const QString &method, const QString &path, const std::optional<QByteArray> &body,
                           const NetworkHeaders &headers);
    NetworkRecordPtr start(const QString &method, const QString &path, const QString &body,
                           const NetworkHeaders &headers);
    void complete(const NetworkRecordPtr &record, const QString &body, int statusCode);
    // As complete(), with the UTF-8 body that went through maskBody() already (elsewhere than
    // the UI thread, for a long answer).
    void completeMasked(const NetworkRecordPtr &record, const QByteArray &maskedBody, int statusCode);
    void fail(const NetworkRecordPtr &record, const QString &error);
    void fail(const NetworkRecordPtr &record, const AppError &error);
    void clear();

    // Newest first.
    QList<NetworkRecordPtr> records() const;
    // The bytes of the bodies the log holds now.
    qint64 heldBodyBytes() const { return m_heldBytes; }

    // The masking applied to everything recorded; public so the copy-out in the panel and the
    // tests can rely on the same rules. It touches nothing shared: any thread may call it.
    static NetworkHeaders maskHeaders(const NetworkHeaders &headers);
    static QString maskBody(const QString &body);
    // The same on UTF-8. A body that cannot hold a credential is given back as it is, neither
    // parsed nor rewritten; `parsed` says the caller has parsed it as a JSON object or list.
    static QByteArray maskBody(const QByteArray &body, JsonText parsed = JsonText::Unchecked);

Q_SIGNALS:
    void changed();

private:
    std::chrono::milliseconds elapsedSince(const QDateTime &startedAt) const;
    static LoggedBody keep(const QByteArray &body);
    void hold(NetworkRecord &record, std::optional<LoggedBody> NetworkRecord::*body, const QByteArray &bytes);
    void makeRoom();
    void drop(NetworkRecord &record);

    std::deque<NetworkRecordPtr> m_queue; // oldest first
    qint64 m_heldBytes = 0;
};
