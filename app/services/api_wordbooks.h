/*
 * Declares the wordbook calls as Tasks to be awaited for their JSON. A word is addressed by its
 * wordbook's id together with its own text, passed unencoded because the path builder encodes it.
 */
#pragma once

#include "services/json_body.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// Wordbooks, their words and the wordbook catalogue.
// Every call goes through the one authenticated request of the API client.
namespace WordbookApi {

QCoro::Task<QJsonArray> listWordbooks();
QCoro::Task<QJsonObject> createWordbook(const JsonBody &fields);
QCoro::Task<QJsonObject> getWordbook(qint64 wordbookId);
// Returns the raw JSON value, so check its type before reading fields from it.
QCoro::Task<QJsonValue> updateWordbook(qint64 wordbookId, const JsonBody &fields);
QCoro::Task<QJsonObject> toggleWordbookPin(qint64 wordbookId);
QCoro::Task<QJsonValue> upsertWordbookWord(qint64 wordbookId, const QString &word, const JsonBody &fields);
QCoro::Task<QJsonValue> deleteWordbookWord(qint64 wordbookId, const QString &word);
QCoro::Task<QJsonObject> toggleWordStar(qint64 wordbookId, const QString &word);
// The result may be an empty object even when the request succeeded.
QCoro::Task<QJsonObject> updateWordMastery(qint64 wordbookId, const QString &word, const QString &mastery);
// std::nullopt leaves a filter out, as does an empty search; the offset is always sent.
QCoro::Task<QJsonObject> listCatalog(std::optional<qint64> seriesId, std::optional<qint64> levelId,
                                     const QString &search, int offset);
QCoro::Task<QJsonArray> listCatalogCategories();

} // namespace WordbookApi
