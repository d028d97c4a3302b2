#pragma once

#include "platform/growing_file.h"
#include "services/download.h"

#include <QCoroTask>
#include <QHash>
#include <QPromise>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <optional>

// Narration audio kept on disk so that a track played once starts from a local file the next
// time. A track not yet kept plays from its download into the cache while that grows: one
// transfer both plays and keeps it. The files live in a folder only this user can read; a download streams
// into a ".part" file that is renamed over the final name once complete, so a cached file is always whole.
// Each file is capped, and the folder as a whole is kept under a total, oldest files first.
// A file is kept only when it is as long as the server announced, is a whole sound file (never a
// web page answered in its place) and, where the track gives its length, plays that long within
// soundLengthToleranceMs(): a narration cut short would otherwise end early or loop from the
// cache every time, long after the server sends it whole again.
class TrackAudioCache : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 defaultFileCap = 256LL * 1024 * 1024;
    static constexpr qint64 defaultTotalCap = 1024LL * 1024 * 1024;

    explicit TrackAudioCache(QObject *parent = nullptr);

    // 32-bit FNV-1a of the address's UTF-8 bytes as eight lower-case hex digits.
    static QString cacheKey(const QString &address);
    static QString fileNameFor(const QString &address);
    // $XDG_CACHE_HOME/qingchuan/tracks
    static QString defaultDirectory();

    QString directory() const { return m_directory; }
    QString cacheFile(const QString &address) const;

    // The cached file of the address, or nothing. Arguments are taken by value: they outlive the
    // caller's temporaries while the file system is asked.
    QCoro::Task<std::optional<QString>> readCachedTrackAudio(QString address);
    // Downloads the address into the cache unless it is cached or already downloading. Callers
    // start it and do not wait; failures leave nothing behind and are not reported. `durationMs`
    // is the track's length as the server gives it, 0 when it gives none.
    QCoro::Task<> cacheTrackAudioInBackground(QString address, qint64 durationMs = 0);
    bool isDownloading(const QString &address) const { return m_inFlight.contains(address); }
    // Where a track plays from: its cached file; else the cache's download of it, read while it
    // grows (the one running, or one started now), so that the sound starts with the first bytes
    // and the file comes once; else, where the cache folder cannot be made, the address itself.
    QCoro::Task<QUrl> trackAudioSource(QString address, qint64 durationMs = 0);
    // Ends once no download of the address runs.
    QCoro::Task<> downloadEnded(QString address);

    // Tests point the cache elsewhere and shorten the limits.
    void setDirectory(const QString &directory) { m_directory = directory; }
    void setCaps(qint64 fileCap, qint64 totalCap);
    void setTimeouts(std::chrono::milliseconds headers, std::chrono::milliseconds silence);

Q_SIGNALS:
    // A download ended with the file in place.
    void cached(const QString &address, const QString &file);

private:
    // The download; with `stream`, also a file a player reads while it grows.
    QCoro::Task<> download(QString address, qint64 durationMs, bool stream);

    QString m_directory;
    qint64 m_fileCap = defaultFileCap;
    qint64 m_totalCap = defaultTotalCap;
    std::chrono::milliseconds m_headerTimeout{60000};
    // A narration whose bytes stop this long fails, and its reader offers to try again.
    std::chrono::milliseconds m_silenceTimeout{20000};
    DownloadsInFlight m_inFlight;
    // The files being downloaded that a player may read as they grow.
    QHash<QString, std::shared_ptr<GrowingFile>> m_streams;
    // Finished as each download ends, however.
    QHash<QString, std::shared_ptr<QPromise<void>>> m_ends;
    // Ends the downloads when the cache goes (at quit).
    QPointer<DownloadCanceller> m_canceller;
};

TrackAudioCache &trackAudioCache();
