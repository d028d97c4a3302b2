#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <optional>

// What the news page derives from an entry, without widgets.
namespace news {

// Two digits with a leading zero for one digit ("7" → "07").
QString pad(qint64 value);
// A count with a comma between groups of three digits; a missing value or text counts as 0.
QString number(const QJsonValue &value);
// "2024-03-05 09:07" in local time, or the text unchanged when it is no time.
QString date(const QString &text);
// The time left from `now` to `at`, never negative: "3 天 04:05:06".
QString countdownText(const QDateTime &at, const QDateTime &now);

// Where a link leads: a shell route, a poem on the news page's own stack, the browser, or nowhere.
struct LinkTarget
{
    enum class Kind { None, Route, Poem, Browser };
    Kind kind = Kind::None;
    QString value; // the route key or the poem's slug
    QUrl url;      // for the browser
};
LinkTarget linkTarget(const QString &href);

// The action bar of an entry at a given moment.
struct Bar
{
    QString infoText;      // the status, or the countdown's end text once it has passed
    QString countdownText; // empty without a countdown
    QJsonArray stats;      // at most four figures with a value
    std::optional<QDateTime> countdownAt;
    bool countdownEnded = false;
    bool hasInfo = false;
    bool fav = false;
    bool favorited = false;
    QString ctaText;
    QString ctaLabel; // the done text once done (when the entry has one)
    QString ctaSub;   // the second line, done or not
    bool ctaDone = false;
    bool show = false;
};
Bar bar(const QJsonObject &detail, const QDateTime &now);

// A figure on the compact bar: its `mobile` text, else value and unit run together.
QString compactFigure(const QJsonObject &figure);

} // namespace news
