#pragma once

#include <QString>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

// A file that a download is still writing, read while it grows: the narration plays from the
// bytes that have come while the rest is on its way, over the one transfer that also fills the
// cache. The download (on the UI thread) says how far the file has come; a reader (a pipeline's
// streaming thread) reads what is there and waits for the rest. Nothing here is a QObject, so a
// streaming thread may use it.
//
// The reader keeps a descriptor of its own on the file, opened when the download made it: the
// file may be renamed into the cache or removed as refused while it is still being played.
class GrowingFile
{
public:
    // How a wait for bytes ended.
    enum class Wait { Ready, End, Failed, Interrupted, TimedOut };

    GrowingFile() = default;
    ~GrowingFile();
    GrowingFile(const GrowingFile &) = delete;
    GrowingFile &operator=(const GrowingFile &) = delete;

    // The download's side.
    // The partial file now exists at `path`: a descriptor is opened on it for the readers.
    bool attach(const QString &path);
    // The whole length, once the server has said it.
    void setTotal(qint64 total);
    // How long the file plays, where the item says (0: not known).
    void setPlayingMs(qint64 ms);
    // The file now holds `size` bytes, all of them on disk.
    void grew(qint64 size);
    // The download ended whole: the file is as long as it will be.
    void finish();
    // The download failed: what has come can still be read, nothing more will.
    void fail();

    // The readers' side, from any thread.
    qint64 available() const;
    // The whole length, or -1 while it is not known.
    qint64 total() const;
    // The bytes one second of it takes, or 0 while that is not known.
    qint64 bytesPerSecond() const;
    // Waits until `end` bytes have come (or the file ended, failed, or `interrupted` was set and
    // interrupt() called), for `slice` at most. `available` is the size when it returned.
    Wait waitFor(qint64 end, const std::atomic<bool> &interrupted, std::chrono::milliseconds slice,
                 qint64 *available);
    // Wakes every waiter (a reader being flushed checks its flag).
    void interrupt();
    // Reads at `offset`, up to `size` bytes of what has come; -1 on a read error.
    qint64 readAt(qint64 offset, char *data, qint64 size) const;
    // Where the last read ended: how far the pipeline has taken the file (a player that says its
    // position stands while this moves on is playing all the same).
    void noteRead(qint64 end) { m_lastRead.store(end); }
    qint64 lastRead() const { return m_lastRead.load(); }

    // The address a player is given for this file ("qingchuan-stream:///N#ORIGIN", where ORIGIN
    // is the address downloaded, for the logs). The newest few are held here as well, so
    // that one handed out lives until the player that takes it holds it.
    static QUrl publish(const std::shared_ptr<GrowingFile> &file, const QUrl &origin);
    // The address downloaded behind a stream address; any other address as it is.
    static QUrl originOf(const QUrl &address);
    // The file behind such an address, while somebody holds it.
    static std::shared_ptr<GrowingFile> find(const QUrl &address);
    static bool isStreamAddress(const QUrl &address);
    static QString scheme();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_grown;
    int m_fd = -1;
    qint64 m_size = 0;
    qint64 m_total = -1;
    qint64 m_playingMs = 0;
    std::atomic<qint64> m_lastRead{0};
    bool m_finished = false;
    bool m_failed = false;
};
