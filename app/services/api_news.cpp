/*
 * Maps the home feed and the actions on a news entry to authenticated calls of the shared client,
 * each answered as an object. The home feed is under v2 of the server's paths, the entries under
 * v1.
 */
#include "services/api_news.h"

#include "services/api.h"
#include "services/api_calls.h"

using namespace apicall;

namespace NewsApi {

QCoro::Task<QJsonObject> homeFeed()
{
    return api().requestObject(GET, QStringLiteral("/api/v2/content/home"));
}

QCoro::Task<QJsonObject> newsDetail(qint64 newsId)
{
    return api().requestObject(GET, QStringLiteral("/api/v1/content/news/") + id(newsId));
}

QCoro::Task<QJsonObject> likeNews(qint64 newsId, bool on)
{
    // Switching on and off share one path and differ only in the method, PUT or DELETE; neither
    // sends a body.
    return api().requestObject(on ? PUT : DELETE, QStringLiteral("/api/v1/content/news/%1/like").arg(newsId));
}

QCoro::Task<QJsonObject> favoriteNews(qint64 newsId, bool on)
{
    return api().requestObject(on ? PUT : DELETE,
                               QStringLiteral("/api/v1/content/news/%1/favorite").arg(newsId));
}

QCoro::Task<QJsonObject> shareNews(qint64 newsId)
{
    return api().requestObject(POST, QStringLiteral("/api/v1/content/news/%1/share").arg(newsId));
}

QCoro::Task<QJsonObject> completeNewsCTA(qint64 newsId)
{
    return api().requestObject(POST, QStringLiteral("/api/v1/content/news/%1/cta").arg(newsId));
}

} // namespace NewsApi
