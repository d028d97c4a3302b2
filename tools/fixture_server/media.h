#pragma once

// The data folder's media files under /media, each over a slow link of its own when the
// server is asked for one, and a count of what went out:
//
//     GET    /__fixture/media-log   {"data": {"files": {"/media/...": {"requests": n,
//                                    "bytes_sent": n, "size": n, "bytes_per_second": r,
//                                    "open": n}}}}, the files asked for since the start
//     DELETE /__fixture/media-log   forgets them: counts begin again and every link is fresh
//                                    (its stall not yet reached)

#include "media_link.h"

#include <httplib.h>

#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace fixture {

class MediaFiles
{
public:
    MediaFiles(const QString &folder, const medialink::Shape &shape);
    // Before the API's routes, whose catch-all would take every path.
    void install(httplib::Server &server);

private:
    struct File
    {
        std::shared_ptr<const std::string> content;
        std::shared_ptr<medialink::MediaLink> link;
        int requests = 0;
    };
    // The file at a path below the folder, read on first use and counted as asked for; nothing
    // when there is none.
    std::optional<File> take(const std::string &relativePath);
    std::string log() const;

    QString m_folder;
    medialink::Shape m_shape;
    mutable std::mutex m_mutex;
    std::map<std::string, File> m_files; // by relative path; no more than the folder holds
};

} // namespace fixture
