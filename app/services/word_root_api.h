#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// The word-roots section's calls, all through the API client's one request path.
namespace WordRootApi {

QCoro::Task<QJsonObject> wordRoots();
QCoro::Task<QJsonObject> wordRoot(qint64 rootNo);
QCoro::Task<QJsonValue> visitWordRoot(qint64 rootNo);
// PUT to save, DELETE to unsave.
QCoro::Task<QJsonValue> setWordRootSaved(qint64 rootNo, bool saved);
QCoro::Task<QJsonValue> setWordRootEntrySaved(qint64 entryId, bool saved);
// `state` is "mastered" or "review".
QCoro::Task<QJsonValue> setWordRootEntryState(qint64 entryId, const QString &state);
// Exactly one of the written answer and the picked option is sent.
QCoro::Task<QJsonObject> checkWordRootExercise(qint64 exerciseId, std::optional<QString> answerText,
                                               std::optional<qint64> pickedIndex);
QCoro::Task<QJsonValue> resetWordRootAnswers(qint64 rootNo, const QString &type);

} // namespace WordRootApi
