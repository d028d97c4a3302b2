#pragma once

#include "services/format.h" // initialsOf

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

// What the sidebar's account card shows of the signed-in user.
struct SidebarAccount
{
    QString name;
    QString initials;
    QString avatarUrl;

    static SidebarAccount fromUser(const std::optional<QJsonObject> &user);
};

// The hidden way into the debug panel: a double tap on the avatar arms the lock, and the next long
// press, if armed, disarms it and asks for the password. Every attempt needs a fresh double tap.
class DebugLock
{
public:
    bool armed() const { return m_armed; }
    void doubleTap() { m_armed = true; }
    // True when the password prompt should open.
    bool longPress()
    {
        const bool open = m_armed;
        m_armed = false;
        return open;
    }

private:
    bool m_armed = false;
};

// Compared exactly as typed. An installation without a debug password never opens the panel.
bool debugPasswordAccepted(const QString &typed, const QString &configured);

// The product web site from the installation's setting: its host name for the link text and the
// HTTPS address of that host to open. Empty when no usable site is configured.
struct SiteLink
{
    QString host;
    QUrl address;

    static SiteLink fromSetting(const QString &siteSetting);
    bool isValid() const { return !host.isEmpty(); }
};
