#include "platform/qt_network.h"

#include <QDir>
#include <QFile>
#include <QNetworkDiskCache>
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
    abortExchangesInFlight(m_manager);
}
