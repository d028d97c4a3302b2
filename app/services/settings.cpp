/*
 * Supplies the installation's settings from a JSON file, read at the first call of instance() and
 * kept in one process-wide slot. load() finds the file and fromJson() picks out the values,
 * dropping server addresses that isAllowedServerUrl() refuses. A missing or unreadable file gives
 * default settings, not an error.
 */
#include "services/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>

#include <optional>

namespace {

std::optional<InstallationSettings> &current()
{
    static std::optional<InstallationSettings> settings;
    return settings;
}

} // namespace

const InstallationSettings &InstallationSettings::instance()
{
    if (!current())
        current() = load();
    return *current();
}

void InstallationSettings::set(const InstallationSettings &settings)
{
    // Called before the first instance(), this keeps the file from being read at all; called
    // later, it replaces the loaded values.
    current() = settings;
}

bool InstallationSettings::isAllowedServerUrl(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    if (url.host() == QLatin1String("localhost"))
        return true;
    // A host name other than localhost does not parse as an address and is refused for plain http.
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

InstallationSettings InstallationSettings::fromJson(const QJsonObject &object)
{
    InstallationSettings s;
    const auto origin = [&object](QLatin1StringView key) {
        QString url = object.value(key).toString().trimmed();
        // Paths are appended elsewhere or compared, so "host//" and "host" must come out alike; a
        // refused address becomes an empty string.
        while (url.endsWith(QLatin1Char('/')))
            url.chop(1);
        return isAllowedServerUrl(QUrl(url)) ? url : QString();
    };
    s.m_serverUrl = origin(QLatin1String("server_url"));
    s.m_voiceServiceUrl = origin(QLatin1String("voice_service_url"));
    s.m_siteUrl = object.value(QLatin1String("site_url")).toString().trimmed();
    s.m_debugPassword = object.value(QLatin1String("debug_password")).toString();
    s.m_updatePublicKey = object.value(QLatin1String("update_public_key")).toString();
    return s;
}

InstallationSettings InstallationSettings::load()
{
    QString path = qEnvironmentVariable("QINGCHUAN_SETTINGS");
    // The environment variable wins. With neither it nor an application object the path stays
    // empty, and instance() then keeps the defaults.
    if (path.isEmpty() && QCoreApplication::instance())
        path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("settings.json"));
    // A few hundred bytes, read once before the window shows.
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    return fromJson(QJsonDocument::fromJson(file.readAll()).object());
}
