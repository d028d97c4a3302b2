/*
 * Turns feed data into what the home page acts on: where a tap leads, what the continue-reading
 * card shows, how many columns the quick entries take and which rank a board reports. The jump
 * functions funnel into jumpForPath, which tries known routes, then web addresses, then in-app
 * paths with a query. A path that none of these recognise yields a default Jump rather than an
 * error. The functions keep no state between calls beyond fixed route lists, so they can be called
 * in any order.
 */
#include "pages/home/home_logic.h"

#include "base/errors.h"
#include "services/format.h"
#include "services/json.h"
#include "pages/home/home_routes_model.h"
#include "pages/poetry/poetry_routes_model.h"
#include "pages/profile/profile_routes_model.h"
#include "pages/rank/rank_routes_model.h"
#include "pages/shelf/shelf_routes_model.h"
#include "pages/vocabulary/vocabulary_routes_model.h"
#include "pages/word_roots/word_roots_routes_model.h"

#include <QUrlQuery>

#include <algorithm>
#include <cmath>

namespace home {

namespace {

// Blank text, stray characters and values past qint64 all give nullopt, so a missing query item
// and a malformed one look the same to the caller.
std::optional<qint64> parseInteger(const QString &text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

const QStringList &jumpRouteKeys()
{
    static const QStringList keys{routes::home, routes::shelf,  routes::words,    routes::rank,
                                  routes::me,   routes::poetry, routes::wordRoots};
    return keys;
}

} // namespace

// Route keys must match the whole path exactly; a route followed by a query falls through to the
// later steps.
Jump jumpForPath(const QString &path)
{
    Jump jump;
    if (jumpRouteKeys().contains(path)) {
        jump.kind = Jump::Kind::Go;
        jump.route = path;
        return jump;
    }
    if (path.startsWith(QLatin1String("http://")) || path.startsWith(QLatin1String("https://"))) {
        const QUrl url(path, QUrl::StrictMode);
        // The scheme is checked again on the parsed address: only the web leaves the app.
        if (url.isValid() &&
            (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))) {
            jump.kind = Jump::Kind::Browser;
            jump.url = url;
        }
        return jump;
    }
    // The leading slash makes a bare name parse as a path: "article?id=12" becomes
    // "/article?id=12", giving key "article" and a News jump with id 12.
    const QUrl url(path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path, QUrl::StrictMode);
    if (!url.isValid())
        return jump;
    const QString key = url.path().remove(QLatin1Char('/'));
    const QUrlQuery query(url);
    const auto value = [&query](const char *name) {
        return query.queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
    };
    if (key == QLatin1String("resources")) {
        jump.kind = Jump::Kind::Resources;
    } else if (key == QLatin1String("article")) {
        const auto id = parseInteger(value("id"));
        // An article needs a positive id, while series and player take any whole number that
        // parses. On failure the jump keeps its defaults.
        if (id && *id > 0) {
            jump.kind = Jump::Kind::News;
            jump.id = *id;
        }
    } else if (key == QLatin1String("series")) {
        if (const auto id = parseInteger(value("series_id"))) {
            jump.kind = Jump::Kind::Series;
            jump.id = *id;
        }
    } else if (key == QLatin1String("player")) {
        if (const auto id = parseInteger(value("item_id"))) {
            jump.kind = Jump::Kind::Reader;
            jump.id = *id;
        }
    }
    return jump;
}

// A jump that is null or a plain string counts as absent.
bool hasJump(const QJsonObject &object)
{
    return object.value(QLatin1String("jump")).isObject();
}

Jump jumpForObject(const QJsonObject &object)
{
    if (!hasJump(object))
        return {};
    const QString path =
        jsonText(json::obj(object, QLatin1String("jump")).value(QLatin1String("path"))).trimmed();
    return path.isEmpty() ? Jump() : jumpForPath(path);
}

// A non-empty path always decides the result, even when jumpForPath can't resolve it; only an
// empty path opens the reader on the item's own id.
Jump jumpForRecommendation(const QJsonObject &item)
{
    const QString path = jsonText(item.value(QLatin1String("jump_path"))).trimmed();
    static const QStringList directRoutes{routes::home, routes::shelf, routes::words, routes::rank,
                                          routes::me};
    if (directRoutes.contains(path)) {
        Jump jump;
        jump.kind = Jump::Kind::Go;
        jump.route = path;
        return jump;
    }
    if (!path.isEmpty())
        return jumpForPath(path);
    Jump jump;
    jump.kind = Jump::Kind::Reader;
    jump.id = json::integer(item, QLatin1String("id"));
    return jump;
}

// Title and item id fall back separately to the first recommendation when the record lacks the
// key. A key present with a null value still counts as the record's own.
ContinueCard continueCard(const std::optional<QJsonObject> &record, const QJsonArray &recommendations)
{
    ContinueCard card;
    const QJsonObject first = recommendations.isEmpty() ? QJsonObject() : recommendations.first().toObject();
    if (record && record->contains(QLatin1String("title")))
        card.title = shownText(record->value(QLatin1String("title")));
    else
        card.title = shownText(first.value(QLatin1String("title")));
    if (record) {
        card.readingLine = QStringLiteral("上次读到 · 第 %1 页")
                               .arg(json::integer(*record, QLatin1String("last_page_index")));
        const double percent = json::number(*record, QLatin1String("progress_percent"));
        // The bar needs a fraction within 0 to 1, while the caption rounds the percent itself:
        // 45.6 gives 0.456 and "46%".
        card.progress = std::clamp(percent / 100.0, 0.0, 1.0);
        card.caption = QStringLiteral("已完成 %1%").arg(json::truncated(std::round(percent)));
        card.coverUrl = jsonText(record->value(QLatin1String("cover_url")));
        card.trackId = json::optInteger(*record, QLatin1String("media_track_id"));
    } else {
        card.caption = QStringLiteral("从书架挑一本开始吧");
    }
    if (record && record->contains(QLatin1String("content_item_id")))
        card.itemId = json::integer(*record, QLatin1String("content_item_id"));
    else
        card.itemId = json::integer(first, QLatin1String("id"));
    return card;
}

int quickEntryColumns(int entries)
{
    // No entries still give one column, and eight give five.
    return std::clamp(entries, 1, 5);
}

// A missing or null rank means 0. Text or a fraction such as 2.5 throws TypeError, so callers must
// be ready for it; 3.0 passes as 3.
qint64 boardRank(const QJsonObject &board)
{
    const QJsonValue value = board.value(QLatin1String("my_rank"));
    if (value.isUndefined() || value.isNull())
        return 0;
    const double number = value.toDouble(0.5);
    if (!value.isDouble() || number != std::trunc(number))
        throw TypeError();
    // A whole number past qint64 (2^64) is held at its end: casting it would be undefined.
    return json::integer(value);
}

} // namespace home
