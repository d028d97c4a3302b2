/*
 * Reads display values out of the poetry home JSON, with a fallback for each missing piece, and
 * works out which banner follows a swipe. The functions keep no state; most of them lean on the
 * shared JSON and text helpers.
 */
#include "pages/poetry/poetry_home_logic.h"

#include "pages/poetry/poetry_lists_logic.h"
#include "pages/poetry/poetry_text_logic.h"
#include "services/json.h"

#include <algorithm>
#include <cmath>

namespace poetry_home {

QJsonArray listOf(const QJsonObject &answer, QLatin1StringView key)
{
    return answer.value(key).toArray();
}

QJsonObject dailyOf(const QJsonObject &answer)
{
    return answer.value(QLatin1String("daily")).toObject();
}

std::optional<QJsonObject> summaryOf(const QJsonObject &answer, QLatin1StringView key)
{
    const QJsonValue value = answer.value(key);
    // Tested first because toObject turns a null or a string into an empty object, which could not
    // be told from a real but empty one.
    if (!value.isObject())
        return std::nullopt;
    return value.toObject();
}

std::optional<QJsonObject> recitedPoem(const QJsonObject &daily)
{
    return summaryOf(daily, QLatin1String("poem"));
}

ViewCount viewCount(const QJsonObject &daily)
{
    return {json::integer(daily, QLatin1String("weekly_target"), 5),
            json::integer(daily, QLatin1String("learned_today"))};
}

PanelCount panelCount(const QJsonObject &daily)
{
    PanelCount count;
    count.weeklyTarget = json::number(daily, QLatin1String("weekly_target"));
    count.learnedToday = json::number(daily, QLatin1String("learned_today"));
    const QJsonValue learned = daily.value(QLatin1String("learned_today"));
    // A count sent as a string also reads as "0" here, since the text is taken from a JSON number
    // alone.
    count.learnedText = learned.isDouble() ? poetry_text::of(learned) : QStringLiteral("0");
    return count;
}

double progress(double learned, double target)
{
    // Written as a negation so that a NaN target fails it too. Past this check 3 of 4 gives 0.75
    // and 6 of 4 is held at 1.
    if (!(target > 0) || !std::isfinite(learned) || !std::isfinite(target))
        return 0;
    return std::clamp(learned / target, 0.0, 1.0);
}

QString recitedTitle(const std::optional<QJsonObject> &poem)
{
    if (!poem)
        return QStringLiteral("还没有在背的诗");
    return poetry_text::of(*poem, QLatin1String("title"));
}

QString recitedLine(const std::optional<QJsonObject> &poem, const QString &learnedText)
{
    if (!poem)
        return QStringLiteral("去挑一首加入背诵吧");
    return QStringLiteral("已完成 ") + learnedText + QStringLiteral(" 次 · 坚持每日温习");
}

QString byline(const QJsonObject &poem)
{
    return poetry_lists::joined({poetry_text::of(poem, QLatin1String("dynasty_name")),
                                 poetry_text::of(poem, QLatin1String("author_name"))});
}

QString categoryGlyphText(const QJsonObject &category)
{
    const QString icon = poetry_text::of(category, QLatin1String("icon_text"));
    return icon.isEmpty() ? poetry_text::of(category, QLatin1String("name")) : icon;
}

QString poemCount(const QJsonObject &entry)
{
    return QString::number(json::integer(entry, QLatin1String("poem_count"))) + QStringLiteral(" 首");
}

QString authorCaption(const QJsonObject &author)
{
    const QString alias = poetry_text::of(author, QLatin1String("alias"));
    return alias.isEmpty() ? poemCount(author) : alias;
}

int afterSwipe(int index, int count, double dragDx, double velocity)
{
    if (count < 2)
        return clampIndex(index, count);
    const bool fast = std::abs(velocity) >= swipeVelocity;
    if (!fast && std::abs(dragDx) < swipeDistance)
        return clampIndex(index, count);
    // A drag of 60 to the right that ends at -500 counts as a swipe to the left and shows the next
    // banner.
    const double direction = fast ? velocity : dragDx;
    const int step = direction < 0 ? 1 : -1;
    // Adding count keeps the left side from going negative, as % keeps the sign: from 0 of 3
    // backwards is (0 - 1 + 3) % 3 = 2, from 2 forwards (2 + 1 + 3) % 3 = 0.
    return (clampIndex(index, count) + step + count) % count;
}

int clampIndex(int index, int count)
{
    // Zero is handled apart because std::clamp must not be given an upper bound below the lower
    // one.
    return count <= 0 ? 0 : std::clamp(index, 0, count - 1);
}

} // namespace poetry_home
