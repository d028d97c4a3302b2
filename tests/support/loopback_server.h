#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QMap>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
}
namespace medialink {
class MediaLink;
}

// One request as the server received it.
struct RecordedRequest
{
    QString method;
    QString path;                   // raw, still percent-encoded, without the query
    QString query;                  // raw, in the order sent, without "?"
    QString target;                 // path and query as sent
    QMap<QString, QString> headers; // names in lower case
    QByteArray body;

    bool hasHeader(const QString &name) const { return headers.contains(name.toLower()); }
    QString header(const QString &name) const { return headers.value(name.toLower()); }
};

// A scripted answer.
struct Reply
{
    int status = 200;
    QByteArray body;
    // With its charset, httplib leaves the body as it is: a bare "application/json" is
    // brotli-compressed at the encoder's top quality, seconds of the server's time for the
    // 5,000-item answers the tests send.
    QString contentType = QStringLiteral("application/json; charset=utf-8");
    QMap<QString, QString> headers;
    int delayBeforeHeadersMs = 0; // holds the status line back
    // When set, the body is sent in this many chunks with slowBodyChunkDelayMs between them
    // and no declared length.
    int slowBodyChunks = 0;
    int slowBodyChunkDelayMs = 0;
    bool declareLength = true;
    // When above zero, the body is this many bytes of `body` repeated, made as it is sent (the
    // length is declared or not, as above), and `streamed` counts the bytes the client took. The
    // pace is about 32 MB/s, so a client that stops reading early stops the count early too.
    qint64 streamLength = 0;
    std::shared_ptr<std::atomic<qint64>> streamed;
    // When set, the stream's connection closes after this many bytes, short of its length.
    qint64 streamCutAt = -1;
    // When set, `body` (the part a Range header asks for) goes out over this link.
    std::shared_ptr<medialink::MediaLink> link;

    static Reply json(const QByteArray &body, int status = 200);
    // {"data": data}
    static Reply data(const QByteArray &dataJson, int status = 200);
    static Reply error(int status, const QString &message);
    // A PNG picture of one colour.
    static Reply png(int width, int height, const QColor &fill);
    // `body` as a file server sends it: the part a Range header asks for (206), else all of it,
    // so that a player can seek while it streams.
    static Reply ranged(const QByteArray &body, const QString &contentType, const RecordedRequest &request);
    // `body` as `ranged` sends it, over `link` (media_link.h): at its pace, sharing it with every
    // other transfer given the same link, and held at its stall.
    static Reply throttled(const QByteArray &body, const QString &contentType, const RecordedRequest &request,
                           std::shared_ptr<medialink::MediaLink> link);
    // A body of `length` bytes of `fill` repeated, sent as described at `streamLength`.
    static Reply stream(qint64 length, const QByteArray &fill, bool declareLength);
};

// An HTTP server on 127.0.0.1 with a free port, in a thread of its own, for tests: answers are
// scripted per method and path, and every request is recorded.
class LoopbackServer
{
public:
    using Handler = std::function<Reply(const RecordedRequest &)>;

    LoopbackServer();
    ~LoopbackServer();

    int port() const { return m_port; }
    QString baseUrl() const; // "http://127.0.0.1:PORT"

    // Answers requests whose method and path (without the query) match. A later call for the
    // same route replaces the earlier one. Unscripted routes get 404 {"error":{"message":"not scripted"}}.
    void on(const QString &method, const QString &path, const Reply &reply);
    void on(const QString &method, const QString &path, Handler handler);
    // Answers anything no route matched.
    void fallback(Handler handler);

    QList<RecordedRequest> requests() const;
    int requestCount() const;
    // The requests to one method and path, in arrival order.
    QList<RecordedRequest> requestsTo(const QString &method, const QString &path) const;
    void clearRequests();

private:
    void handle(const void *request, void *response);

    std::unique_ptr<httplib::Server> m_server;
    std::unique_ptr<std::thread> m_thread;
    int m_port = 0;
    std::atomic<bool> m_stopping = false;
    mutable std::mutex m_mutex;
    QMap<QString, Handler> m_routes;
    Handler m_fallback;
    QList<RecordedRequest> m_requests;
};
