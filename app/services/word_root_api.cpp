/*
 * Turns each word-root action into one HTTP request through the shared API client. Two small
 * helpers build the addresses under one base path, the verb and the last path segment say what is
 * to happen, and the client's task goes straight back to the caller. Nothing is cached, retried or
 * caught here.
 */
#include "services/word_root_api.h"

#include "services/api.h"
#include "services/api_calls.h"

using namespace apicall;

namespace {

const QString kRoots = QStringLiteral("/api/v1/word-roots");

QString rootPath(qint64 rootNo)
{
    return kRoots + QLatin1Char('/') + id(rootNo);
}

// Entries hang off the base path under their own segment, not beneath their root, so an entry id
// is enough without the root's number.
QString entryPath(qint64 entryId)
{
    return kRoots + QStringLiteral("/entries/") + id(entryId);
}

} // namespace

namespace WordRootApi {

QCoro::Task<QJsonObject> wordRoots()
{
    return api().requestObject(GET, kRoots);
}

QCoro::Task<QJsonObject> wordRoot(qint64 rootNo)
{
    return api().requestObject(GET, rootPath(rootNo));
}

QCoro::Task<QJsonValue> visitWordRoot(qint64 rootNo)
{
    return api().request(POST, rootPath(rootNo) + QStringLiteral("/visit"));
}

QCoro::Task<QJsonValue> setWordRootSaved(qint64 rootNo, bool saved)
{
    return api().request(saved ? PUT : DELETE, rootPath(rootNo) + QStringLiteral("/save"));
}

QCoro::Task<QJsonValue> setWordRootEntrySaved(qint64 entryId, bool saved)
{
    return api().request(saved ? PUT : DELETE, entryPath(entryId) + QStringLiteral("/save"));
}

QCoro::Task<QJsonValue> setWordRootEntryState(qint64 entryId, const QString &state)
{
    return api().request(PUT, entryPath(entryId) + QStringLiteral("/state"),
                         JsonBody{{QStringLiteral("state"), state}});
}

QCoro::Task<QJsonObject> checkWordRootExercise(qint64 exerciseId, std::optional<QString> answerText,
                                               std::optional<qint64> pickedIndex)
{
    // Presence is tested, not value: option 0 and an empty answer text are both sent, while an
    // absent one leaves its key out of the body.
    JsonBody body;
    if (pickedIndex)
        body.insert(QStringLiteral("picked_index"), *pickedIndex);
    if (answerText)
        body.insert(QStringLiteral("answer_text"), *answerText);
    return api().requestObject(
        POST, kRoots + QStringLiteral("/exercises/") + id(exerciseId) + QStringLiteral("/check"), body);
}

QCoro::Task<QJsonValue> resetWordRootAnswers(qint64 rootNo, const QString &type)
{
    // The type travels in the query, encoded so that a character such as "&" in it cannot start
    // another parameter.
    return api().request(DELETE,
                         rootPath(rootNo) + QStringLiteral("/answers?type=") + encodeQueryValue(type));
}

} // namespace WordRootApi
