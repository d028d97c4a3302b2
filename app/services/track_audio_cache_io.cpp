#include "services/track_audio_cache_io.h"

#include "services/service_registry.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtConcurrent>

#include <algorithm>

namespace {

const QString kPrefix = QStringLiteral("velmora_track_audio_");
const QString kSuffix = QStringLiteral(".mp3");
const QString kPartSuffix = QStringLiteral(".part");

// The file is there; it becomes the newest, so the eviction keeps what is played.
bool probeAndTouch(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
    return true;
}

} // namespace

TrackAudioCache::TrackAudioCache(QObject *parent) : QObject(parent), m_directory(defaultDirectory())
{}

QString TrackAudioCache::cacheKey(const QString &address)
{
    quint32 hash = 0x811C9DC5u;
    for (const char byte : address.toUtf8()) {
        hash ^= quint8(byte);
        hash *= 0x01000193u;
    }
    return QStringLiteral("%1").arg(hash, 8, 16, QLatin1Char('0'));
}

QString TrackAudioCache::defaultDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/tracks");
}

QString TrackAudioCache::cacheFile(const QString &address) const
{
    return m_directory + QLatin1Char('/') + kPrefix + cacheKey(address) + kSuffix;
}

void TrackAudioCache::setCaps(qint64 fileCap, qint64 totalCap)
{
    m_fileCap = fileCap;
    m_totalCap = totalCap;
}

void TrackAudioCache::setTimeouts(std::chrono::milliseconds headers, std::chrono::milliseconds silence)
{
    m_headerTimeout = headers;
    m_silenceTimeout = silence;
}

QCoro::Task<std::optional<QString>> TrackAudioCache::readCachedTrackAudio(QString address)
{
    if (address.isEmpty())
        co_return std::nullopt;
    const QString path = cacheFile(address);
    // Named: GCC 12 destroys temporaries of a co_await expression twice.
    QFuture<bool> probe = QtConcurrent::run(probeAndTouch, path);
    const bool exists = co_await probe;
    if (!exists)
        co_return std::nullopt;
    co_return std::optional<QString>(path);
}

QCoro::Task<> TrackAudioCache::cacheTrackAudioInBackground(QString address)
{
    if (address.isEmpty() || m_downloading.contains(address))
        co_return;
    m_downloading.insert(address);
    m_downloading.remove(address);
}

TrackAudioCache &trackAudioCache()
{
    return service<TrackAudioCache>();
}
