#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// What the poetry home and the home page's poetry panel read out of the poetry home answer,
// and how the home's banner carousel answers a swipe.
namespace poetry_home {

// A list member of the answer; missing, null or not a list reads as empty.
QJsonArray listOf(const QJsonObject &answer, QLatin1StringView key);
// The answer's daily recitation record; missing or not an object reads as empty.
QJsonObject dailyOf(const QJsonObject &answer);
// A poem summary member (`daily_poem`, `recommendation`), absent unless it is an object.
std::optional<QJsonObject> summaryOf(const QJsonObject &answer, QLatin1StringView key);
// The poem being recited, absent when none.
std::optional<QJsonObject> recitedPoem(const QJsonObject &daily);

// The home view's numbers: truncated, with a weekly target of 5 when the server sends none.
struct ViewCount
{
    qint64 weeklyTarget = 5;
    qint64 learnedToday = 0;
};
ViewCount viewCount(const QJsonObject &daily);

// The panel's numbers, as the server sent them: 0 when missing.
struct PanelCount
{
    double weeklyTarget = 0;
    double learnedToday = 0;
    QString learnedText; // the count as sent ("2", "2.5")
};
PanelCount panelCount(const QJsonObject &daily);

// The week's bar: learned / target in 0..1, or 0 without a target.
double progress(double learned, double target);

// The recitation card's lines: the poem's title or the hint to pick one, and the line under it.
QString recitedTitle(const std::optional<QJsonObject> &poem);
QString recitedLine(const std::optional<QJsonObject> &poem, const QString &learnedText);

// A poem's dynasty and author, those not empty, joined by " · ".
QString byline(const QJsonObject &poem);
// What a category's tile shows the first character of: its icon text, else its name.
QString categoryGlyphText(const QJsonObject &category);
// An author card's line: the alias when there is one, else the poem count ("12 首").
QString authorCaption(const QJsonObject &author);
// A category card's count ("8 首").
QString poemCount(const QJsonObject &entry);

// A drag ends below both of these and nothing turns.
inline constexpr double swipeDistance = 40;  // logical pixels
inline constexpr double swipeVelocity = 300; // logical pixels per second

// The banner shown after a horizontal drag of `dragDx` that ended at `velocity` (0 when
// unknown): the fast swipe's direction wins over the distance; a swipe to the left shows the
// next banner, wrapping round at both ends. Fewer than two banners never turn.
int afterSwipe(int index, int count, double dragDx, double velocity);
// `index` clamped into the banners (0 when there are none).
int clampIndex(int index, int count);

} // namespace poetry_home
