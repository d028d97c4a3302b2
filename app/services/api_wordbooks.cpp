/*
 * Builds the requests for wordbooks, the words in them and the catalogue, and sends them through
 * the shared client. Calls on a single word share wordPath, so the word is encoded the same way
 * everywhere, and suffixes such as "/star" are added after it. Only updateWordMastery is a
 * coroutine, because it inspects the answer before returning it; the others hand back the client's
 * Task directly.
 */
#include "services/api_wordbooks.h"

#include "services/api.h"
#include "services/api_calls.h"

using namespace apicall;

namespace {

QString wordPath(qint64 wordbookId, const QString &word)
{
    // The word is appended after arg() has run, so percent signs produced by the encoding are
    // never read as place markers.
    return QStringLiteral("/api/v1/study/wordbooks/%1/words/").arg(wordbookId) + encodePathSegment(word);
}

} // namespace

namespace WordbookApi {

QCoro::Task<QJsonArray> listWordbooks()
{
    return api().requestList(GET, QStringLiteral("/api/v1/study/wordbooks"));
}

QCoro::Task<QJsonObject> createWordbook(const JsonBody &fields)
{
    return api().requestObject(POST, QStringLiteral("/api/v1/study/wordbooks"), fields);
}

QCoro::Task<QJsonObject> getWordbook(qint64 wordbookId)
{
    return api().requestObject(GET, QStringLiteral("/api/v1/study/wordbooks/") + id(wordbookId));
}

QCoro::Task<QJsonValue> updateWordbook(qint64 wordbookId, const JsonBody &fields)
{
    return api().request(PUT, QStringLiteral("/api/v1/study/wordbooks/") + id(wordbookId), fields);
}

QCoro::Task<QJsonObject> toggleWordbookPin(qint64 wordbookId)
{
    return api().requestObject(PUT, QStringLiteral("/api/v1/study/wordbooks/%1/pin").arg(wordbookId));
}

QCoro::Task<QJsonValue> upsertWordbookWord(qint64 wordbookId, const QString &word, const JsonBody &fields)
{
    return api().request(PUT, wordPath(wordbookId, word), fields);
}

QCoro::Task<QJsonValue> deleteWordbookWord(qint64 wordbookId, const QString &word)
{
    return api().request(DELETE, wordPath(wordbookId, word));
}

QCoro::Task<QJsonObject> toggleWordStar(qint64 wordbookId, const QString &word)
{
    return api().requestObject(PUT, wordPath(wordbookId, word) + QStringLiteral("/star"));
}

QCoro::Task<QJsonObject> updateWordMastery(qint64 wordbookId, const QString &word, const QString &mastery)
{
    const QString path = wordPath(wordbookId, word) + QStringLiteral("/mastery");
    const std::optional<JsonBody> body = JsonBody{{QStringLiteral("mastery"), mastery}};
    const QJsonValue data = co_await api().request(PUT, path, body);
    // An answer that is not an object, null included, becomes an empty object instead of an error;
    // exceptions from the request still reach the caller.
    co_return data.isObject() ? data.toObject() : QJsonObject();
}

QCoro::Task<QJsonObject> listCatalog(std::optional<qint64> seriesId, std::optional<qint64> levelId,
                                     const QString &search, int offset)
{
    // Absent filters are left out entirely. Series 3, no level, an empty search and offset 20 give
    // "series_id=3&offset=20&limit=20".
    QStringList query;
    if (seriesId)
        query << QStringLiteral("series_id=") + id(*seriesId);
    if (levelId)
        query << QStringLiteral("level_id=") + id(*levelId);
    // Only an empty search is dropped; one made of spaces is still encoded and sent.
    if (!search.isEmpty())
        query << QStringLiteral("q=") + encodeQueryValue(search);
    query << QStringLiteral("offset=%1").arg(offset) << QStringLiteral("limit=20");
    return api().requestObject(GET, QStringLiteral("/api/v1/study/wordbook-catalog?") +
                                        query.join(QLatin1Char('&')));
}

QCoro::Task<QJsonArray> listCatalogCategories()
{
    return api().requestList(GET, QStringLiteral("/api/v1/study/wordbook-catalog/categories"));
}

} // namespace WordbookApi
