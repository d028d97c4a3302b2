#include "services/pronunciation_cache_io.h"

#include "base/errors.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent>

namespace {

struct WriteOutcome
{
    QString path;
    bool ok = false;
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

} // namespace

QString pronunciationCacheDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
           QStringLiteral("/pronunciations");
}

QString pronunciationCacheFile(const QString &directory, const QString &key)
{
    return directory + QStringLiteral("/velmora_pronunciation_") + key + QStringLiteral(".mp3");
}

QCoro::Task<std::optional<QString>> readCachedPronunciation(QString key, QString directory)
{
    const QString path = pronunciationCacheFile(directory, key);
    // The futures are named: GCC 12 destroys temporaries of a co_await expression twice.
    QFuture<bool> probe = QtConcurrent::run([path] { return QFileInfo(path).isFile(); });
    const bool exists = co_await probe;
    if (!exists)
        co_return std::nullopt;
    co_return std::optional<QString>(path);
}

QCoro::Task<QString> writeCachedPronunciation(QString key, QByteArray bytes, QString directory)
{
    const QString path = pronunciationCacheFile(directory, key);
    QFuture<WriteOutcome> writing = QtConcurrent::run(writeFile, directory, path, bytes);
    const WriteOutcome outcome = co_await writing;
    if (!outcome.ok)
        throw AppError(QStringLiteral("发音缓存写入失败"));
    co_return outcome.path;
}
