/*
 * Turns typed arguments into content paths and passes them to the shared client, returning its
 * task directly, so failures reach whoever awaits that task. Numeric ids go into the path as they
 * are, while free text is encoded first.
 */
#include "services/api_content.h"

#include "services/api.h"
#include "services/api_calls.h"

using namespace apicall;

namespace ContentApi {

QCoro::Task<QJsonArray> listItems()
{
    return api().requestList(GET, QStringLiteral("/api/v1/content/items?content_type=book&limit=200"));
}

QCoro::Task<QJsonObject> itemDetail(qint64 itemId)
{
    return api().requestObject(GET, QStringLiteral("/api/v1/content/items/") + id(itemId));
}

QCoro::Task<QJsonObject> seriesDetail(qint64 seriesId)
{
    return api().requestObject(GET, QStringLiteral("/api/v1/content/series/") + id(seriesId));
}

QCoro::Task<QJsonObject> seriesItems(qint64 seriesId, qint64 levelId, int offset)
{
    // Chained arg() calls work here because numbers never contain a "%". Series 7, level 3, offset
    // 40 gives "series/7/items?level_id=3&offset=40&limit=20".
    return api().requestObject(
        GET, QStringLiteral("/api/v1/content/series/%1/items?level_id=%2&offset=%3&limit=20")
                 .arg(seriesId)
                 .arg(levelId)
                 .arg(offset));
}

QCoro::Task<QJsonObject> lookupDictionaryWord(const QString &word)
{
    // Encoding keeps the word in one segment: "and/or" becomes "and%2For" instead of adding a path
    // level.
    return api().requestObject(GET, QStringLiteral("/api/v1/content/dictionary/") + encodePathSegment(word));
}

QCoro::Task<QJsonValue> favoriteWord(qint64 wordId, const std::optional<QString> &note)
{
    JsonBody body; // {} without a note
    // A note that is present but empty is still sent, as an empty string; only nullopt leaves the
    // member out.
    if (note)
        body.insert(QStringLiteral("note"), *note);
    return api().request(PUT, QStringLiteral("/api/v1/content/words/%1/favorite").arg(wordId), body);
}

QCoro::Task<QJsonValue> unfavoriteWord(qint64 wordId)
{
    return api().request(DELETE, QStringLiteral("/api/v1/content/words/%1/favorite").arg(wordId));
}

QCoro::Task<QJsonObject> pronunciationConfig()
{
    return api().requestObject(GET, QStringLiteral("/api/v1/content/pronunciation-config"));
}

} // namespace ContentApi
