#include "platform/qt_network.h"

#include <QDir>
#include <QFile>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QPointer>
#include <QStandardPaths>

namespace {

void makePrivateFolder(const QString &path)
{
    QDir().mkpath(path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString applicationCacheFolder()
{
    // Cached pictures and answers are this user's business only.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    makePrivateFolder(folder);
    return folder;
}

} // namespace

QtNetworkAccess::QtNetworkAccess()
    : QtNetworkAccess(QDir(applicationCacheFolder()).filePath(QStringLiteral("network")))
{}

QtNetworkAccess::QtNetworkAccess(const QString &cacheFolder) : m_cacheFolder(cacheFolder)
{
    makePrivateFolder(cacheFolder);
    auto *cache = new QNetworkDiskCache(&m_manager);
    cache->setCacheDirectory(cacheFolder);
    cache->setMaximumCacheSize(cacheBytes);
    m_manager.setCache(cache);
}

QtNetworkAccess::~QtNetworkAccess()
{
    // Deleting the manager would delete its replies without a finished signal, and a
    // coroutine waiting for one would stay suspended for good. Aborting finishes each one;
    // what a waiter does then may delete others, hence the guarded list.
    const QList<QNetworkReply *> replies = m_manager.findChildren<QNetworkReply *>();
    QList<QPointer<QNetworkReply>> inFlight(replies.begin(), replies.end());
    for (const QPointer<QNetworkReply> &reply : inFlight)
        if (reply && reply->isRunning())
            reply->abort();
}
