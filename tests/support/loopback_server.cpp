#include "support/loopback_server.h"

#include <httplib.h>
#include <media_link.h>

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// A streamed body goes out in steps of this size with a pause after each: about 32 MB/s.
constexpr size_t kStreamStep = 256 * 1024;
constexpr auto kStreamPause = std::chrono::milliseconds(8);

} // namespace

Reply Reply::json(const QByteArray &body, int status)
{
    Reply r;
    r.status = status;
    r.body = body;
    return r;
}

Reply Reply::data(const QByteArray &dataJson, int status)
{
    return json("{\"data\":" + dataJson + "}", status);
}

Reply Reply::error(int status, const QString &message)
{
    const QJsonObject body{{"error", QJsonObject{{"message", message}}}};
    return json(QJsonDocument(body).toJson(QJsonDocument::Compact), status);
}

Reply Reply::png(int width, int height, const QColor &fill)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(fill);
    Reply reply;
    QBuffer buffer(&reply.body);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    reply.contentType = QStringLiteral("image/png");
    return reply;
}

Reply Reply::ranged(const QByteArray &body, const QString &contentType, const RecordedRequest &request)
{
    // The server cuts the body to a Range header itself (and says which part in Content-Range): a
    // body cut here as well would be cut twice, and a seek would get bytes from twice as far in.
    Reply reply;
    reply.contentType = contentType;
    reply.headers.insert(QStringLiteral("Accept-Ranges"), QStringLiteral("bytes"));
    reply.body = body;
    if (request.hasHeader(QStringLiteral("range")))
        reply.status = 206;
    return reply;
}

Reply Reply::throttled(const QByteArray &body, const QString &contentType, const RecordedRequest &request,
                       std::shared_ptr<medialink::MediaLink> link)
{
    Reply reply = ranged(body, contentType, request);
    reply.link = std::move(link);
    return reply;
}

Reply Reply::stream(qint64 length, const QByteArray &fill, bool declareLength)
{
    Reply reply;
    reply.contentType = QStringLiteral("application/octet-stream");
    reply.body = fill;
    reply.declareLength = declareLength;
    reply.streamLength = length;
    reply.streamed = std::make_shared<std::atomic<qint64>>(0);
    return reply;
}

LoopbackServer::LoopbackServer() : m_server(std::make_unique<httplib::Server>())
{
    auto handler = [this](const httplib::Request &req, httplib::Response &res) { handle(&req, &res); };
    m_server->Get(".*", handler);
    m_server->Post(".*", handler);
    m_server->Put(".*", handler);
    m_server->Delete(".*", handler);
    m_server->Patch(".*", handler);
    m_server->Options(".*", handler);
    // One request per connection: a kept-alive client would otherwise hold a worker until its
    // idle time runs out, and stopping the server waits for every worker.
    m_server->set_keep_alive_max_count(1);
    // A connection the client opened but never used still holds its worker while the server
    // waits for a first request; stopping the server waits for that worker too. One second (the
    // shortest the library takes) rather than five keeps teardown short.
    m_server->set_keep_alive_timeout(1);
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        qFatal("loopback server: no free port");
    m_thread = std::make_unique<std::thread>([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServer::~LoopbackServer()
{
    // The library says it runs until its workers have ended; a transfer held by a slow link
    // asks this instead.
    m_stopping = true;
    m_server->stop();
    if (m_thread && m_thread->joinable())
        m_thread->join();
}

QString LoopbackServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void LoopbackServer::on(const QString &method, const QString &path, const Reply &reply)
{
    on(method, path, [reply](const RecordedRequest &) { return reply; });
}

void LoopbackServer::on(const QString &method, const QString &path, Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_routes.insert(method.toUpper() + QLatin1Char(' ') + path, std::move(handler));
}

void LoopbackServer::fallback(Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_fallback = std::move(handler);
}

QList<RecordedRequest> LoopbackServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

int LoopbackServer::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_requests.size());
}

QList<RecordedRequest> LoopbackServer::requestsTo(const QString &method, const QString &path) const
{
    std::lock_guard lock(m_mutex);
    QList<RecordedRequest> out;
    for (const auto &r : m_requests)
        if (r.method == method.toUpper() && r.path == path)
            out.append(r);
    return out;
}

void LoopbackServer::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

void LoopbackServer::handle(const void *request, void *response)
{
    const auto &req = *static_cast<const httplib::Request *>(request);
    auto &res = *static_cast<httplib::Response *>(response);

    RecordedRequest recorded;
    recorded.method = QString::fromStdString(req.method).toUpper();
    recorded.target = QString::fromStdString(req.target);
    const qsizetype q = recorded.target.indexOf(QLatin1Char('?'));
    recorded.path = q < 0 ? recorded.target : recorded.target.left(q);
    recorded.query = q < 0 ? QString() : recorded.target.mid(q + 1);
    for (const auto &[name, value] : req.headers)
        recorded.headers.insert(QString::fromStdString(name).toLower(), QString::fromStdString(value));
    recorded.body = QByteArray::fromStdString(req.body);

    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        m_requests.append(recorded);
        handler = m_routes.value(recorded.method + QLatin1Char(' ') + recorded.path);
        if (!handler)
            handler = m_fallback;
    }
    const Reply reply = handler ? handler(recorded) : Reply::error(404, QStringLiteral("not scripted"));

    if (reply.delayBeforeHeadersMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayBeforeHeadersMs));
    res.status = reply.status;
    for (auto it = reply.headers.begin(); it != reply.headers.end(); ++it)
        res.set_header(it.key().toStdString(), it.value().toStdString());
    const std::string contentType = reply.contentType.toStdString();
    if (reply.link) {
        // The library cuts the content to the Range asked for, as with `ranged`.
        auto body = std::make_shared<const std::string>(reply.body.toStdString());
        res.set_content_provider(
            body->size(), contentType,
            [this, body, link = reply.link](size_t offset, size_t length, httplib::DataSink &sink) {
                return link->send(
                    body->data() + offset, length,
                    [&sink](const char *data, size_t size) { return sink.write(data, size); },
                    [this] { return !m_stopping; });
            });
    } else if (reply.streamLength > 0) {
        const std::string fill = reply.body.isEmpty() ? std::string(" ") : reply.body.toStdString();
        // The fill repeated past one step, so that any step starts inside it where the body is.
        std::string pattern;
        while (pattern.size() < kStreamStep + fill.size())
            pattern += fill;
        const size_t length = size_t(reply.streamLength);
        const size_t cutAt = reply.streamCutAt >= 0 ? size_t(reply.streamCutAt) : length;
        const std::shared_ptr<std::atomic<qint64>> streamed = reply.streamed;
        const bool chunked = !reply.declareLength;
        const auto provide = [pattern, period = fill.size(), length, cutAt, streamed,
                              chunked](size_t offset, httplib::DataSink &sink) {
            for (size_t at = offset; at < length; at += kStreamStep) {
                if (at >= cutAt)
                    return false; // the connection closes short of the body
                const size_t size = std::min({kStreamStep, length - at, cutAt - at});
                if (!sink.write(pattern.data() + at % period, size))
                    return false;
                if (streamed)
                    *streamed += qint64(size);
                std::this_thread::sleep_for(kStreamPause);
            }
            // A declared length ends by itself; only a chunked body says where it ends.
            if (chunked)
                sink.done();
            return true;
        };
        if (reply.declareLength)
            res.set_content_provider(
                length, contentType,
                [provide](size_t offset, size_t, httplib::DataSink &sink) { return provide(offset, sink); });
        else
            res.set_chunked_content_provider(contentType, provide);
    } else if (reply.slowBodyChunks > 0) {
        const std::string body = reply.body.toStdString();
        const int chunks = reply.slowBodyChunks;
        const int delay = reply.slowBodyChunkDelayMs;
        res.set_chunked_content_provider(contentType, [body, chunks, delay](size_t, httplib::DataSink &sink) {
            const size_t step = (body.size() + chunks - 1) / std::max(1, chunks);
            for (size_t at = 0; at < body.size(); at += step) {
                if (at > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                if (!sink.write(body.data() + at, std::min(step, body.size() - at)))
                    return false;
            }
            sink.done();
            return true;
        });
    } else if (!reply.declareLength) {
        const std::string body = reply.body.toStdString();
        res.set_chunked_content_provider(contentType, [body](size_t, httplib::DataSink &sink) {
            sink.write(body.data(), body.size());
            sink.done();
            return true;
        });
    } else {
        res.set_content(reply.body.toStdString(), contentType);
    }
}
