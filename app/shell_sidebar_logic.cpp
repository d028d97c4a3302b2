#include "shell_sidebar_logic.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTextBoundaryFinder>

#include <cmath>

QString jsonText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double d = value.toDouble();
        if (std::isfinite(d) && d == std::trunc(d) && std::abs(d) < 9.0e15)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', 17);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default:
        return {};
    }
}

QString initialsOf(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("?");
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    int end = 0;
    for (int taken = 0; taken < 2; ++taken) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        end = int(next);
    }
    return name.left(end).toUpper();
}

SidebarAccount SidebarAccount::fromUser(const std::optional<QJsonObject> &user)
{
    SidebarAccount account;
    if (user) {
        account.name = jsonText(user->value(QLatin1String("nickname")));
        account.avatarUrl = jsonText(user->value(QLatin1String("avatar_url")));
    }
    if (account.name.isEmpty()) {
        const QJsonValue number =
            user ? user->value(QLatin1String("user_no")) : QJsonValue(QJsonValue::Undefined);
        account.name = number.isNull() || number.isUndefined() ? QStringLiteral("未登录") : jsonText(number);
    }
    account.initials = initialsOf(account.name);
    return account;
}

bool debugPasswordAccepted(const QString &typed, const QString &configured)
{
    return !configured.isEmpty() && typed == configured;
}

SiteLink SiteLink::fromSetting(const QString &siteSetting)
{
    const QString text = siteSetting.trimmed();
    if (text.isEmpty())
        return {};
    // The setting may be a bare host name or a whole address; only its host is used.
    QUrl url = QUrl::fromUserInput(text);
    const QString host = url.host();
    if (host.isEmpty())
        return {};
    SiteLink link;
    link.host = host;
    link.address.setScheme(QStringLiteral("https"));
    link.address.setHost(host);
    return link;
}
