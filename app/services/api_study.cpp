/*
 * Turns each study operation into an HTTP method, a path under /api/v1/study and, where needed, a
 * JSON body, and passes them to the shared client. Apart from reportListen, the functions are not
 * coroutines: they build the request and hand back the client's own Task. Nothing is stored here,
 * but a listening report that goes through is also counted on the client.
 */
#include "services/api_study.h"

#include "services/api.h"
#include "services/api_calls.h"

using namespace apicall;

namespace StudyApi {

QCoro::Task<QJsonObject> listShelfPage(int offset)
{
    // The page size is fixed at 20, so successive pages start at offsets 0, 20, 40.
    return api().requestObject(GET, QStringLiteral("/api/v1/study/shelf?limit=20&offset=%1").arg(offset));
}

// Sends neither limit nor offset to the path listShelfPage uses, and takes the answer as an array
// rather than an object.
QCoro::Task<QJsonArray> listShelf()
{
    return api().requestList(GET, QStringLiteral("/api/v1/study/shelf"));
}

QCoro::Task<QJsonObject> addToShelf(qint64 seriesId)
{
    // The reference type is fixed, so this call can add nothing but a series.
    return api().requestObject(POST, QStringLiteral("/api/v1/study/shelf"),
                               JsonBody{{QStringLiteral("ref_type"), QStringLiteral("series")},
                                        {QStringLiteral("content_series_id"), seriesId}});
}

QCoro::Task<QJsonValue> removeFromShelf(qint64 shelfEntryId)
{
    return api().request(DELETE, QStringLiteral("/api/v1/study/shelf/") + id(shelfEntryId));
}

QCoro::Task<QJsonObject> toggleShelfPin(qint64 shelfEntryId)
{
    return api().requestObject(PUT, QStringLiteral("/api/v1/study/shelf/%1/pin").arg(shelfEntryId));
}

QCoro::Task<QJsonArray> listProgress(int limit)
{
    return api().requestList(GET, QStringLiteral("/api/v1/study/progress?limit=%1").arg(limit));
}

QCoro::Task<> reportListen(const JsonBody &report)
{
    const QString path = QStringLiteral("/api/v1/study/listen");
    // Copies the report before the first suspension, so the request does not depend on the
    // caller's object staying alive.
    const std::optional<JsonBody> body = report;
    co_await api().request(POST, path, body);
    // Reached only when the awaited request did not throw, so a failed report is not counted.
    api().countAcceptedListen();
}

QCoro::Task<QJsonObject> leaderboard(const QString &period)
{
    return api().requestObject(GET, QStringLiteral("/api/v1/study/leaderboard?period=") +
                                        encodeQueryValue(period));
}

QCoro::Task<QJsonObject> quizLeaderboard(const QString &board, std::optional<qint64> contentItemId)
{
    QString path = QStringLiteral("/api/v1/study/quiz-leaderboard?board=") + encodeQueryValue(board);
    // Tests for presence, not for a nonzero value: board "quiz" with item 7 gives
    // "board=quiz&content_item_id=7", and an id of 0 would still be sent.
    if (contentItemId)
        path += QStringLiteral("&content_item_id=") + id(*contentItemId);
    return api().requestObject(GET, path);
}

QCoro::Task<QJsonObject> studySummary()
{
    return api().requestObject(GET, QStringLiteral("/api/v1/study/summary"));
}

QCoro::Task<QJsonObject> recordQuizAttempt(const JsonBody &attempt)
{
    return api().requestObject(POST, QStringLiteral("/api/v1/study/quiz-attempts"), attempt);
}

QCoro::Task<QJsonObject> listBookImportTasks()
{
    return api().requestObject(GET, QStringLiteral("/api/v1/study/book-imports/tasks"));
}

QCoro::Task<QJsonObject> submitBookImport(qint64 contentItemId, const QString &shareLink)
{
    // file_ids is always present as an empty array; callers cannot choose files through this
    // function.
    return api().requestObject(POST, QStringLiteral("/api/v1/study/book-imports/tasks"),
                               JsonBody{{QStringLiteral("share_url"), shareLink},
                                        {QStringLiteral("content_item_id"), contentItemId},
                                        {QStringLiteral("file_ids"), QJsonArray()}});
}

QCoro::Task<QJsonObject> resolveBookImport(const QString &shareLink)
{
    return api().requestObject(POST, QStringLiteral("/api/v1/study/book-imports/resolve"),
                               JsonBody{{QStringLiteral("share_url"), shareLink}});
}

QCoro::Task<QJsonValue> retryBookImportTask(qint64 taskId)
{
    return api().request(POST, QStringLiteral("/api/v1/study/book-imports/tasks/%1/retry").arg(taskId));
}

QCoro::Task<QJsonValue> dismissBookImportTask(qint64 taskId)
{
    return api().request(DELETE, QStringLiteral("/api/v1/study/book-imports/tasks/") + id(taskId));
}

} // namespace StudyApi
