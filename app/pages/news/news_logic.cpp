/*
 * Turns the JSON of a news entry into the values the page shows, without widgets and without
 * reading the clock: the caller passes `now` in. The main path is `bar`, which reads the entry's
 * `bar` and `interaction` objects, has `countdownText` format the time left, and settles which
 * text wins where several could apply. `linkTarget` is separate and sorts an href into a route, a
 * poem, a browser address or nothing. The functions keep no state between calls, so they can run
 * on every redraw.
 */
#include "pages/news/news_logic.h"

#include "services/format.h"
#include "services/json.h"
#include "pages/home/home_routes_model.h"
#include "pages/profile/profile_routes_model.h"
#include "pages/shelf/shelf_routes_model.h"
#include "pages/vocabulary/vocabulary_routes_model.h"

#include <QUrlQuery>

#include <cmath>

namespace news {

QString pad(qint64 value)
{
    // A negative value is not padded: 7 gives "07", while 12 and -5 stay "12" and "-5".
    return value >= 0 && value < 10 ? QStringLiteral("0%1").arg(value) : QString::number(value);
}

QString number(const QJsonValue &value)
{
    const qint64 count = json::integer(value);
    // From the digits of the text: the lowest qint64 has no positive counterpart.
    QString digits = QString::number(count);
    if (count < 0)
        digits.remove(0, 1);
    // Going from the right keeps the remaining positions valid after each insertion: "1234567"
    // gets its commas at 4 and then 1, giving "1,234,567". Stopping at 0 keeps a comma off the
    // front of "123".
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return count < 0 ? QLatin1Char('-') + digits : digits;
}

QString date(const QString &text)
{
    const std::optional<QDateTime> time = parseIsoDateTime(text);
    if (!time)
        return text;
    const QDateTime local = time->toLocalTime();
    const QDate day = local.date();
    const QTime clock = local.time();
    return QStringLiteral("%1-%2-%3 %4:%5")
        .arg(QString::number(day.year()), pad(day.month()), pad(day.day()), pad(clock.hour()),
             pad(clock.minute()));
}

QString countdownText(const QDateTime &at, const QDateTime &now)
{
    // A moment already past counts as 0. Whole seconds are then split up: 273906 seconds are 3
    // days, 76 hours % 24 = 4, 4565 minutes % 60 = 5 and 6 seconds, so "3 天 04:05:06". A rest
    // below one second is dropped.
    const qint64 left = std::max<qint64>(0, now.msecsTo(at));
    const qint64 seconds = left / 1000;
    const qint64 days = seconds / 86400;
    return QStringLiteral("%1 天 %2:%3:%4")
        .arg(QString::number(days), pad(seconds / 3600 % 24), pad(seconds / 60 % 60), pad(seconds % 60));
}

LinkTarget linkTarget(const QString &href)
{
    LinkTarget target;
    if (href.isEmpty())
        return target;
    const QUrl url(href, QUrl::StrictMode);
    // With the slashes gone, "/pages/home/index" and "pages/home/index/" both become
    // "pageshomeindex". An invalid address leaves the key empty, which matches nothing below.
    const QString key = url.isValid() ? url.path().remove(QLatin1Char('/')) : QString();
    static const QList<std::pair<QString, QString>> routeKeys{
        {QStringLiteral("pageshomeindex"), routes::home},
        {QStringLiteral("pagesshelfindex"), routes::shelf},
        {QStringLiteral("pageswordbookindex"), routes::words},
        {QStringLiteral("pagesmineindex"), routes::me},
    };
    for (const auto &[linkKey, route] : routeKeys) {
        if (key == linkKey) {
            target.kind = LinkTarget::Kind::Route;
            target.value = route;
            return target;
        }
    }
    const QString slug =
        url.isValid() ? QUrlQuery(url).queryItemValue(QStringLiteral("slug"), QUrl::FullyDecoded) : QString();
    // "." and ".." would address another endpoint once placed in the poem's path.
    const bool dotSegment = slug == QLatin1String(".") || slug == QLatin1String("..");
    if (key == QLatin1String("pagespoetrydetail") && !slug.isEmpty() && !dotSegment) {
        target.kind = LinkTarget::Kind::Poem;
        target.value = slug;
        return target;
    }
    // A relative path that matched nothing above, or another scheme, keeps the kind None.
    if (url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))) {
        target.kind = LinkTarget::Kind::Browser;
        target.url = url;
    }
    return target;
}

Bar bar(const QJsonObject &detail, const QDateTime &now)
{
    Bar result;
    const QJsonObject barObject = json::obj(detail, QLatin1String("bar"));
    const QJsonObject interaction = json::obj(detail, QLatin1String("interaction"));
    const QJsonObject countdown = json::obj(barObject, QLatin1String("countdown"));
    const QJsonObject cta = json::obj(barObject, QLatin1String("cta"));

    result.countdownAt = parseIsoDateTime(jsonText(countdown.value(QLatin1String("at"))));
    if (result.countdownAt) {
        // The exact moment counts as ended, in step with the text, which then reads zero.
        result.countdownEnded = now >= *result.countdownAt;
        result.countdownText = countdownText(*result.countdownAt, now);
    }
    // Entries that are no object or have a blank value are passed over and do not use up one of
    // the four places.
    for (const QJsonValue &entry : json::arr(barObject, QLatin1String("stats"))) {
        if (result.stats.size() == 4)
            break;
        if (entry.isObject() &&
            !shownText(entry.toObject().value(QLatin1String("value"))).trimmed().isEmpty())
            result.stats.append(entry);
    }
    const QString status =
        shownText(json::obj(barObject, QLatin1String("status")).value(QLatin1String("text")));
    const QString endText = shownText(countdown.value(QLatin1String("endText")));
    result.infoText = result.countdownEnded && !endText.isEmpty() ? endText : status;
    // The end text needs no test of its own: it is used only with a countdown, which already
    // counts as information.
    result.hasInfo = !status.isEmpty() || result.countdownAt || !result.stats.isEmpty();

    result.fav = json::flag(barObject, QLatin1String("fav"));
    result.favorited = json::flag(interaction, QLatin1String("favorited"));
    result.ctaDone = json::flag(interaction, QLatin1String("cta_done"));
    result.ctaText = shownText(cta.value(QLatin1String("text")));
    const QJsonValue doneText = cta.value(QLatin1String("doneText"));
    // A missing or null `doneText` falls back to the ordinary text. The second line has no such
    // fallback: once done, it comes from `doneSub` alone.
    result.ctaLabel = result.ctaDone && !doneText.isUndefined() && !doneText.isNull() ? shownText(doneText)
                                                                                      : result.ctaText;
    result.ctaSub = shownText(cta.value(result.ctaDone ? QLatin1String("doneSub") : QLatin1String("sub")));
    result.show = result.hasInfo || result.fav || !result.ctaText.isEmpty();
    return result;
}

QString compactFigure(const QJsonObject &figure)
{
    // The presence of the key decides, whatever it holds. Without it, "12" and "人" become "12人".
    if (figure.contains(QLatin1String("mobile")))
        return shownText(figure.value(QLatin1String("mobile")));
    return shownText(figure.value(QLatin1String("value"))) + shownText(figure.value(QLatin1String("unit")));
}

} // namespace news
