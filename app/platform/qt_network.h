#pragma once

#include "platform/network.h"

#include <QNetworkAccessManager>
#include <QString>

// One QNetworkAccessManager with a bounded disk cache in the private per-user cache folder.
class QtNetworkAccess : public NetworkAccess
{
public:
    static constexpr qint64 cacheBytes = 200LL * 1024 * 1024;

    // The cache goes to "network" in the application's cache folder.
    QtNetworkAccess();
    // The cache goes to this folder (made private to the user).
    explicit QtNetworkAccess(const QString &cacheFolder);
    // Exchanges still in flight are aborted, so whoever waits for one is told it ended.
    ~QtNetworkAccess() override;

    QNetworkAccessManager *manager() override { return &m_manager; }
    QString cacheFolder() const { return m_cacheFolder; }

private:
    QString m_cacheFolder;
    QNetworkAccessManager m_manager;
};
