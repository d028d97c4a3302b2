/*
 * Declares the study calls as Tasks whose JSON result is obtained with co_await. Object and array
 * results have a fixed outer shape, while a QJsonValue result leaves the caller to check what came
 * back.
 */
#pragma once

#include "services/json_body.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// The shelf, progress, listening reports, leaderboards and book imports.
// Every call goes through the one authenticated request of the API client.
namespace StudyApi {

QCoro::Task<QJsonObject> listShelfPage(int offset = 0);
QCoro::Task<QJsonArray> listShelf();
QCoro::Task<QJsonObject> addToShelf(qint64 seriesId);
QCoro::Task<QJsonValue> removeFromShelf(qint64 shelfEntryId);
// Takes no target state, so the caller cannot ask for pinned or unpinned explicitly.
QCoro::Task<QJsonObject> toggleShelfPin(qint64 shelfEntryId);
QCoro::Task<QJsonArray> listProgress(int limit);
// Yields no value; completing without an exception is the only sign of success.
QCoro::Task<> reportListen(const JsonBody &report);
QCoro::Task<QJsonObject> leaderboard(const QString &period);
// With both defaults, asks for the "quiz" board without restricting it to a content item.
QCoro::Task<QJsonObject> quizLeaderboard(const QString &board = QStringLiteral("quiz"),
                                         std::optional<qint64> contentItemId = std::nullopt);
QCoro::Task<QJsonObject> studySummary();
QCoro::Task<QJsonObject> recordQuizAttempt(const JsonBody &attempt);
QCoro::Task<QJsonObject> listBookImportTasks();
QCoro::Task<QJsonObject> submitBookImport(qint64 contentItemId, const QString &shareLink);
QCoro::Task<QJsonObject> resolveBookImport(const QString &shareLink);
QCoro::Task<QJsonValue> retryBookImportTask(qint64 taskId);
QCoro::Task<QJsonValue> dismissBookImportTask(qint64 taskId);

} // namespace StudyApi
