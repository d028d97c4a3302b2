#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// The home feed and news entries.
// Every call goes through the one authenticated request of the API client.
namespace NewsApi {

QCoro::Task<QJsonObject> homeFeed();
QCoro::Task<QJsonObject> newsDetail(qint64 newsId);
QCoro::Task<QJsonObject> likeNews(qint64 newsId, bool on);
QCoro::Task<QJsonObject> favoriteNews(qint64 newsId, bool on);
QCoro::Task<QJsonObject> shareNews(qint64 newsId);
QCoro::Task<QJsonObject> completeNewsCTA(qint64 newsId);

} // namespace NewsApi
