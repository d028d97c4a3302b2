/*
 * Builds poetry requests in two steps: the path helpers put a slug or a session id under the
 * common base, then withQuery adds the optional filters and the paging. The finished path goes to
 * the shared client, which checks that the answer is an object or a list. Paged calls take the
 * offset from the caller and ask for a fixed page size, and no position, quiz or game state is
 * kept between calls. The caller therefore passes the session id again for each step of a quiz or
 * a feihualing game.
 */
#include "services/api_poetry.h"

#include "services/api.h"
#include "services/api_calls.h"

#include <QStringList>

#include <initializer_list>
#include <utility>

using namespace apicall;

namespace {

// Ends with a slash, so the heads joined to it must not begin with one.
const QString kBase = QStringLiteral("/api/v1/poetry/");
const QString kPageLimit = QStringLiteral("20");

// A path under the poetry base: fixed parts as written, slugs as one encoded segment each.
QString slugPath(const QString &head, const QString &slug, const QString &tail = {})
{
    // The head brings its own trailing slash and the tail its leading one, since none is added
    // here. Head "poems/", slug "a/b" and tail "/related" give
    // "/api/v1/poetry/poems/a%2Fb/related".
    return kBase + head + encodePathSegment(slug) + tail;
}

// The counterpart of slugPath for numeric ids, which need no encoding. Without a tail the path
// ends at the id, as in "quiz/sessions/42".
QString sessionPath(const QString &head, qint64 sessionId, const QString &tail = {})
{
    return kBase + head + id(sessionId) + tail;
}

// Appends the pairs in the order given; a pair whose value is absent or empty is left out, and
// without any pair there is no "?" either.
QString withQuery(const QString &path, std::initializer_list<std::pair<const char *, QString>> pairs)
{
    QStringList parts;
    for (const auto &[key, value] : pairs) {
        // Drops null and empty strings alike, but not "0", so a first page still sends its offset:
        // an empty q, offset 0 and limit 20 give "?offset=0&limit=20".
        if (value.isEmpty())
            continue;
        parts << encodeQueryValue(QString::fromLatin1(key)) + QLatin1Char('=') + encodeQueryValue(value);
    }
    // The "?" is added without looking for an earlier one, so the path passed in must not have a
    // query yet.
    return parts.isEmpty() ? path : path + QLatin1Char('?') + parts.join(QLatin1Char('&'));
}

QString number(qint64 value)
{
    return QString::number(value);
}

} // namespace

namespace PoetryApi {

QCoro::Task<QJsonObject> poetryHome()
{
    return api().requestObject(GET, kBase + QStringLiteral("home"));
}

QCoro::Task<QJsonObject> completePoetryDaily()
{
    return api().requestObject(POST, kBase + QStringLiteral("me/daily"));
}

QCoro::Task<QJsonObject> poem(const QString &slug)
{
    return api().requestObject(GET, slugPath(QStringLiteral("poems/"), slug));
}

QCoro::Task<QJsonArray> relatedPoems(const QString &slug)
{
    const QString path = slugPath(QStringLiteral("poems/"), slug, QStringLiteral("/related"));
    return api().requestList(GET, withQuery(path, {{"limit", QStringLiteral("6")}}));
}

QCoro::Task<QJsonObject> setPoemFavorite(const QString &slug, bool on)
{
    // The flag picks only the method; the path is the same for setting and clearing.
    // setPoemMemorize works the same way.
    return api().requestObject(on ? PUT : DELETE,
                               slugPath(QStringLiteral("poems/"), slug, QStringLiteral("/favorite")));
}

QCoro::Task<QJsonObject> setPoemMemorize(const QString &slug, bool on)
{
    return api().requestObject(on ? PUT : DELETE,
                               slugPath(QStringLiteral("poems/"), slug, QStringLiteral("/memorize")));
}

QCoro::Task<QJsonObject> masterPoem(const QString &slug)
{
    // Sends PUT only, so unlike the two setters above it offers no way to take the state back.
    return api().requestObject(PUT, slugPath(QStringLiteral("poems/"), slug, QStringLiteral("/master")));
}

QCoro::Task<QJsonObject> poetryAuthors(int offset)
{
    return api().requestObject(GET, withQuery(kBase + QStringLiteral("authors"),
                                              {{"offset", number(offset)}, {"limit", kPageLimit}}));
}

QCoro::Task<QJsonObject> poetryAuthor(const QString &slug)
{
    return api().requestObject(GET, slugPath(QStringLiteral("authors/"), slug));
}

QCoro::Task<QJsonObject> poetryAuthorPoems(const QString &slug, const QString &q, int offset)
{
    // The slug is encoded as a path segment here, while q is encoded as a query value inside
    // withQuery; an empty q lists without that filter.
    const QString path = slugPath(QStringLiteral("authors/"), slug, QStringLiteral("/poems"));
    return api().requestObject(
        GET, withQuery(path, {{"q", q}, {"offset", number(offset)}, {"limit", kPageLimit}}));
}

QCoro::Task<QJsonArray> poetryCategories()
{
    return api().requestList(GET, kBase + QStringLiteral("categories"));
}

QCoro::Task<QJsonObject> poetryCategoryPoems(const QString &slug, int offset)
{
    const QString path = slugPath(QStringLiteral("categories/"), slug, QStringLiteral("/poems"));
    return api().requestObject(GET, withQuery(path, {{"offset", number(offset)}, {"limit", kPageLimit}}));
}

QCoro::Task<QJsonObject> poetryTags(const QString &keyword, int offset)
{
    // Trimming comes before the empty check in withQuery, so a keyword made only of spaces is left
    // out like an empty one, and " moon " is sent as "moon".
    return api().requestObject(
        GET, withQuery(kBase + QStringLiteral("tags"),
                       {{"offset", number(offset)}, {"limit", kPageLimit}, {"keyword", keyword.trimmed()}}));
}

QCoro::Task<QJsonObject> poetryTag(const QString &slug)
{
    return api().requestObject(GET, slugPath(QStringLiteral("tags/"), slug));
}

QCoro::Task<QJsonObject> poetryTagPoems(const QString &slug, int offset)
{
    const QString path = slugPath(QStringLiteral("tags/"), slug, QStringLiteral("/poems"));
    return api().requestObject(GET, withQuery(path, {{"offset", number(offset)}, {"limit", kPageLimit}}));
}

QCoro::Task<QJsonObject> searchPoetry(const QString &q, bool exactTitleFirst, const QString &type, int offset)
{
    // Here q is passed on untrimmed, unlike the keyword of poetryTags. The title flag is sent as
    // "1" or not at all: false becomes an empty string, which withQuery drops, so the server never
    // sees a "0".
    return api().requestObject(
        GET, withQuery(kBase + QStringLiteral("search"),
                       {{"q", q},
                        {"type", type},
                        {"offset", number(offset)},
                        {"limit", kPageLimit},
                        {"exact_title_first", exactTitleFirst ? QStringLiteral("1") : QString()}}));
}

QCoro::Task<QJsonArray> poetrySearchHistory()
{
    return api().requestList(GET, kBase + QStringLiteral("search/history"));
}

QCoro::Task<> clearPoetrySearchHistory()
{
    // Built before the co_await because GCC cannot build a QStringLiteral inside such an
    // expression.
    const QString path = kBase + QStringLiteral("search/history");
    // Awaited rather than returned, because the client's task carries a JSON value and this one
    // carries none. The value is discarded, but a failure still reaches the caller.
    co_await api().request(DELETE, path);
}

QCoro::Task<QJsonArray> poetryTrending()
{
    return api().requestList(GET, kBase + QStringLiteral("search/trending"));
}

QCoro::Task<QJsonObject> poetryOverview()
{
    return api().requestObject(GET, kBase + QStringLiteral("me/overview"));
}

QCoro::Task<QJsonObject> myPoems(const QString &status, int offset)
{
    return api().requestObject(
        GET, withQuery(kBase + QStringLiteral("me/poems"),
                       {{"status", status}, {"offset", number(offset)}, {"limit", kPageLimit}}));
}

QCoro::Task<QJsonArray> quizTypes()
{
    return api().requestList(GET, kBase + QStringLiteral("quiz/types"));
}

QCoro::Task<QJsonObject> startQuiz(const QString &mode)
{
    return api().requestObject(POST, kBase + QStringLiteral("quiz/sessions"),
                               JsonBody{{QStringLiteral("mode"), mode}});
}

QCoro::Task<QJsonObject> quizSession(qint64 sessionId)
{
    return api().requestObject(GET, sessionPath(QStringLiteral("quiz/sessions/"), sessionId));
}

QCoro::Task<QJsonObject> answerQuiz(qint64 sessionId, qint64 seq, const QString &picked)
{
    // The sequence number travels as a JSON number and the picked answer as text, in this member
    // order.
    return api().requestObject(
        POST, sessionPath(QStringLiteral("quiz/sessions/"), sessionId, QStringLiteral("/answers")),
        JsonBody{{QStringLiteral("seq"), seq}, {QStringLiteral("picked"), picked}});
}

QCoro::Task<QJsonObject> finishQuiz(qint64 sessionId, qint64 elapsedMs)
{
    return api().requestObject(
        POST, sessionPath(QStringLiteral("quiz/sessions/"), sessionId, QStringLiteral("/finish")),
        JsonBody{{QStringLiteral("elapsed_ms"), elapsedMs}});
}

QCoro::Task<QJsonObject> quizRecords(int offset)
{
    return api().requestObject(GET, withQuery(kBase + QStringLiteral("quiz/records"),
                                              {{"offset", number(offset)}, {"limit", kPageLimit}}));
}

QCoro::Task<QJsonObject> startFeihualing(const std::optional<QString> &keyword)
{
    JsonBody body;
    // An absent keyword sends an empty object. A keyword that is present but empty is sent as it
    // is, unlike query values, which withQuery drops when empty.
    if (keyword)
        body.insert(QStringLiteral("keyword"), *keyword);
    return api().requestObject(POST, kBase + QStringLiteral("feihualing/sessions"), body);
}

QCoro::Task<QJsonObject> submitFeihualing(qint64 sessionId, const QString &text)
{
    return api().requestObject(
        POST, sessionPath(QStringLiteral("feihualing/sessions/"), sessionId, QStringLiteral("/submit")),
        JsonBody{{QStringLiteral("text"), text}});
}

QCoro::Task<QJsonObject> finishFeihualing(qint64 sessionId)
{
    // No body goes with this call, whereas finishQuiz reports the elapsed milliseconds.
    return api().requestObject(
        POST, sessionPath(QStringLiteral("feihualing/sessions/"), sessionId, QStringLiteral("/finish")));
}

QCoro::Task<QJsonObject> weeklyRank(const QString &week)
{
    // An empty week leaves no pair, so the path goes out without any "?".
    return api().requestObject(GET, withQuery(kBase + QStringLiteral("rank/weekly"), {{"week", week}}));
}

} // namespace PoetryApi
