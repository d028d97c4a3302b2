#pragma once

#include "platform/link_opener.h"

#include <QStringList>

#include <functional>

// Opens web addresses (http, https) and files inside the folders the application registered
// for its own downloads; every other address is refused. The hand-over to the system is
// QDesktopServices unless a test gives its own.
class QtLinkOpener : public LinkOpener
{
public:
    using Handler = std::function<bool(const QUrl &)>;
    explicit QtLinkOpener(Handler handler = {});

    bool open(const QUrl &url) override;
    void allowDownloadFolder(const QString &folder) override;

    // The address as it would be handed over, or an empty URL when it is refused.
    QUrl vetted(const QUrl &url) const;

private:
    Handler m_handler;
    QStringList m_folders; // canonical paths
};
