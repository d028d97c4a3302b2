/*
 * Turns leaderboard answers into the texts, colours and row values a page draws, and keeps the
 * state that decides which answer counts. rowView and myCard are the two main builders; they work
 * from the board, the JSON and the user record alone and share the number reader and duration
 * formats. fetchBoard picks the server call for a board. A load goes through beginLoad, then
 * fetchBoard with the board and period it returned, then finish with the same number.
 */
#include "pages/rank/rank_logic.h"

#include "services/api_study.h"
#include "services/format.h"
#include "services/json.h"

#include <QJsonArray>

#include <cmath>

namespace rank {

namespace {

const QString day = QStringLiteral("day");
const QString week = QStringLiteral("week");
const QString month = QStringLiteral("month");

qint64 number(const QJsonObject &record, const char *key)
{
    return json::integer(record, QLatin1StringView(key));
}

qint64 rowPlace(const QJsonObject &row)
{
    return number(row, "rank");
}

// The time decides first: 10 questions in 65000 ms give "10 题 · 用时 01:05", 10 questions without a
// time give "10 题", and with neither the plain name of the test is shown.
QString quizCaption(qint64 questions, qint64 ms)
{
    if (ms >= 1)
        return QStringLiteral("%1 题 · 用时 %2").arg(QString::number(questions), fmtClock(ms));
    if (questions >= 1)
        return QString::number(questions) + QStringLiteral(" 题");
    return QStringLiteral("单词检测");
}

QString valueLine(RankBoard board, const QJsonObject &answer, qint64 myRank)
{
    // The listening total is shown with or without a rank, so this case comes before the rank
    // check; the other boards have a best result to show only when ranked.
    if (board == RankBoard::Listen)
        return QStringLiteral("累计播放 ") + fmtDuration(number(answer, "my_listen_ms") / 60000);
    if (myRank < 1)
        return board == RankBoard::Quiz ? QStringLiteral("最近 7 天还没有检测记录")
                                        : QStringLiteral("最近 7 天还没有配对记录");
    const qint64 score = number(answer, "my_score");
    const qint64 questions = number(answer, "my_total_questions");
    const qint64 ms = number(answer, "my_duration_ms");
    QString line = QStringLiteral("最好成绩 ") + QString::number(score) + QStringLiteral(" 分");
    if (board == RankBoard::Match)
        return line + QStringLiteral(" · ") + matchCaption(questions, ms);
    if (questions >= 1)
        line += QStringLiteral(" · ") + QString::number(questions) + QStringLiteral(" 题");
    if (ms >= 1)
        line += QStringLiteral(" · ") + fmtClock(ms);
    return line;
}

QString tip(RankBoard board, const QJsonObject &answer, qint64 myRank)
{
    // The order of the checks matters: after first place and "no rank" are handled, the rank is 2
    // or more, and the comparison with the leader below makes sense.
    if (myRank == 1)
        return QStringLiteral("你是第 1 名，继续保持！");
    if (myRank < 1) {
        switch (board) {
        case RankBoard::Listen:
            return QStringLiteral("今天听一会儿就能上榜哦！");
        case RankBoard::Quiz:
            return QStringLiteral("做一次单词检测就能上榜哦！");
        case RankBoard::Match:
            return QStringLiteral("玩一轮单词配对就能上榜哦！");
        }
    }
    // The first row is taken as the leader. QJsonArray::at gives an undefined value on an empty
    // array, which becomes an empty object here, so an answer without rows does not fail.
    const QJsonObject first = json::arr(answer, QLatin1StringView("rows")).at(0).toObject();
    if (board == RankBoard::Listen) {
        const qint64 behind = json::minus(number(first, "listen_ms"), number(answer, "my_listen_ms"));
        // Rounded up, so that a part of a minute counts as a whole one: 61000 ms behind gives 2
        // minutes.
        const auto minutes = qint64(std::ceil(double(behind) / 60000.0));
        return QStringLiteral("再听 %1 分钟就能超过第 1 名，坚持一下！").arg(minutes);
    }
    const qint64 gap = json::minus(number(first, "score"), number(answer, "my_score"));
    return board == RankBoard::Quiz
               ? QStringLiteral("再提高 %1 分就能追平第 1 名，同分时用时更短的排前面。").arg(gap)
               : QStringLiteral("再提高 %1 分就能追平第 1 名，同分时每组用时更短的排前面。").arg(gap);
}

} // namespace

// The page uses positions in this list both to label the period tabs and to find the period of a
// clicked tab, so the order here is the order on screen.
QStringList periods()
{
    return {day, week, month};
}

QString scopeLabel(RankBoard board, const QString &period)
{
    if (board != RankBoard::Listen)
        return QStringLiteral("近 7 天");
    if (period == week)
        return QStringLiteral("本周");
    if (period == month)
        return QStringLiteral("本月");
    // "day" ends here, and so does a period that is none of the three.
    return QStringLiteral("今日");
}

QString ruleText(RankBoard board)
{
    switch (board) {
    case RankBoard::Listen:
        return QStringLiteral(" · 按累计播放时长排名");
    case RankBoard::Quiz:
        return QStringLiteral(" · 按单词检测最好成绩排名");
    case RankBoard::Match:
        return QStringLiteral(" · 按配对成功率排名，同分比每组用时");
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new board is left out.
    return {};
}

QString periodTabLabel(const QString &period)
{
    // Works because each listening label is one character of prefix and one of meaning: "本周" gives
    // "周". A label of another shape would be cut wrongly.
    return scopeLabel(RankBoard::Listen, period).mid(1);
}

QString boardTabLabel(RankBoard board)
{
    switch (board) {
    case RankBoard::Listen:
        return QStringLiteral("听力时长");
    case RankBoard::Quiz:
        return QStringLiteral("检测成绩");
    case RankBoard::Match:
        return QStringLiteral("单词配对");
    }
    return {};
}

QString emptyText(RankBoard board)
{
    switch (board) {
    case RankBoard::Listen:
        return QStringLiteral("还没有学习记录");
    case RankBoard::Quiz:
        return QStringLiteral("还没有检测记录");
    case RankBoard::Match:
        return QStringLiteral("还没有配对记录");
    }
    return {};
}

QString fmtClock(qint64 ms)
{
    return clockText(ms, ClockStyle{.padMinutes = true});
}

QString matchCaption(qint64 groups, qint64 ms)
{
    // Checked before the division below, so the group count is never zero there. With 4 groups in
    // 10000 ms the result is 10 / 4, shown as "2.5".
    if (groups < 1)
        return QStringLiteral("单词配对");
    if (ms < 1)
        return QString::number(groups) + QStringLiteral(" 组");
    const double perGroup = double(ms) / 1000.0 / double(groups);
    return QStringLiteral("%1 组 · 每组 %2 秒")
        .arg(QString::number(groups), QString::number(perGroup, 'f', 1));
}

QRgb placeColor(qint64 place)
{
    switch (place) {
    case 1:
        return 0xFFE0A94A;
    case 2:
        return 0xFF9AA0AB;
    case 3:
        return 0xFFC9A26A;
    // Takes fourth place and below, and also zero or a negative place from a row without a proper
    // rank.
    default:
        return 0xFFA8A5B5;
    }
}

RowView rowView(RankBoard board, const QJsonObject &row)
{
    RowView view;
    view.place = rowPlace(row);
    view.me = json::flag(row, QLatin1StringView("me"));
    view.name = shownText(row.value(QLatin1StringView("name")));
    view.initials = initialsOf(view.name);
    view.avatarUrl = jsonText(row.value(QLatin1StringView("avatar_url")));
    if (board == RankBoard::Listen) {
        // Integer division drops the seconds: 119999 ms counts as 1 minute.
        view.value = fmtDuration(number(row, "listen_ms") / 60000);
        view.caption = QStringLiteral("播放时长");
        return view;
    }
    const qint64 questions = number(row, "total_questions");
    const qint64 ms = number(row, "duration_ms");
    view.value = QString::number(number(row, "score")) + QStringLiteral(" 分");
    view.caption = board == RankBoard::Quiz ? quizCaption(questions, ms) : matchCaption(questions, ms);
    return view;
}

QString widestPlace(const QJsonArray &rows)
{
    QString widest;
    for (const QJsonValue &row : rows) {
        const QString place = QString::number(rowPlace(row.toObject()));
        // Compares lengths, not values, so the first of the longest wins: 9, 10 and 11 give "10".
        // Without rows the result is empty text.
        if (place.size() > widest.size())
            widest = place;
    }
    return widest;
}

QString ownName(const std::optional<QJsonObject> &user)
{
    if (user) {
        const QString nickname = shownText(user->value(QLatin1StringView("nickname")));
        if (!nickname.isEmpty())
            return nickname;
        const QString number = shownText(user->value(QLatin1StringView("user_no")));
        if (!number.isEmpty())
            return number;
    }
    return QStringLiteral("我");
}

MyCardView myCard(RankBoard board, const QString &period, const std::optional<QJsonObject> &answer,
                  const std::optional<QJsonObject> &user)
{
    // An empty object stands in for an answer not yet held, so the card is filled by the same
    // steps before and after loading.
    const QJsonObject held = answer.value_or(QJsonObject());
    const qint64 myRank = number(held, "my_rank");
    MyCardView view;
    view.initials = initialsOf(ownName(user));
    view.heading = scopeLabel(board, period) + QStringLiteral("我的排名");
    view.place = myRank >= 1 ? QStringLiteral("第 %1 名").arg(myRank) : QStringLiteral("暂无排名");
    view.valueLine = valueLine(board, held, myRank);
    view.tip = tip(board, held, myRank);
    return view;
}

// `period` is taken by value because a coroutine keeps only its own parameters across a wait; a
// reference could outlive its string. It is used for the listening board alone.
QCoro::Task<QJsonObject> fetchBoard(RankBoard board, QString period)
{
    if (board == RankBoard::Listen)
        co_return co_await StudyApi::leaderboard(period);
    const QString kind = board == RankBoard::Match ? QStringLiteral("match") : QStringLiteral("quiz");
    co_return co_await StudyApi::quizLeaderboard(kind);
}

BoardState::Load BoardState::beginLoad()
{
    m_loading = true;
    // Raising the number makes every earlier load outdated. Board and period are returned as
    // copies, so a later choice does not change what this load asks for.
    return Load{++m_lastLoad, m_board, m_period};
}

bool BoardState::chooseBoard(RankBoard board)
{
    if (board == m_board)
        return false;
    m_board = board;
    // The boards use different keys, such as "listen_ms" and "score", so an answer of the old
    // board must not be read as one of the new.
    m_answer.reset();
    return true;
}

bool BoardState::finish(int number, std::optional<QJsonObject> answer)
{
    // With load 3 running and load 4 begun, finish(3) returns false and leaves the loading flag
    // set, because load 4 is still under way.
    if (number != m_lastLoad)
        return false;
    m_loading = false;
    // A failed load still ends the loading state but keeps the answer held before it.
    if (answer)
        m_answer = std::move(answer);
    return true;
}

} // namespace rank
