/*
 * Answers GET requests under /media by streaming each file through a link object that is kept
 * between requests. A request looks its path up in one mutex-guarded map, loading the whole file
 * into memory the first time, and the requested ranges are then cut from that shared content. The
 * log route builds its answer from the same entries and their links, and the delete route empties
 * the map, so the next request loads the file again. Transfers hold shared pointers of their own
 * and so outlive their map entry.
 */
#include "media.h"

#include "fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

namespace fixture {

namespace {

// The lookup is case-sensitive and uses what follows the last dot: "a.b.mp3" gives audio/mpeg,
// while "cover.PNG" falls back to application/octet-stream.
std::string contentType(const std::string &path)
{
    static const std::map<std::string, std::string> types{
        {"mp3", "audio/mpeg"},        {"png", "image/png"},
        {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
        {"webp", "image/webp"},       {"svg", "image/svg+xml"},
        {"json", "application/json"}, {"txt", "text/plain; charset=utf-8"},
    };
    const size_t dot = path.rfind('.');
    const auto found = dot == std::string::npos ? types.end() : types.find(path.substr(dot + 1));
    return found == types.end() ? "application/octet-stream" : found->second;
}

// Every piece between slashes must be a real name: "a/b.mp3" passes, while "../b.mp3", "a//b.mp3"
// and "/b.mp3" (its first piece is empty) are refused.
bool safeRelativePath(const QString &path)
{
    if (path.isEmpty() || path.contains(QLatin1Char('\\')))
        return false;
    const QStringList segments = path.split(QLatin1Char('/'));
    return std::none_of(segments.begin(), segments.end(), [](const QString &segment) {
        return segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String("..");
    });
}

} // namespace

MediaFiles::MediaFiles(const QString &folder, const medialink::Shape &shape)
    : m_folder(folder), m_shape(shape)
{}

std::optional<MediaFiles::File> MediaFiles::take(const std::string &relativePath)
{
    // Held across the file read as well, so two first requests for one file can't each load it and
    // end up with separate links.
    std::lock_guard lock(m_mutex);
    auto found = m_files.find(relativePath);
    if (found == m_files.end()) {
        const QString relative = QString::fromStdString(relativePath);
        // Checked on a miss only, since a path already in the map passed this test when it was
        // added.
        if (!safeRelativePath(relative))
            return std::nullopt;
        QFile file(QDir(m_folder).filePath(relative));
        if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
            return std::nullopt;
        File entry;
        entry.content = std::make_shared<const std::string>(file.readAll().toStdString());
        const double own = medialink::mp3BytesPerSecond(*entry.content);
        entry.link = std::make_shared<medialink::MediaLink>(m_shape, entry.content->size(), own);
        // Reached only after a successful read, so requests for missing files leave no entry
        // behind.
        found = m_files.emplace(relativePath, std::move(entry)).first;
    }
    ++found->second.requests;
    // The returned copy shares the content and the link, which keeps both alive once the lock is
    // released, even if the map is cleared meanwhile.
    return found->second;
}

std::string MediaFiles::log() const
{
    std::lock_guard lock(m_mutex);
    QJsonObject files;
    for (const auto &[path, file] : m_files)
        files.insert(QStringLiteral("/media/") + QString::fromStdString(path),
                     QJsonObject{{QStringLiteral("requests"), file.requests},
                                 {QStringLiteral("bytes_sent"), double(file.link->bytesSent())},
                                 {QStringLiteral("size"), double(file.link->fileSize())},
                                 {QStringLiteral("bytes_per_second"), file.link->bytesPerSecond()},
                                 {QStringLiteral("open"), file.link->openTransfers()}});
    return dataEnvelope(QJsonObject{{QStringLiteral("files"), files}});
}

void MediaFiles::install(httplib::Server &server)
{
    // Served here rather than by the library's mount point, which sends a file at once.
    server.Get(R"(/media/(.+))", [this](const httplib::Request &request, httplib::Response &response) {
        const std::optional<File> file = take(request.matches[1].str());
        if (!file) {
            response.status = 404;
            return;
        }
        response.status = request.ranges.empty() ? 200 : 206;
        response.set_header("Accept-Ranges", "bytes");
        // The library cuts the content to the Range asked for and says which part it is.
        response.set_content_provider(
            file->content->size(), contentType(request.matches[1].str()),
            [content = file->content, link = file->link](size_t offset, size_t length,
                                                         httplib::DataSink &sink) {
                // The library calls this after the handler has returned, hence the captured
                // pointers. The offset counts from the start of the file: for bytes 100-199 the
                // first call gets offset 100 and length 100.
                return link->send(content->data() + offset, length,
                                  [&sink](const char *data, size_t size) { return sink.write(data, size); },
                                  // The server runs until the process ends: a transfer held for
                                  // good has nothing to give up for.
                                  {});
            });
    });
    server.Get(R"(/__fixture/media-log)", [this](const httplib::Request &, httplib::Response &response) {
        response.set_content(log(), "application/json");
    });
    server.Delete(R"(/__fixture/media-log)", [this](const httplib::Request &, httplib::Response &response) {
        {
            // A transfer still running keeps its old link, so what it sends from here on no longer
            // shows in the log.
            std::lock_guard lock(m_mutex);
            m_files.clear();
        }
        response.set_content(dataEnvelope(QJsonObject()), "application/json");
    });
}

} // namespace fixture
