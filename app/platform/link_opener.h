#pragma once

#include <QString>
#include <QUrl>

// Hands an address to the system: http and https addresses, and files that the application
// itself downloaded into a folder it registered.
class LinkOpener
{
public:
    virtual ~LinkOpener() = default;
    // False when the address is refused or the system could not open it.
    virtual bool open(const QUrl &url) = 0;
    // Files inside this folder may be opened.
    virtual void allowDownloadFolder(const QString &folder) = 0;
};
