#include "shell_sidebar_logic.h"

#include "services/format.h"

SidebarAccount SidebarAccount::fromUser(const std::optional<QJsonObject> &user)
{
    SidebarAccount account;
    if (user) {
        account.name = shownText(user->value(QLatin1String("nickname")));
        account.avatarUrl = shownText(user->value(QLatin1String("avatar_url")));
    }
    if (account.name.isEmpty()) {
        // A list or an object in place of the number is no number either.
        const QJsonValue number =
            user ? user->value(QLatin1String("user_no")) : QJsonValue(QJsonValue::Undefined);
        account.name = number.isNull() || number.isUndefined() || number.isArray() || number.isObject()
                           ? QStringLiteral("未登录")
                           : jsonText(number);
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
