// The user's shelf, listening reports and progress, the leaderboards, the study summary and
// quiz attempts.

#include "demo_content.h"

#include <algorithm>

namespace {

using fixture::Call;
using fixture::HttpError;

// {"total_ms", "days": {"2025-03-01": ms}, "items": [progress records, newest first]}
// The data file may give "recent_days_ms" instead of dates: today's figure first, then
// yesterday's and so on, so the demo account has a fresh streak and boards whenever it runs.
QJsonValue &listening(fixture::State &state, qint64 userId)
{
    QJsonValue &document = state.userDocument(userId, QStringLiteral("study/listening.json"));
    // Anything but an object is replaced by an empty record, which gives a user without listening
    // data a zero total, no days and no items.
    if (!document.isObject())
        document = QJsonObject{{QStringLiteral("total_ms"), 0},
                               {QStringLiteral("days"), QJsonObject()},
                               {QStringLiteral("items"), QJsonArray()}};
    QJsonObject record = document.toObject();
    if (record.contains(QLatin1String("recent_days_ms"))) {
        // Days already stored are kept, but a relative figure that falls on the same date
        // overwrites the stored one.
        QJsonObject days = record.value(QLatin1String("days")).toObject();
        const QDate today = QDateTime::currentDateTimeUtc().date();
        // take() removes the key as it reads it, so the conversion happens once. If the key
        // stayed, the next call would write the old figures over time reported since, and on a
        // later day would move them to new dates.
        const QJsonArray recent = record.take(QLatin1String("recent_days_ms")).toArray();
        // Index 0 is today and each further index is one day earlier. With [600000, 300000] on
        // 2025-03-02, the result is 600000 under "2025-03-02" and 300000 under "2025-03-01".
        // total_ms is not touched.
        for (qsizetype i = 0; i < recent.size(); ++i)
            days.insert(today.addDays(-i).toString(Qt::ISODate), demo::integer(recent.at(i)));
        record.insert(QStringLiteral("days"), days);
        // record is a detached copy, so the converted days reach the state only through this
        // assignment.
        document = record;
    }
    return document;
}

// Gives a reference to the user's list of quiz attempts, turning any value that is not an array
// into an empty one. Callers edit a copy of the array and assign it back to keep a change.
QJsonValue &attempts(fixture::State &state, qint64 userId)
{
    QJsonValue &document = state.userDocument(userId, QStringLiteral("study/attempts.json"));
    if (!document.isArray())
        document = QJsonArray();
    return document;
}

// Adds up the last so many UTC calendar days with today included: 7 covers today and the six days
// before it. It is not a rolling window of hours, so a value of 1 starts again from nothing at UTC
// midnight.
qint64 listenedSince(const QJsonObject &record, int days)
{
    const QJsonObject perDay = record.value(QLatin1String("days")).toObject();
    const QDate today = QDateTime::currentDateTimeUtc().date();
    qint64 total = 0;
    for (int i = 0; i < days; ++i)
        total += demo::integer(perDay.value(today.addDays(-i).toString(Qt::ISODate)));
    return total;
}

// Counts back from today in UTC until the first day without a figure above zero. Today must count
// itself: with time yesterday and the day before but none yet today, the result is 0, and the
// first report of the day brings it to 3.
int streakDays(const QJsonObject &record)
{
    const QJsonObject perDay = record.value(QLatin1String("days")).toObject();
    QDate day = QDateTime::currentDateTimeUtc().date();
    int streak = 0;
    while (demo::integer(perDay.value(day.toString(Qt::ISODate))) > 0) {
        ++streak;
        day = day.addDays(-1);
    }
    return streak;
}

// Orders the shelf for reading only; the stored order is not changed. Paging applies just when the
// client sends "limit". Otherwise the whole shelf comes back in the same items, total and has_more
// shape with nothing left to fetch.
QJsonObject sortedShelfPage(Call &call, QJsonArray entries)
{
    entries = demo::pinnedFirst(entries);
    if (call.request.has_param("limit"))
        return call.page(entries);
    return QJsonObject{{QStringLiteral("items"), entries},
                       {QStringLiteral("total"), entries.size()},
                       {QStringLiteral("has_more"), false}};
}

// Rows of a board, best first, with the user's own row among them when they have one.
QJsonObject board(QJsonArray others, const QJsonObject &mine, const QString &name,
                  const std::function<bool(const QJsonObject &, const QJsonObject &)> &better)
{
    QJsonArray rows = others;
    // An empty object means the user has no result to show: no row is added and my_rank stays 0.
    if (!mine.isEmpty()) {
        QJsonObject row = mine;
        // The "me" mark lets the loop below find this row again once sorting has moved it.
        row.insert(QStringLiteral("me"), true);
        row.insert(QStringLiteral("name"), name);
        rows.append(row);
    }
    // Ranks can be given only after sorting, since they are simply positions counted from 1. If
    // the others have 900 and 500 and the user has 700, the user's row lands second and my_rank is
    // 2. Equal rows still get different ranks.
    rows = demo::sorted(rows, better);
    qint64 myRank = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QJsonObject row = rows.at(i).toObject();
        row.insert(QStringLiteral("rank"), i + 1);
        if (row.value(QLatin1String("me")).toBool())
            myRank = i + 1;
        // at() gives a copy of the row, so the row with its rank has to be put back.
        rows.replace(i, row);
    }
    return QJsonObject{{QStringLiteral("rows"), rows}, {QStringLiteral("my_rank"), myRank}};
}

// Falls back to the user number when the nickname is missing or empty.
QString displayName(const fixture::Account &account)
{
    const QString nickname = account.user.value(QLatin1String("nickname")).toString();
    return nickname.isEmpty() ? account.user.value(QLatin1String("user_no")).toString() : nickname;
}

// Registers the handlers of this area. The lambdas capture nothing: all they need comes through
// the Call, and each one asks for the signed-in user before it touches any data.
void install(fixture::Routes &routes)
{
    // ---- Shelf ---------------------------------------------------------------------------

    routes.get(R"(/api/v1/study/shelf)", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        demo::send(call, sortedShelfPage(call, demo::shelf(call.state, userId).toArray()));
    });

    routes.post(R"(/api/v1/study/shelf)", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        const QJsonObject body = call.body();
        // Only series can be added; any other ref_type is answered with 400 before the catalogue
        // is searched.
        if (body.value(QLatin1String("ref_type")).toString() != QLatin1String("series"))
            throw HttpError{400, QStringLiteral("暂不支持加入这种内容")};
        const auto series =
            demo::seriesRecord(call.state, demo::integer(body.value(QLatin1String("content_series_id"))));
        if (!series)
            throw HttpError{404, QStringLiteral("系列不存在")};
        // The id, title and cover are taken from the catalogue record and not from the request, so
        // a client cannot put its own text on the shelf.
        const QJsonObject entry = demo::addToShelf(
            call.state, userId,
            QJsonObject{{QStringLiteral("ref_type"), QStringLiteral("series")},
                        {QStringLiteral("content_series_id"), series->value(QLatin1String("id"))},
                        {QStringLiteral("title"), series->value(QLatin1String("name"))},
                        {QStringLiteral("cover_url"),
                         series->value(QLatin1String("cover")).toObject().value("url")}});
        demo::send(call, entry);
    });

    routes.del(R"(/api/v1/study/shelf/(\d+))", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        // Has to be a reference: the entry is removed from a copy of the array, and assigning that
        // copy back is what changes the shelf.
        QJsonValue &document = demo::shelf(call.state, userId);
        QJsonArray entries = document.toArray();
        const qsizetype at = demo::indexById(entries, call.pathId());
        if (at < 0)
            throw HttpError{404, QStringLiteral("书架上没有这本书")};
        entries.removeAt(at);
        document = entries;
        call.sendData(QJsonObject{{QStringLiteral("removed"), true}});
    });

    routes.put(R"(/api/v1/study/shelf/(\d+)/pin)", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        QJsonValue &document = demo::shelf(call.state, userId);
        QJsonArray entries = document.toArray();
        const qsizetype at = demo::indexById(entries, call.pathId());
        if (at < 0)
            throw HttpError{404, QStringLiteral("书架上没有这本书")};
        QJsonObject entry = entries.at(at).toObject();
        // The request carries no wanted state; each call flips the flag, so sending it twice
        // restores the first value. The entry keeps its stored place, and sortedShelfPage moves it
        // when the shelf is read.
        entry.insert(QStringLiteral("is_pinned"), !entry.value(QLatin1String("is_pinned")).toBool());
        entries.replace(at, entry);
        document = entries;
        demo::send(call, entry);
    });

    // ---- Listening -----------------------------------------------------------------------

    routes.post(R"(/api/v1/study/listen)", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        const QJsonObject report = call.body();
        const qint64 itemId = demo::integer(report.value(QLatin1String("content_item_id")));
        // The fallback of -1 makes a report without delta_ms fail the check below, while an
        // explicit 0 passes and updates the position without adding time.
        const qint64 delta = demo::integer(report.value(QLatin1String("delta_ms")), -1);
        if (itemId <= 0 || delta < 0)
            throw HttpError{400, QStringLiteral("播放记录不完整")};
        // A chapter counts for its book.
        const auto content = demo::contentItem(call.state, itemId);
        // An item that is not found, or has no parent, stands for itself, so bookId is always
        // usable. The book record may still be missing, in which case the title and cover below
        // become empty strings.
        const qint64 bookId =
            content ? demo::integer(content->value(QLatin1String("parent_item_id")), itemId) : itemId;
        const auto book = demo::catalogueItem(call.state, bookId);

        QJsonValue &document = listening(call.state, userId);
        QJsonObject record = document.toObject();
        record.insert(QStringLiteral("total_ms"),
                      demo::integer(record.value(QLatin1String("total_ms"))) + delta);
        QJsonObject days = record.value(QLatin1String("days")).toObject();
        // The key must have the same ISO form and the same UTC day that listenedSince and
        // streakDays look up, or the time would count in the total but not in streaks or boards.
        const QString today = demo::isoDate(QDateTime::currentDateTimeUtc());
        // Adds to what the day already holds: 60000 stored plus a report of 30000 gives 90000.
        days.insert(today, demo::integer(days.value(today)) + delta);
        record.insert(QStringLiteral("days"), days);

        const qint64 position = demo::integer(report.value(QLatin1String("position_ms")));
        const qint64 duration = demo::integer(report.value(QLatin1String("duration_ms")));
        // The record is filed under the book, but the track and position are those of the reported
        // item, so a book remembers where its last played chapter stopped. The percentage is a
        // whole number, rounded down and held to 0-100: 45000 of 120000 gives 37. A duration of 0
        // gives 0 and avoids a division by zero.
        QJsonObject progress{
            {QStringLiteral("content_item_id"), bookId},
            {QStringLiteral("media_track_id"), report.value(QLatin1String("media_track_id"))},
            {QStringLiteral("title"), book ? book->value(QLatin1String("title")) : QJsonValue(QString())},
            {QStringLiteral("cover_url"),
             book ? book->value(QLatin1String("cover_url")) : QJsonValue(QString())},
            {QStringLiteral("last_page_index"), demo::integer(report.value(QLatin1String("page_index")))},
            {QStringLiteral("last_position_ms"), position},
            {QStringLiteral("progress_percent"),
             duration > 0 ? std::clamp<qint64>(position * 100 / duration, 0, 100) : 0},
            {QStringLiteral("updated_at"), demo::isoNow()},
        };
        QJsonArray items = record.value(QLatin1String("items")).toArray();
        // Removing the book's old record before putting the new one in front keeps one record per
        // book and the newest first, the order that the progress route pages through.
        const qsizetype at = demo::indexById(items, bookId, QLatin1StringView("content_item_id"));
        if (at >= 0)
            items.removeAt(at);
        items.prepend(progress);
        record.insert(QStringLiteral("items"), items);
        // Totals, days and items were all changed in the copy and are stored together here.
        document = record;
        call.sendData(QJsonObject{{QStringLiteral("accepted"), true}});
    });

    routes.get(R"(/api/v1/study/progress)", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        const QJsonArray items =
            listening(call.state, userId).toObject().value(QLatin1String("items")).toArray();
        demo::send(call, call.page(items));
    });

    routes.get(R"(/api/v1/study/summary)", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        const QJsonObject record = listening(call.state, userId).toObject();
        // Favourites are kept as an object, so the number of its keys is the count.
        const qint64 favorites =
            call.state.userDocument(userId, QStringLiteral("content/favorites.json")).toObject().size();
        call.sendData(
            QJsonObject{{QStringLiteral("streak_days"), streakDays(record)},
                        {QStringLiteral("favorite_words"), favorites},
                        {QStringLiteral("total_listen_ms"), record.value(QLatin1String("total_ms"))}});
    });

    // ---- Leaderboards --------------------------------------------------------------------

    routes.get(R"(/api/v1/study/leaderboard)", [](Call &call) {
        const fixture::Account &user = call.requireUser();
        const QString period = call.query(QStringLiteral("period"), QStringLiteral("day"));
        // An unknown period would fall through to 1 day here, but the check that follows rejects
        // it before the value is used.
        const int days = period == QLatin1String("month") ? 30 : period == QLatin1String("week") ? 7 : 1;
        if (period != QLatin1String("day") && period != QLatin1String("week") &&
            period != QLatin1String("month"))
            throw HttpError{400, QStringLiteral("不支持的统计周期")};
        // The other learners' figures are per day; a longer period adds up more days.
        QJsonArray others;
        for (const QJsonValue &row : call.state.dataFile(QStringLiteral("study/leaderboard.json"))
                                         .toObject()
                                         .value(QLatin1String("listen"))
                                         .toArray()) {
            QJsonObject scaled = row.toObject();
            // Integer division makes the factor 1 for a day, 7 / 2 + 1 = 4 for a week and 30 / 2 +
            // 1 = 16 for a month. A daily 600000 thus shows as 2400000 on the weekly board. The
            // change is made on a copy of the row.
            scaled.insert(QStringLiteral("listen_ms"),
                          demo::integer(scaled.value(QLatin1String("listen_ms"))) *
                              (days == 1 ? 1 : days / 2 + 1));
            others.append(scaled);
        }
        const qint64 mine = listenedSince(listening(call.state, user.id()).toObject(), days);
        // A user with no time in the period passes an empty object, which keeps them off the
        // board; my_listen_ms is still sent as 0.
        const QJsonObject own =
            mine > 0 ? QJsonObject{{QStringLiteral("avatar_url"), user.user.value("avatar_url")},
                                   {QStringLiteral("listen_ms"), mine}}
                     : QJsonObject();
        QJsonObject answer =
            board(others, own, displayName(user), [](const QJsonObject &a, const QJsonObject &b) {
                return demo::integer(a.value(QLatin1String("listen_ms"))) >
                       demo::integer(b.value(QLatin1String("listen_ms")));
            });
        answer.insert(QStringLiteral("period"), period);
        answer.insert(QStringLiteral("my_listen_ms"), mine);
        demo::send(call, answer);
    });

    routes.get(R"(/api/v1/study/quiz-leaderboard)", [](Call &call) {
        const fixture::Account &user = call.requireUser();
        const QString kind = call.query(QStringLiteral("board"), QStringLiteral("quiz"));
        // The accepted names double as keys into leaderboard.json further down, so a new board
        // needs both an entry here and a list there.
        if (kind != QLatin1String("quiz") && kind != QLatin1String("match"))
            throw HttpError{400, QStringLiteral("不支持的排行榜")};
        // 0 stands for no particular book and switches off the filter in the loop.
        const qint64 itemId = call.queryInt(QStringLiteral("content_item_id"), 0);

        // The user's best attempt on this board (and book, when one is asked for).
        QJsonObject best;
        for (const QJsonValue &value : attempts(call.state, user.id()).toArray()) {
            const QJsonObject attempt = value.toObject();
            const QString mode = attempt.value(QLatin1String("mode")).toString();
            const bool matchMode = mode == QLatin1String("match");
            // Match attempts count only for the match board, the two choosing modes only for the
            // quiz board, and flashcard attempts for neither.
            if (matchMode != (kind == QLatin1String("match")) || mode == QLatin1String("flashcard"))
                continue;
            if (itemId > 0 && demo::integer(attempt.value(QLatin1String("content_item_id"))) != itemId)
                continue;
            const qint64 score = demo::integer(attempt.value(QLatin1String("score")));
            // The isEmpty() test lets a first attempt with a score of 0 still become the best,
            // which a plain comparison would not do.
            if (best.isEmpty() || score > demo::integer(best.value(QLatin1String("score"))))
                best = QJsonObject{
                    {QStringLiteral("score"), score},
                    {QStringLiteral("duration_ms"), attempt.value(QLatin1String("duration_ms"))},
                    {QStringLiteral("total_questions"), attempt.value(QLatin1String("total_questions"))},
                    {QStringLiteral("avatar_url"), user.user.value("avatar_url")}};
        }
        const QJsonArray others =
            call.state.dataFile(QStringLiteral("study/leaderboard.json")).toObject().value(kind).toArray();
        QJsonObject answer =
            board(others, best, displayName(user), [](const QJsonObject &a, const QJsonObject &b) {
                // The higher score wins, and equal scores are split by the shorter time: 90 in
                // 40000 ms stands above 90 in 55000 ms.
                const qint64 sa = demo::integer(a.value(QLatin1String("score")));
                const qint64 sb = demo::integer(b.value(QLatin1String("score")));
                if (sa != sb)
                    return sa > sb;
                return demo::integer(a.value(QLatin1String("duration_ms"))) <
                       demo::integer(b.value(QLatin1String("duration_ms")));
            });
        answer.insert(QStringLiteral("board"), kind);
        answer.insert(QStringLiteral("my_score"), best.value(QLatin1String("score")).toDouble());
        answer.insert(QStringLiteral("my_duration_ms"), best.value(QLatin1String("duration_ms")).toDouble());
        answer.insert(QStringLiteral("my_total_questions"),
                      best.value(QLatin1String("total_questions")).toDouble());
        demo::send(call, answer);
    });

    routes.post(R"(/api/v1/study/quiz-attempts)", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        // The body itself becomes the stored record, so further fields sent by the client are kept
        // along with those added below.
        QJsonObject attempt = call.body();
        // The leaderboard route sorts attempts by these same strings. A mode added here counts for
        // the quiz board unless that route is told otherwise.
        static const QStringList modes{"flashcard", "match", "en_cn_choose", "cn_en_choose"};
        if (!modes.contains(attempt.value(QLatin1String("mode")).toString()))
            throw HttpError{400, QStringLiteral("不支持的练习方式")};
        const qint64 total = demo::integer(attempt.value(QLatin1String("total_questions")));
        const qint64 correct = demo::integer(attempt.value(QLatin1String("correct_count")));
        // A score sent by the client is kept. Otherwise it is the share of correct answers rounded
        // down, such as 7 of 9 giving 77, or 0 when there were no questions.
        if (!attempt.contains(QLatin1String("score")))
            attempt.insert(QStringLiteral("score"), total > 0 ? correct * 100 / total : 0);
        // The wordbook tells which book an attempt belongs to (for the book's own board).
        const qint64 wordbookId = demo::integer(attempt.value(QLatin1String("wordbook_id")));
        const QJsonArray books =
            call.state.userDocument(userId, QStringLiteral("study/wordbooks.json")).toArray();
        const qsizetype at = demo::indexById(books, wordbookId);
        // When no wordbook matches, the attempt is stored without this link being set, and nothing
        // is reported as an error.
        if (at >= 0)
            attempt.insert(QStringLiteral("content_item_id"),
                           books.at(at).toObject().value(QLatin1String("source_content_item_id")));
        // Set after the body has been read, so an id or created_at sent by the client is
        // overwritten.
        attempt.insert(QStringLiteral("id"), call.state.nextId(QStringLiteral("attempt")));
        attempt.insert(QStringLiteral("created_at"), demo::isoNow());
        QJsonValue &document = attempts(call.state, userId);
        QJsonArray all = document.toArray();
        all.append(attempt);
        document = all;
        call.sendData(attempt);
    });
}

// Constructing this object during static initialisation is what hands install over under the name
// "study"; install is not called directly here.
const fixture::RouteArea area("study", install);

} // namespace
