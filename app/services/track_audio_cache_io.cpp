#include "services/track_audio_cache_io.h"

#include "services/async.h"
#include "services/audio_length.h"
#include "services/fnv.h"
#include "services/service_registry.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QtConcurrent>

namespace {

const QString kPrefix = QStringLiteral("velmora_track_audio_");
const QString kSuffix = QStringLiteral(".mp3");
const QString kPartSuffix = QStringLiteral(".part");
// A partial file nobody has written to for this long was left by a download that never ended.
constexpr qint64 kStalePartSecs = 3600;

constexpr QFile::Permissions kOwnerOnlyFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions kOwnerOnlyFile = QFile::ReadOwner | QFile::WriteOwner;

// The file is there; it counts as just played, so the least recently played go first.
bool probeAndTouch(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return false;
    file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
    return true;
}

// Makes the private folder; false when it cannot be had.
bool makeFolder(const QString &directory)
{
    // What a user listens to is theirs alone.
    return QDir().mkpath(directory) && QFile::setPermissions(directory, kOwnerOnlyFolder);
}

// Makes the private folder; true when the file still has to be fetched.
bool prepareFolder(const QString &directory, const QString &path)
{
    return makeFolder(directory) && !QFileInfo(path).exists();
}

// Keeps the folder under `totalCap`, oldest first; the file just written always stays.
void settle(const QString &directory, const QString &kept, qint64 totalCap)
{
    QFile::setPermissions(kept, kOwnerOnlyFile);
    const QDir folder(directory);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QFileInfo &part :
         folder.entryInfoList({kPrefix + QLatin1Char('*') + kPartSuffix}, QDir::Files | QDir::NoSymLinks))
        if (part.lastModified().secsTo(now) > kStalePartSecs)
            QFile::remove(part.absoluteFilePath());

    const QFileInfoList files = folder.entryInfoList(
        {kPrefix + QLatin1Char('*') + kSuffix}, QDir::Files | QDir::NoSymLinks, QDir::Time | QDir::Reversed);
    qint64 total = 0;
    for (const QFileInfo &file : files)
        total += file.size();
    const QString keptPath = QFileInfo(kept).absoluteFilePath();
    for (const QFileInfo &file : files) {
        if (total <= totalCap)
            break;
        if (file.absoluteFilePath() != keptPath && QFile::remove(file.absoluteFilePath()))
            total -= file.size();
    }
}

// Runs on a worker. Only a whole sound file is kept, one that plays as long as the track says
// where it says.
bool playsAsLongAs(const QString &file, qint64 durationMs)
{
    const std::optional<QString> fault = playableWholeFault(file, durationMs);
    if (fault)
        qInfo().noquote() << "track audio not cached:" << *fault;
    return !fault;
}

} // namespace

TrackAudioCache::TrackAudioCache(QObject *parent)
    : QObject(parent), m_directory(defaultDirectory()), m_canceller(new DownloadCanceller(this))
{}

QString TrackAudioCache::cacheKey(const QString &address)
{
    return fnv1aHex(address);
}

QString TrackAudioCache::fileNameFor(const QString &address)
{
    return kPrefix + cacheKey(address) + kSuffix;
}

QString TrackAudioCache::defaultDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/tracks");
}

QString TrackAudioCache::cacheFile(const QString &address) const
{
    return m_directory + QLatin1Char('/') + fileNameFor(address);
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

QCoro::Task<> TrackAudioCache::cacheTrackAudioInBackground(QString address, qint64 durationMs)
{
    QCoro::Task<> downloading = download(address, durationMs, false);
    co_await std::move(downloading);
}

QCoro::Task<QUrl> TrackAudioCache::trackAudioSource(QString address, qint64 durationMs)
{
    if (address.isEmpty())
        co_return QUrl();
    QPointer self(this);
    const std::optional<QString> cachedFile = co_await readCachedTrackAudio(address);
    if (!self)
        co_return QUrl(address);
    if (cachedFile)
        co_return QUrl::fromLocalFile(*cachedFile);
    if (!m_streams.contains(address)) {
        QFuture<bool> making = QtConcurrent::run(makeFolder, m_directory);
        const bool usable = co_await making;
        if (!self || !usable)
            co_return QUrl(address); // played straight from the network, not kept
        if (!m_streams.contains(address) && !isDownloading(address))
            runDetached(download(address, durationMs, true), "track audio download");
    }
    // (Eager: the download's growing file is there as soon as it has been started.)
    if (const std::shared_ptr<GrowingFile> stream = m_streams.value(address))
        co_return GrowingFile::publish(stream, QUrl(address));
    co_return QUrl(address);
}

QCoro::Task<> TrackAudioCache::downloadEnded(QString address)
{
    QPointer self(this);
    while (self && isDownloading(address)) {
        const QString ended = co_await qCoro(this, &TrackAudioCache::downloadFinished);
        if (ended == address)
            break;
    }
}

QCoro::Task<> TrackAudioCache::download(QString address, qint64 durationMs, bool stream)
{
    if (address.isEmpty())
        co_return;
    // Held by this frame: the address is free again however the download ends.
    std::optional<DownloadsInFlight::Ticket> ticket = m_inFlight.claim(address);
    if (!ticket)
        co_return;
    QPointer self(this);
    std::shared_ptr<GrowingFile> growing;
    if (stream) {
        growing = std::make_shared<GrowingFile>();
        growing->setPlayingMs(durationMs);
        m_streams.insert(address, growing);
    }
    // Whatever way this frame ends, a reader of the growing file learns it and the address is
    // free again.
    bool whole = false;
    const auto ended = qScopeGuard([&] {
        if (growing) {
            if (whole)
                growing->finish();
            else
                growing->fail();
        }
        if (!self)
            return;
        if (growing && m_streams.value(address) == growing)
            m_streams.remove(address);
        ticket.reset();
        Q_EMIT downloadFinished(address);
    });
    const QString directory = m_directory;
    const QString path = cacheFile(address);
    const qint64 totalCap = m_totalCap;
    DownloadOptions options;
    options.headerTimeout = m_headerTimeout;
    options.silenceTimeout = m_silenceTimeout;
    options.maxBytes = m_fileCap;
    options.canceller = m_canceller;
    // Asked on a worker once every byte has come: a file refused here was still whole to play.
    const auto received = std::make_shared<std::atomic<bool>>(false);
    options.accept = [durationMs, received](const QString &file) {
        received->store(true);
        return playsAsLongAs(file, durationMs);
    };
    if (growing) {
        options.onProgress = [growing](qint64, std::optional<qint64> total) {
            if (total)
                growing->setTotal(*total);
        };
        options.onWritten = [growing, attached = false](const QString &partial, qint64 written) mutable {
            if (!attached)
                attached = growing->attach(partial);
            growing->grew(written);
        };
    }

    QFuture<bool> preparing = QtConcurrent::run(prepareFolder, directory, path);
    if (!co_await preparing)
        co_return;
    const QUrl url(address);
    try {
        co_await downloadToFile(url, path, options);
    } catch (const AppError &error) {
        // Nothing is left behind; the track plays from the network and is fetched again next time.
        whole = received->load();
        qInfo().noquote() << "track audio not cached:" << error.text();
        co_return;
    }
    whole = true;
    if (growing)
        growing->finish(); // readers need not wait for the folder to be tidied
    QFuture<void> settling = QtConcurrent::run(settle, directory, path, totalCap);
    co_await settling;
    if (self)
        Q_EMIT cached(address, path);
}

TrackAudioCache &trackAudioCache()
{
    return service<TrackAudioCache>();
}
