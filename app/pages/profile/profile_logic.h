#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <optional>

// What the profile page shows of the account and its study, and its one load.
namespace profile {

// The nickname, else the user number, else empty text (all by their text form).
QString displayName(const std::optional<QJsonObject> &user);
// The name in the header: the display name, or "童书漫游家" when there is none.
QString headerName(const std::optional<QJsonObject> &user);
// Initials of the display name (before the header's fallback): "?" when there is none.
QString initials(const std::optional<QJsonObject> &user);
QString avatarUrl(const std::optional<QJsonObject> &user);

// "reader@example.com" as "re***@example.com"; an address without exactly one "@" stays as it is.
QString maskEmail(const QString &email);
// A sign-in provider's name ("wechat" is "微信"); unknown keys as they are.
QString providerLabel(const QString &key);

// What the binding card shows for the bindings answer.
struct BindingView
{
    QString email; // empty: none bound
    QString line;  // the invitation, or the masked address and the providers
};
BindingView bindingView(const QJsonObject &bindings);

// Total listening as "59m" below an hour, else hours with one decimal: "1.5h".
QString listeningTime(qint64 ms);

// The four statistics, in the order shown.
struct StatsView
{
    QString books;     // progress entries
    QString words;     // favourite words
    QString listening; // total listening time
    QString streak;    // days in a row
};
StatsView statsView(const std::optional<QJsonObject> &summary, int readCount);
qint64 streakDays(const std::optional<QJsonObject> &summary);

// Everything the page loads besides the user record.
struct ProfileData
{
    QJsonObject summary;
    QJsonObject bindings;
    int readCount = 0;
};
// Runs the four calls together (the fresh user record, the study summary, the recent progress
// and the bindings) and waits for every one; when any fails, the first failure is thrown once
// all have ended.
QCoro::Task<ProfileData> loadProfile();

} // namespace profile
