/*
 * Checks the ranking screen's logic without widgets or a server: clock and caption texts, the view
 * of one row, the card with the user's own place, and the state that decides which answer counts.
 * Most tests are tables whose _data() rows give JSON and the exact text expected from it. Many
 * rows sit on a boundary, such as one millisecond short of an hour or numbers at the ends of the
 * 64-bit range, since the JSON values are cut to integers before any arithmetic. The state test is
 * a single sequence instead, where each step relies on the ones before it.
 */
#include "pages/rank/rank_logic.h"

#include "support/environment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

// Malformed text becomes an empty object, so a slip in a row's JSON would be tested as a record
// without fields.
QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

} // namespace

// Lets a RankBoard be stored in a QVariant, which is how the test tables hold their columns. It
// has to stand at global scope and before the first table that uses the type.
Q_DECLARE_METATYPE(RankBoard)

class TestRankLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    // Minutes and seconds are cut, not rounded, so 999 ms is still 00:00. There is no hour field:
    // 6000000 ms gives 100 minutes, and the minutes simply grow to three digits.
    void clockText_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("under a second") << qint64(999) << "00:00";
        QTest::newRow("65 s") << qint64(65000) << "01:05";
        QTest::newRow("100 min") << qint64(6000000) << "100:00";
    }
    void clockText()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(rank::fmtClock(ms), text);
    }

    // Without groups the caption is the plain title, even if a time is given. Without a time the
    // pace is left out, so the division needs both numbers to be above zero.
    void matchCaption_data()
    {
        QTest::addColumn<qint64>("groups");
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("no groups") << qint64(0) << qint64(10000) << "单词配对";
        QTest::newRow("no time") << qint64(4) << qint64(0) << "4 组";
        QTest::newRow("per group") << qint64(4) << qint64(10000) << "4 组 · 每组 2.5 秒";
        // 10000 ms / 3 groups is 3.33 seconds, shown with one decimal.
        QTest::newRow("one decimal") << qint64(3) << qint64(10000) << "3 组 · 每组 3.3 秒";
    }
    void matchCaption()
    {
        QFETCH(qint64, groups);
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(rank::matchCaption(groups, ms), text);
    }

    // Values are truncated to integers first: a fraction never rounds a minute or a score up.
    void rows_data()
    {
        QTest::addColumn<RankBoard>("board");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("caption");
        // Cut to 3599999 ms, this is 59 whole minutes. Rounding the value first would make it a
        // full hour.
        QTest::newRow("listen, just under an hour") << RankBoard::Listen << R"({"listen_ms": 3599999.9})"
                                                    << "59 分"
                                                    << "播放时长";
        // 8100000 ms is 135 minutes, hence 2 hours and 15 minutes.
        QTest::newRow("listen, hours") << RankBoard::Listen << R"({"listen_ms": 8100000})"
                                       << "2 时 15 分"
                                       << "播放时长";
        // All three fields carry fractions that are dropped: 87 points, 20 questions and 65
        // seconds. Rounding 65999.9 up would show 01:06.
        QTest::newRow("quiz, timed") << RankBoard::Quiz
                                     << R"({"score": 87.9, "duration_ms": 65999.9, "total_questions": 20.7})"
                                     << "87 分"
                                     << "20 题 · 用时 01:05";
        // 0.9 ms is cut to 0, which counts as no time at all, so the part with the clock is left
        // out.
        QTest::newRow("quiz, a fraction of a millisecond is no time")
            << RankBoard::Quiz << R"({"score": 60, "duration_ms": 0.9, "total_questions": 20})"
            << "60 分"
            << "20 题";
        // Missing fields read as 0. The score is still written as 0, while the caption falls back
        // to the board's title.
        QTest::newRow("quiz, nothing known") << RankBoard::Quiz << R"({})"
                                             << "0 分"
                                             << "单词检测";
        // For this board total_questions holds the number of groups, and the caption is the one
        // matchCaption() gives for 4 groups in 10000 ms.
        QTest::newRow("match") << RankBoard::Match
                               << R"({"score": 83.5, "duration_ms": 10000, "total_questions": 4})"
                               << "83 分"
                               << "4 组 · 每组 2.5 秒";
    }
    void rows()
    {
        QFETCH(RankBoard, board);
        QFETCH(QString, row);
        QFETCH(QString, value);
        QFETCH(QString, caption);
        const rank::RowView view = rank::rowView(board, parse(row.toUtf8().constData()));
        QCOMPARE(view.value, value);
        QCOMPARE(view.caption, caption);
    }

    void rowIdentity()
    {
        // The rank is given as 3.0 because JSON numbers are doubles; the view holds it as an
        // integer. The initials are put in upper case.
        const rank::RowView mine = rank::rowView(
            RankBoard::Listen,
            QJsonObject{{"rank", 3.0}, {"me", true}, {"name", "momo"}, {"avatar_url", "https://a/b.png"}});
        QCOMPARE(mine.place, 3);
        QVERIFY(mine.me);
        QCOMPARE(mine.initials, QStringLiteral("MO"));
        QCOMPARE(mine.avatarUrl, QStringLiteral("https://a/b.png"));
        // Only JSON true marks the own row; a nameless row shows "?".
        const rank::RowView other = rank::rowView(RankBoard::Listen, parse(R"({"rank": 1, "me": 1})"));
        QVERIFY(!other.me);
        QCOMPARE(other.initials, QStringLiteral("?"));
    }

    // Places 1 to 3 have their own colours, and the other places tried share a fourth. That
    // includes 0, which the own card treats as having no place.
    void placeColours()
    {
        QCOMPARE(rank::placeColor(1), QRgb(0xFFE0A94A));
        QCOMPARE(rank::placeColor(2), QRgb(0xFF9AA0AB));
        QCOMPARE(rank::placeColor(3), QRgb(0xFFC9A26A));
        QCOMPARE(rank::placeColor(4), QRgb(0xFFA8A5B5));
        QCOMPARE(rank::placeColor(0), QRgb(0xFFA8A5B5));
    }

    // Rank 0, a missing rank and no answer at all lead to the same "no place" card. The chosen
    // period matters just for the listening board: the other two say "近 7 天" although the period
    // is "day".
    void ownCard_data()
    {
        QTest::addColumn<RankBoard>("board");
        QTest::addColumn<QString>("period");
        QTest::addColumn<QString>("answer"); // empty: none held
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("valueLine");
        QTest::addColumn<QString>("tip");

        // Before any answer is held, the card already shows the same value line and tip as for a
        // rank of 0, so it has no separate loading text.
        QTest::newRow("nothing held") << RankBoard::Listen << "week"
                                      << ""
                                      << "本周我的排名"
                                      << "暂无排名"
                                      << "累计播放 0 分"
                                      << "今天听一会儿就能上榜哦！";
        QTest::newRow("listen, rank 0") << RankBoard::Listen << "day"
                                        << R"({"my_rank": 0, "my_listen_ms": 0})"
                                        << "今日我的排名"
                                        << "暂无排名"
                                        << "累计播放 0 分"
                                        << "今天听一会儿就能上榜哦！";
        // Without a rank this board replaces the value line with a sentence saying that there is
        // no record, whereas the listening board writes a time of 0 minutes.
        QTest::newRow("quiz, rank 0") << RankBoard::Quiz << "day"
                                      << R"({"my_rank": 0})"
                                      << "近 7 天我的排名"
                                      << "暂无排名"
                                      << "最近 7 天还没有检测记录"
                                      << "做一次单词检测就能上榜哦！";
        // The rank is missing here instead of 0, with the same effect.
        QTest::newRow("match, rank 0") << RankBoard::Match << "day"
                                       << R"({})"
                                       << "近 7 天我的排名"
                                       << "暂无排名"
                                       << "最近 7 天还没有配对记录"
                                       << "玩一轮单词配对就能上榜哦！";
        // Being first is decided by the rank, and the tip then gives no distance. An exact hour
        // keeps its zero minutes.
        QTest::newRow("listen, first")
            << RankBoard::Listen << "month"
            << R"({"my_rank": 1, "my_listen_ms": 3600000, "rows": [{"listen_ms": 3600000}]})"
            << "本月我的排名"
            << "第 1 名"
            << "累计播放 1 时 0 分"
            << "你是第 1 名，继续保持！";
        // 59 999 ms behind is a started minute: one more.
        QTest::newRow("listen, second")
            << RankBoard::Listen << "day"
            << R"({"my_rank": 2, "my_listen_ms": 3540001, "rows": [{"listen_ms": 3600000}]})"
            << "今日我的排名"
            << "第 2 名"
            << "累计播放 59 分"
            << "再听 1 分钟就能超过第 1 名，坚持一下！";
        // Both scores are cut before they are subtracted: 95 - 80 is 15. Subtracting first would
        // give 14.6.
        QTest::newRow("quiz, rank 3")
            << RankBoard::Quiz << "day"
            << R"({"my_rank": 3, "my_score": 80.6, "my_total_questions": 10, "my_duration_ms": 65000, "rows": [{"score": 95.2}]})"
            << "近 7 天我的排名"
            << "第 3 名"
            << "最好成绩 80 分 · 10 题 · 01:05"
            << "再提高 15 分就能追平第 1 名，同分时用时更短的排前面。";
        // A missing question count or time drops its part of the line together with the separator.
        QTest::newRow("quiz, rank 3 without count or time")
            << RankBoard::Quiz << "day"
            << R"({"my_rank": 3, "my_score": 70, "rows": [{"score": 90}]})"
            << "近 7 天我的排名"
            << "第 3 名"
            << "最好成绩 70 分"
            << "再提高 20 分就能追平第 1 名，同分时用时更短的排前面。";
        // The distance is 100 - 83 = 17 points, and 10000 ms over 4 groups is 2.5 seconds each.
        QTest::newRow("match, rank 3")
            << RankBoard::Match << "day"
            << R"({"my_rank": 3, "my_score": 83, "my_total_questions": 4, "my_duration_ms": 10000, "rows": [{"score": 100}]})"
            << "近 7 天我的排名"
            << "第 3 名"
            << "最好成绩 83 分 · 4 组 · 每组 2.5 秒"
            << "再提高 17 分就能追平第 1 名，同分时每组用时更短的排前面。";
        // The distance to the first is held at the largest number rather than running over.
        QTest::newRow("listen, own time at the lowest number")
            << RankBoard::Listen << "day"
            << R"({"my_rank": 2, "my_listen_ms": -9223372036854775808, "rows": [{"listen_ms": 3600000}]})"
            << "今日我的排名"
            << "第 2 名"
            << "累计播放 48 分"
            << "再听 153722867280913 分钟就能超过第 1 名，坚持一下！";
        // Numbers beyond the 64-bit range are held at its ends: the rank and the first's time at
        // the largest value, the own time at the lowest. The distance is held at
        // 9223372036854775807 ms, which rounds up to 153722867280913 minutes. The own time is
        // -153722867280912 minutes; its remainder by 60, taken as non-negative, is 48, and no
        // hours are written for a negative time.
        QTest::newRow("listen, first's time past the largest number")
            << RankBoard::Listen << "day"
            << R"({"my_rank": 18446744073709551616, "my_listen_ms": -1e300, "rows": [{"listen_ms": 18446744073709551616}]})"
            << "今日我的排名"
            << "第 9223372036854775807 名"
            << "累计播放 48 分"
            << "再听 153722867280913 分钟就能超过第 1 名，坚持一下！";
        // 100 minus the lowest number does not fit into 64 bits, so the distance stays at the
        // largest number. The score itself is shown as it is.
        QTest::newRow("quiz, own score at the lowest number")
            << RankBoard::Quiz << "day"
            << R"({"my_rank": 3, "my_score": -9223372036854775808, "rows": [{"score": 100}]})"
            << "近 7 天我的排名"
            << "第 3 名"
            << "最好成绩 -9223372036854775808 分"
            << "再提高 9223372036854775807 分就能追平第 1 名，同分时用时更短的排前面。";
        // The same limit in the other direction: the lowest number minus 1 stays at the lowest
        // number. With no question count the line ends in the board's title, where the quiz board
        // would leave that part out.
        QTest::newRow("match, first's score at the lowest number")
            << RankBoard::Match << "day"
            << R"({"my_rank": 2, "my_score": 1, "rows": [{"score": -9223372036854775808}]})"
            << "近 7 天我的排名"
            << "第 2 名"
            << "最好成绩 1 分 · 单词配对"
            << "再提高 -9223372036854775808 分就能追平第 1 名，同分时每组用时更短的排前面。";
    }
    void ownCard()
    {
        QFETCH(RankBoard, board);
        QFETCH(QString, period);
        QFETCH(QString, answer);
        QFETCH(QString, heading);
        QFETCH(QString, place);
        QFETCH(QString, valueLine);
        QFETCH(QString, tip);
        const std::optional<QJsonObject> held =
            answer.isEmpty() ? std::nullopt : std::optional(parse(answer.toUtf8().constData()));
        // The user record is the same for every row, so the initials are always AN; they come from
        // this record and not from the held answer.
        const rank::MyCardView view = rank::myCard(board, period, held, parse(R"({"nickname": "ann"})"));
        QCOMPARE(view.initials, QStringLiteral("AN"));
        QCOMPARE(view.heading, heading);
        QCOMPARE(view.place, place);
        QCOMPARE(view.valueLine, valueLine);
        QCOMPARE(view.tip, tip);
    }

    // The result is the rank whose text takes the most room, given as text, and an empty string if
    // there are no rows.
    void widestPlace_data()
    {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("widest");
        QTest::newRow("none") << "[]"
                              << "";
        QTest::newRow("one") << R"([{"rank": 1}])"
                             << "1";
        QTest::newRow("a large class") << R"([{"rank": 1}, {"rank": 1000}, {"rank": 999}])"
                                       << "1000";
        // The widest rank may stand anywhere in the list. A row without a rank, one with a string
        // and one with a fraction do not disturb the search.
        QTest::newRow("out of order, missing and odd")
            << R"([{"rank": 12345}, {}, {"rank": "9"}, {"rank": 7.9}])"
            << "12345";
        // The highest value is not what counts: -10 takes three characters with its sign and wins
        // over 5.
        QTest::newRow("below zero") << R"([{"rank": -10}, {"rank": 5}])"
                                    << "-10";
    }
    void widestPlace()
    {
        QFETCH(QString, rows);
        QFETCH(QString, widest);
        QCOMPARE(rank::widestPlace(QJsonDocument::fromJson(rows.toUtf8()).array()), widest);
    }

    // The name is the nickname, else the user number in text or digits, else 我. An empty nickname
    // counts as missing.
    void ownName_data()
    {
        QTest::addColumn<QString>("user"); // empty: nobody
        QTest::addColumn<QString>("name");
        QTest::newRow("nickname") << R"({"nickname": "小晴", "user_no": "QC1"})"
                                  << "小晴";
        QTest::newRow("user number") << R"({"nickname": "", "user_no": "QC1"})"
                                     << "QC1";
        QTest::newRow("numeric user number") << R"({"user_no": 1001})"
                                             << "1001";
        // Other fields, such as the id, are never used as a name.
        QTest::newRow("neither") << R"({"id": 7})"
                                 << "我";
        // A list or an object holds no name: "[]" would be drawn as the initials.
        QTest::newRow("nickname a list") << R"({"nickname": ["小晴"], "user_no": "QC1"})"
                                         << "QC1";
        QTest::newRow("both not text") << R"({"nickname": [], "user_no": {"no": 1}})"
                                       << "我";
        QTest::newRow("no record") << ""
                                   << "我";
    }
    void ownName()
    {
        QFETCH(QString, user);
        QFETCH(QString, name);
        const std::optional<QJsonObject> record =
            user.isEmpty() ? std::nullopt : std::optional(parse(user.toUtf8().constData()));
        QCOMPARE(rank::ownName(record), name);
    }

    void texts()
    {
        QCOMPARE(rank::periodTabLabel("day"), QStringLiteral("日"));
        QCOMPARE(rank::periodTabLabel("week"), QStringLiteral("周"));
        QCOMPARE(rank::periodTabLabel("month"), QStringLiteral("月"));
        // Like the own card's heading, the label of this board ignores the chosen period: "month"
        // still gives the last 7 days.
        QCOMPARE(rank::scopeLabel(RankBoard::Quiz, "month"), QStringLiteral("近 7 天"));
        QCOMPARE(rank::ruleText(RankBoard::Match), QStringLiteral(" · 按配对成功率排名，同分比每组用时"));
        QCOMPARE(rank::emptyText(RankBoard::Quiz), QStringLiteral("还没有检测记录"));
    }

    void boardState()
    {
        // A new state counts as loading before any load has begun, so there is no moment at which
        // it looks finished and empty.
        rank::BoardState state(RankBoard::Listen);
        QVERIFY(state.isLoading());
        // beginLoad() returns a number along with the board and period to ask for. The caller
        // hands the number back to finish(), which uses it to tell a current answer from an
        // outdated one.
        const rank::BoardState::Load day = state.beginLoad();
        QCOMPARE(day.period, QStringLiteral("day"));
        QVERIFY(state.finish(day.number, parse(R"({"my_rank": 2})")));
        QVERIFY(!state.isLoading());

        // A period change keeps the answer until the new one comes; a failure keeps it for good.
        state.choosePeriod("week");
        const rank::BoardState::Load week = state.beginLoad();
        QCOMPARE(week.period, QStringLiteral("week"));
        QVERIFY(state.answer().has_value());
        // std::nullopt reports a failed load. It is accepted, since its number is current, but it
        // leaves the earlier answer with my_rank 2 in place.
        QVERIFY(state.finish(week.number, std::nullopt));
        QCOMPARE(state.answer()->value("my_rank").toInt(), 2);

        // The chosen board again is nothing; another drops the answer.
        QVERIFY(!state.chooseBoard(RankBoard::Listen));
        QVERIFY(state.answer().has_value());
        // chooseBoard() returns whether the board changed. Here the old answer must go, because it
        // belongs to a different board, while a change of period kept it.
        QVERIFY(state.chooseBoard(RankBoard::Match));
        QVERIFY(!state.answer().has_value());
        const rank::BoardState::Load match = state.beginLoad();
        QCOMPARE(match.board, RankBoard::Match);

        // An answer asked for before the latest choice is dropped, and the spinner stays.
        QVERIFY(state.chooseBoard(RankBoard::Quiz));
        // The load for the previous board is still unfinished at this point, so two are open and
        // just the later one may deliver.
        const rank::BoardState::Load quiz = state.beginLoad();
        // The outdated answer is refused with false and changes nothing: no rank 9 is stored, and
        // the state goes on loading until the current number is finished.
        QVERIFY(!state.finish(match.number, parse(R"({"my_rank": 9})")));
        QVERIFY(!state.answer().has_value());
        QVERIFY(state.isLoading());
        QVERIFY(state.finish(quiz.number, parse(R"({"my_rank": 4})")));
        QCOMPARE(state.answer()->value("my_rank").toInt(), 4);
    }
};

// The tested functions only compute values, so a QCoreApplication without a GUI is enough.
QTEST_GUILESS_MAIN(TestRankLogic)
#include "test_rank_logic.moc"
