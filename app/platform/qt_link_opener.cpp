/*
 * Decides which addresses may be handed to the system. open asks vetted for the address to pass
 * on, and an empty answer means refusal. Files are measured against the canonical folders
 * collected by allowDownloadFolder, so a folder must be registered before files in it can open.
 */
#include "platform/qt_link_opener.h"

#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

QtLinkOpener::QtLinkOpener(Handler handler) : m_handler(std::move(handler))
{
    if (!m_handler)
        m_handler = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
}

void QtLinkOpener::allowDownloadFolder(const QString &folder)
{
    // The folder must exist first, since canonicalFilePath is empty for a missing path.
    QDir().mkpath(folder);
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (!canonical.isEmpty() && !m_folders.contains(canonical))
        m_folders.append(canonical);
}

QUrl QtLinkOpener::vetted(const QUrl &url) const
{
    if (!url.isValid())
        return {};
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return url.host().isEmpty() ? QUrl() : url;
    if (!url.isLocalFile())
        return {};
    // Resolve links and ".." first, so a path cannot step out of an allowed folder.
    const QFileInfo file(url.toLocalFile());
    const QString canonical = file.canonicalFilePath();
    if (canonical.isEmpty() || !QFileInfo(canonical).isFile())
        return {};
    for (const QString &folder : m_folders) {
        // The added slash keeps /a/Downloads-old out when /a/Downloads is allowed.
        if (canonical.startsWith(folder + QLatin1Char('/')))
            return QUrl::fromLocalFile(canonical);
    }
    return {};
}

bool QtLinkOpener::open(const QUrl &url)
{
    const QUrl target = vetted(url);
    if (target.isEmpty()) {
        // Only the scheme is logged, so the rest of the address stays out of the log.
        qWarning().noquote() << "link opener: refused" << url.scheme() << "address";
        return false;
    }
    return m_handler(target);
}
