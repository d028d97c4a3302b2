/*
 * Turns the account and study answers into the texts a profile page shows, and fetches them in one
 * go. The text helpers keep no state: each takes a record or an answer and returns plain values,
 * and a missing user record or summary comes in as an empty optional. headerName and initials both
 * build on displayName but differ in what they show when it is empty. loadProfile starts its four
 * calls before waiting and passes each through settle, so one failure leaves no other call
 * unwaited.
 */
#include "pages/profile/profile_logic.h"

#include "services/api.h"
#include "services/api_account.h"
#include "services/api_study.h"
#include "services/format.h"
#include "services/json.h"

#include <QJsonArray>
#include <QStringList>

#include <exception>

namespace profile {

namespace {

QString userText(const std::optional<QJsonObject> &user, const char *key)
{
    return user ? shownText(user->value(QLatin1StringView(key))) : QString();
}

// Awaits a task and keeps its failure instead of throwing it, so every call can end first.
template<class T> QCoro::Task<std::optional<T>> settle(QCoro::Task<T> task, std::exception_ptr &failure)
{
    try {
        co_return co_await std::move(task);
    } catch (...) {
        // Only the first failure met is kept. The calls are awaited in a fixed order, so when the
        // bindings fail early and the summary fails later, the summary's failure is the one kept.
        if (!failure)
            failure = std::current_exception();
    }
    co_return std::nullopt;
}

} // namespace

QString displayName(const std::optional<QJsonObject> &user)
{
    const QString nickname = userText(user, "nickname");
    return nickname.isEmpty() ? userText(user, "user_no") : nickname;
}

QString headerName(const std::optional<QJsonObject> &user)
{
    const QString name = displayName(user);
    return name.isEmpty() ? QStringLiteral("童书漫游家") : name;
}

QString initials(const std::optional<QJsonObject> &user)
{
    return initialsOf(displayName(user));
}

QString avatarUrl(const std::optional<QJsonObject> &user)
{
    return userText(user, "avatar_url");
}

QString maskEmail(const QString &email)
{
    const QStringList parts = email.split(QLatin1Char('@'));
    if (parts.size() != 2)
        return email;
    const QString &local = parts.at(0);
    // Two characters would show a two-letter local part in full, so it keeps one: "ab" becomes
    // "a***", while "abc" becomes "ab***".
    const int kept = local.size() > 2 ? 2 : 1;
    return leadingCharacters(local, kept) + QStringLiteral("***@") + parts.at(1);
}

QString providerLabel(const QString &key)
{
    if (key == QLatin1String("wechat"))
        return QStringLiteral("微信");
    if (key == QLatin1String("douyin"))
        return QStringLiteral("抖音");
    if (key == QLatin1String("alipay"))
        return QStringLiteral("支付宝");
    if (key == QLatin1String("apple"))
        return QStringLiteral("Apple");
    if (key == QLatin1String("google"))
        return QStringLiteral("Google");
    return key;
}

BindingView bindingView(const QJsonObject &bindings)
{
    BindingView view;
    view.email = jsonText(bindings.value(QLatin1StringView("email")));
    if (view.email.isEmpty()) {
        view.line = QStringLiteral("绑定邮箱，同步多个平台的学习记录");
        return view;
    }
    QStringList labels;
    for (const QJsonValue &provider : json::arr(bindings, QLatin1StringView("providers"))) {
        const QString label = providerLabel(jsonText(provider));
        // An entry without text gives an empty label and is dropped, so no separator stands beside
        // nothing.
        if (!label.isEmpty())
            labels.append(label);
    }
    view.line = maskEmail(view.email);
    if (!labels.isEmpty())
        view.line += QStringLiteral(" · ") + labels.join(QStringLiteral(" · "));
    return view;
}

QString listeningTime(qint64 ms)
{
    // Minutes are cut, not rounded: 3599999 ms gives "59m", and 3600000 ms is the first value to
    // give "1.0h".
    if (ms < 3600000)
        return QString::number(ms / 60000) + QLatin1Char('m');
    return QString::number(double(ms) / 3600000.0, 'f', 1) + QLatin1Char('h');
}

qint64 streakDays(const std::optional<QJsonObject> &summary)
{
    return summary ? json::integer(*summary, QLatin1StringView("streak_days")) : 0;
}

StatsView statsView(const std::optional<QJsonObject> &summary, int readCount)
{
    const QJsonObject held = summary.value_or(QJsonObject());
    StatsView view;
    view.books = QString::number(readCount);
    view.words = QString::number(json::integer(held, QLatin1StringView("favorite_words")));
    view.listening = listeningTime(json::integer(held, QLatin1StringView("total_listen_ms")));
    view.streak = QString::number(streakDays(summary));
    return view;
}

QCoro::Task<ProfileData> loadProfile()
{
    // Every call starts here, before the first wait.
    QCoro::Task<QJsonObject> me = api().fetchMe();
    QCoro::Task<QJsonObject> summary = StudyApi::studySummary();
    QCoro::Task<QJsonArray> progress = StudyApi::listProgress(50);
    QCoro::Task<QJsonObject> bindings = AccountApi::accountBindings();

    std::exception_ptr failure;
    // The record returned here is dropped, as ProfileData has no field for it, but its failure
    // counts like the others.
    co_await settle(std::move(me), failure);
    std::optional<QJsonObject> summaryAnswer = co_await settle(std::move(summary), failure);
    std::optional<QJsonArray> progressAnswer = co_await settle(std::move(progress), failure);
    std::optional<QJsonObject> bindingsAnswer = co_await settle(std::move(bindings), failure);
    // Past this check each optional holds a value, since settle returns an empty one only after a
    // failure was stored. The dereferences below depend on it.
    if (failure)
        std::rethrow_exception(failure);
    co_return ProfileData{*summaryAnswer, *bindingsAnswer, int(progressAnswer->size())};
}

} // namespace profile
