#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// Books, series, the dictionary and words.
// Every call goes through the one authenticated request of the API client.
namespace ContentApi {

QCoro::Task<QJsonArray> listItems();
QCoro::Task<QJsonObject> itemDetail(qint64 itemId);
QCoro::Task<QJsonObject> seriesDetail(qint64 seriesId);
QCoro::Task<QJsonObject> seriesItems(qint64 seriesId, qint64 levelId, int offset);
QCoro::Task<QJsonObject> lookupDictionaryWord(const QString &word);
QCoro::Task<QJsonValue> favoriteWord(qint64 wordId, const std::optional<QString> &note = std::nullopt);
QCoro::Task<QJsonValue> unfavoriteWord(qint64 wordId);
QCoro::Task<QJsonObject> pronunciationConfig();

} // namespace ContentApi
