#pragma once

#include "pages/page_callbacks.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QRgb>
#include <QString>
#include <QStringList>

#include <optional>

// What the study leaderboards show, worked out from the server's answers.
namespace rank {

// "day", "week" and "month": the periods of the listening board, in tab order.
QStringList periods();

// "今日"/"本周"/"本月" on the listening board; "近 7 天" on the others.
QString scopeLabel(RankBoard board, const QString &period);
// The board's ranking rule, after the scope label: " · 按累计播放时长排名" ...
QString ruleText(RankBoard board);
// A period tab's label: its scope label without the first character ("日", "周", "月").
QString periodTabLabel(const QString &period);
QString boardTabLabel(RankBoard board);
// The list card's line when a board has no rows.
QString emptyText(RankBoard board);

// Milliseconds as minutes and seconds, at least two digits each: 65000 gives "01:05".
QString fmtClock(qint64 ms);
// "单词配对", "4 组" or "4 组 · 每组 2.5 秒".
QString matchCaption(qint64 groups, qint64 ms);
// The colour of a place: gold, silver and bronze for the first three.
QRgb placeColor(qint64 place);

// One row of a board as drawn.
struct RowView
{
    qint64 place = 0;
    bool me = false;
    QString name;
    QString initials;
    QString avatarUrl;
    QString value;
    QString caption;
};
RowView rowView(RankBoard board, const QJsonObject &row);
// The place on the board drawn with the most characters, for a place column that fits every
// row's (a large class runs to four digits and more).
QString widestPlace(const QJsonArray &rows);

// The user's own card: initials, heading, place, value line and tip.
struct MyCardView
{
    QString initials;
    QString heading;
    QString place;
    QString valueLine;
    QString tip;
};
// `answer` is the held answer of `board` (nothing while none is held); `user` the signed-in record.
MyCardView myCard(RankBoard board, const QString &period, const std::optional<QJsonObject> &answer,
                  const std::optional<QJsonObject> &user);
// The name on the own card: the nickname, else the user number, else "我".
QString ownName(const std::optional<QJsonObject> &user);

// The board's answer from the server: the listening board for the period, else the quiz or
// matching board.
QCoro::Task<QJsonObject> fetchBoard(RankBoard board, QString period);

// The page's state: the board and period chosen, the answer held and whether a load runs.
// Every load carries a number; only the answer of the latest load is taken, so a slow answer
// never shows under a board or period chosen after it was asked for.
class BoardState
{
public:
    struct Load
    {
        int number = 0;
        RankBoard board = RankBoard::Listen;
        QString period;
    };

    explicit BoardState(RankBoard board) : m_board(board) {}

    RankBoard board() const { return m_board; }
    QString period() const { return m_period; }
    const std::optional<QJsonObject> &answer() const { return m_answer; }
    bool isLoading() const { return m_loading; }

    // Starts a load of what is chosen now.
    Load beginLoad();
    // False when `board` is shown already (nothing to do); otherwise the held answer is dropped
    // and the caller loads.
    bool chooseBoard(RankBoard board);
    // Always reloads, also for the period shown; the held answer stays until the new one comes.
    void choosePeriod(const QString &period) { m_period = period; }
    // The answer of load `number`, or nothing when it failed. False when the load was
    // overtaken (nothing changes).
    bool finish(int number, std::optional<QJsonObject> answer);

private:
    RankBoard m_board;
    QString m_period = QStringLiteral("day");
    std::optional<QJsonObject> m_answer;
    bool m_loading = true;
    int m_lastLoad = 0;
};

} // namespace rank
