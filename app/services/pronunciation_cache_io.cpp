#include "services/pronunciation_cache_io.h"

#include "base/errors.h"
#include "services/audio_length.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent>

namespace {

const QString kFilePrefix = QStringLiteral("velmora_pronunciation_");
const QString kFileSuffix = QStringLiteral(".mp3");

struct WriteOutcome
{
    QString path;
    bool ok = false;
    bool notSound = false;
};

WriteOutcome writeFile(const QString &directory, const QString &path, const QByteArray &bytes)
{
    if (!QDir().mkpath(directory))
        return {};
    // Recordings reveal what the user studies; keep them to this user.
    if (!QFile::setPermissions(directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return {};
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    if (file.write(bytes) != bytes.size())
        return {};
    if (!file.commit())
        return {};
    return {path, true};
}

// The time of a file is when it was last played: the least recently played go first.
void markPlayed(const QString &path)
{
    QFile file(path);
    if (file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
}

void trim(const QString &directory, const QString &kept, qint64 limit)
{
    // Only our own recordings count; a write in progress has another name.
    const QFileInfoList files =
        QDir(directory).entryInfoList({kFilePrefix + QLatin1Char('*') + kFileSuffix},
                                      QDir::Files | QDir::NoSymLinks, QDir::Time | QDir::Reversed);
    qint64 total = 0;
    for (const QFileInfo &file : files)
        total += file.size();
    for (const QFileInfo &file : files) {
        if (total <= limit)
            break;
        if (file.absoluteFilePath() != QFileInfo(kept).absoluteFilePath() &&
            QFile::remove(file.absoluteFilePath()))
            total -= file.size();
    }
}

} // namespace

QString pronunciationCacheDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
           QStringLiteral("/pronunciations");
}

QString pronunciationCacheFile(const QString &directory, const QString &key)
{
    return directory + QLatin1Char('/') + kFilePrefix + key + kFileSuffix;
}

QCoro::Task<std::optional<QString>> readCachedPronunciation(QString key, QString directory)
{
    const QString path = pronunciationCacheFile(directory, key);
    // The futures are named: GCC 12 destroys temporaries of a co_await expression twice.
    QFuture<bool> probe = QtConcurrent::run([path] {
        if (!QFileInfo(path).isFile())
            return false;
        // A file kept before recordings were checked may be a web page: it goes, and is fetched again.
        if (const std::optional<QString> fault = playableWholeFault(path, 0)) {
            qInfo().noquote() << "cached pronunciation dropped:" << *fault;
            QFile::remove(path);
            return false;
        }
        markPlayed(path);
        return true;
    });
    const bool exists = co_await probe;
    if (!exists)
        co_return std::nullopt;
    co_return std::optional<QString>(path);
}

QCoro::Task<QString> writeCachedPronunciation(QString key, QByteArray bytes, QString directory, qint64 limit)
{
    const QString path = pronunciationCacheFile(directory, key);
    QFuture<WriteOutcome> writing = QtConcurrent::run([directory, path, bytes, limit] {
        // A recording has no length given: it only has to be a whole sound file.
        if (const std::optional<QString> fault = playableWholeFault(QByteArrayView(bytes), 0)) {
            qInfo().noquote() << "pronunciation not cached:" << *fault;
            WriteOutcome refused;
            refused.notSound = true;
            return refused;
        }
        const WriteOutcome outcome = writeFile(directory, path, bytes);
        if (outcome.ok)
            trim(directory, path, limit);
        return outcome;
    });
    const WriteOutcome outcome = co_await writing;
    if (outcome.notSound)
        throw FormatError(QStringLiteral("发音文件不是完整的声音文件，未保存"));
    if (!outcome.ok)
        throw AppError(QStringLiteral("发音缓存写入失败"));
    co_return outcome.path;
}
