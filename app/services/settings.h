#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>

// The installation's settings: one JSON file, from $QINGCHUAN_SETTINGS or else the
// settings.json installed beside the program. A missing setting leaves its feature inert.
class InstallationSettings
{
public:
    static const InstallationSettings &instance();
    // Tests and the host replace the settings wholesale.
    static void set(const InstallationSettings &settings);
    static InstallationSettings load();
    static InstallationSettings fromJson(const QJsonObject &object);

    // The server origin without a trailing slash; empty when missing or not allowed
    // (only https, or http on a loopback address).
    QString serverUrl() const { return m_serverUrl; }
    QString siteUrl() const { return m_siteUrl; }
    QString debugPassword() const { return m_debugPassword; }
    QString updatePublicKey() const { return m_updatePublicKey; }
    // The origin of the word voice service, held to the same rule as the server's; empty when
    // missing or not allowed.
    QString voiceServiceUrl() const { return m_voiceServiceUrl; }

    static bool isAllowedServerUrl(const QUrl &url);

private:
    QString m_serverUrl;
    QString m_siteUrl;
    QString m_debugPassword;
    QString m_updatePublicKey;
    QString m_voiceServiceUrl;
};
