/*
 * Shares one partly downloaded file between the download that fills it and the readers that play
 * it. The download attaches a descriptor and then reports growth; each report updates the size
 * under the mutex and wakes the readers blocked in waitFor(), which then fetch the bytes with
 * readAt(). A separate process-wide registry turns a file into a numbered address through
 * publish(), and find() turns that address back into the file. attach() has to succeed before
 * grew() has any effect.
 */
#include "platform/growing_file.h"

#include <QFile>
#include <QHash>

#include <deque>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Files handed out lately, held so that an address lives until its player holds the file.
constexpr std::size_t kHeldRecent = 4;

struct Published
{
    std::mutex mutex;
    quint64 next = 0;
    // Weak, so the registry alone does not keep a file alive; only `recent` does, for the newest
    // few.
    QHash<quint64, std::weak_ptr<GrowingFile>> files;
    std::deque<std::shared_ptr<GrowingFile>> recent;
};

Published &published()
{
    static Published registry;
    return registry;
}

} // namespace

GrowingFile::~GrowingFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool GrowingFile::attach(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    // A failed open leaves any earlier descriptor in place.
    if (fd < 0)
        return false;
    std::lock_guard lock(m_mutex);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
    return true;
}

void GrowingFile::setTotal(qint64 total)
{
    std::lock_guard lock(m_mutex);
    if (total >= 0)
        m_total = total;
}

void GrowingFile::setPlayingMs(qint64 ms)
{
    std::lock_guard lock(m_mutex);
    m_playingMs = std::max<qint64>(0, ms);
}

qint64 GrowingFile::bytesPerSecond() const
{
    std::lock_guard lock(m_mutex);
    if (m_total <= 0 || m_playingMs <= 0)
        return 0;
    // (Wide enough for any total that fits a file.)
    return qint64(double(m_total) * 1000.0 / double(m_playingMs));
}

void GrowingFile::grew(qint64 size)
{
    {
        std::lock_guard lock(m_mutex);
        // The size never shrinks, and without a descriptor no growth is announced, since readers
        // could not read those bytes.
        if (size <= m_size || m_fd < 0)
            return;
        m_size = size;
    }
    m_grown.notify_all();
}

void GrowingFile::finish()
{
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
        // The size reached replaces whatever length was announced before.
        m_total = m_size;
    }
    m_grown.notify_all();
}

void GrowingFile::fail()
{
    {
        std::lock_guard lock(m_mutex);
        // A failure told after the end changes nothing.
        if (m_finished)
            return;
        m_failed = true;
    }
    m_grown.notify_all();
}

qint64 GrowingFile::available() const
{
    std::lock_guard lock(m_mutex);
    return m_size;
}

qint64 GrowingFile::total() const
{
    std::lock_guard lock(m_mutex);
    return m_total;
}

GrowingFile::Wait GrowingFile::waitFor(qint64 end, const std::atomic<bool> &interrupted,
                                       std::chrono::milliseconds slice, qint64 *available)
{
    std::unique_lock lock(m_mutex);
    const auto done = [&] { return m_size >= end || m_finished || m_failed || interrupted.load(); };
    const bool ended = m_grown.wait_for(lock, slice, done);
    if (available)
        *available = m_size;
    if (interrupted.load())
        return Wait::Interrupted;
    // Checked before the end and failure flags, so bytes that came before a failure still count as
    // ready.
    if (m_size >= end)
        return Wait::Ready;
    if (m_finished)
        return Wait::End;
    if (m_failed)
        return Wait::Failed;
    return ended ? Wait::Ready : Wait::TimedOut;
}

void GrowingFile::interrupt()
{
    // Taken and left, so that a waiter between its check and its sleep is not missed.
    {
        std::lock_guard lock(m_mutex);
    }
    m_grown.notify_all();
}

qint64 GrowingFile::readAt(qint64 offset, char *data, qint64 size) const
{
    int fd = -1;
    {
        std::lock_guard lock(m_mutex);
        fd = m_fd;
        // Cuts the request to what has come: with 1000 bytes there, 300 asked at 900 become 100,
        // and any asked at 1200 become 0.
        size = std::max<qint64>(0, std::min(size, m_size - offset));
    }
    if (fd < 0 || size == 0)
        return fd < 0 ? -1 : 0;
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, data + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // Bytes already read are returned first; -1 is given only when this call got none.
        if (n <= 0)
            return done > 0 ? done : -1;
        done += n;
    }
    return done;
}

QString GrowingFile::scheme()
{
    return QStringLiteral("qingchuan-stream");
}

bool GrowingFile::isStreamAddress(const QUrl &address)
{
    return address.scheme() == scheme();
}

QUrl GrowingFile::publish(const std::shared_ptr<GrowingFile> &file, const QUrl &origin)
{
    Published &registry = published();
    std::lock_guard lock(registry.mutex);
    const quint64 id = ++registry.next;
    // Entries whose file is gone are swept at each publish, which keeps the table from growing
    // without end.
    for (auto it = registry.files.begin(); it != registry.files.end();)
        it = it->expired() ? registry.files.erase(it) : std::next(it);
    registry.files.insert(id, file);
    registry.recent.push_back(file);
    while (registry.recent.size() > kHeldRecent)
        registry.recent.pop_front();
    QUrl address;
    address.setScheme(scheme());
    address.setPath(QLatin1Char('/') + QString::number(id));
    address.setFragment(origin.toString(QUrl::FullyEncoded), QUrl::TolerantMode);
    return address;
}

QUrl GrowingFile::originOf(const QUrl &address)
{
    if (!isStreamAddress(address))
        return address;
    return QUrl(address.fragment(QUrl::FullyEncoded));
}

std::shared_ptr<GrowingFile> GrowingFile::find(const QUrl &address)
{
    if (!isStreamAddress(address))
        return nullptr;
    bool ok = false;
    // The path is a slash and the number, so "/7" gives 7.
    const quint64 id = address.path().mid(1).toULongLong(&ok);
    if (!ok)
        return nullptr;
    Published &registry = published();
    std::lock_guard lock(registry.mutex);
    // An unknown number yields an empty weak pointer, so it gives null just as an expired file
    // does.
    return registry.files.value(id).lock();
}
