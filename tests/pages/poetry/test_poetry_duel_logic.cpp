/*
 * Tests the verse duel's countdown arithmetic and record texts by passing in every time value, so
 * nothing waits on a real clock. A countdown is synced from a game record with a wall time and a
 * steady time, and is then asked how much is left at later steady times. The remaining
 * milliseconds become whole seconds, and those become the digits and the urgent flag. The other
 * tests turn records and moves into the texts shown to the player.
 */
#include "pages/poetry/poetry_duel_logic.h"

#include "base/errors.h"

#include <QJsonObject>
#include <QTest>

using namespace poetry_duel;

namespace {

// Our wall clock in these tests, 3 s past noon; the deadlines below are chosen around it.
const QDateTime kWall = QDateTime::fromString(QStringLiteral("2025-03-03T12:00:03Z"), Qt::ISODate);

// An undefined value leaves its key out of the record, while a null one is stored as JSON null, so
// both cases can be tested.
QJsonObject game(const QJsonValue &deadline, const QJsonValue &serverNow = QJsonValue::Undefined,
                 const QString &state = QStringLiteral("playing"))
{
    QJsonObject g{{"id", 7},         {"state", state},  {"round", 3},
                  {"keyword", "月"}, {"used_count", 5}, {"score", 20}};
    if (!deadline.isUndefined())
        g.insert("deadline_at", deadline);
    if (!serverNow.isUndefined())
        g.insert("server_now", serverNow);
    return g;
}

} // namespace

// The verse duel's texts and its countdown, without widgets.
class TestPoetryDuelLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void secondsLeft_data()
    {
        QTest::addColumn<qint64>("leftMs");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("urgent");
        // Seconds round up: 5200 ms shows 06 and is not yet urgent, while exactly 5000 ms shows 05
        // and is.
        QTest::newRow("5.2 s") << qint64(5200) << QStringLiteral("06") << false;
        QTest::newRow("5.0 s") << qint64(5000) << QStringLiteral("05") << true;
        QTest::newRow("0.4 s") << qint64(400) << QStringLiteral("01") << true;
        QTest::newRow("1 ms") << qint64(1) << QStringLiteral("01") << true;
        QTest::newRow("gone") << qint64(0) << QStringLiteral("00") << true;
        QTest::newRow("past") << qint64(-700) << QStringLiteral("00") << true;
        QTest::newRow("15 s") << qint64(15000) << QStringLiteral("15") << false;
        // 250'000'000'000'000 ms is 250'000'000'000 s, too many for an int, so the result stops at
        // the largest int instead of wrapping round.
        QTest::newRow("a deadline thousands of years on")
            << qint64(250'000'000'000'000) << QStringLiteral("2147483647") << false;
    }

    void secondsLeft()
    {
        QFETCH(qint64, leftMs);
        const int seconds = DuelCountdown::secondsFor(leftMs);
        QTEST(countdownText(seconds), "shown");
        // Urgency is judged on the rounded seconds, so it changes together with the digits on
        // screen.
        QTEST(seconds <= urgentSeconds, "urgent");
        // The turn ends once less than a millisecond is left.
        QCOMPARE(seconds < 1, leftMs <= 0);
    }

    void countsFromTheServersClockOnTheSteadyClock()
    {
        // The server is 3 s behind our clock and gives 15 s: 15 s show at once, and they run
        // out 15 s later by the steady clock, whatever the wall clock does meanwhile.
        DuelCountdown countdown;
        // Deadline minus server_now is 15 s; measured from kWall it would be only 12 s.
        const QJsonObject record = game("2025-03-03T12:00:15Z", "2025-03-03T12:00:00Z");
        QCOMPARE(countdown.sync(record, kWall, 1000), DuelCountdown::Sync::Running);
        QCOMPARE(countdown.leftMs(1000), 15000);
        // 9800 ms have passed since the sync at 1000, and 15000 - 9800 = 5200.
        QCOMPARE(countdown.leftMs(10800), 5200);
        QCOMPARE(countdown.leftMs(16000), 0);

        // Without server_now the deadline is counted against our own clock.
        QCOMPARE(countdown.sync(game("2025-03-03T12:00:13Z"), kWall, 500), DuelCountdown::Sync::Running);
        // 12:00:13 minus kWall's 12:00:03 is 10 s.
        QCOMPARE(countdown.leftMs(500), 10000);
        // An unparsable server_now counts as none; a deadline in another zone is the same moment.
        QCOMPARE(countdown.sync(game("2025-03-03T20:00:13+08:00", "soon"), kWall, 0),
                 DuelCountdown::Sync::Running);
        // 20:00:13 at +08:00 is 12:00:13 UTC, again 10 s after kWall.
        QCOMPARE(countdown.leftMs(0), 10000);
    }

    void stoppedCountdowns()
    {
        DuelCountdown countdown;
        countdown.sync(game("2025-03-03T12:00:13Z"), kWall, 0);
        QVERIFY(countdown.isAnchored());
        // No deadline, a null deadline, a finished game that still carries a deadline, and an
        // empty record all stop the countdown without an error.
        for (const QJsonObject &record :
             {game(QJsonValue::Undefined), game(QJsonValue::Null),
              game("2025-03-03T12:00:13Z", QJsonValue::Undefined, "won"), QJsonObject()}) {
            QCOMPARE(countdown.sync(record, kWall, 0), DuelCountdown::Sync::Stopped);
            QVERIFY(!countdown.isAnchored());
            QVERIFY(!countdown.leftMs(0));
        }
        // Anchored again first, so the check after the exception shows that a failed sync also
        // drops the previous anchor.
        countdown.sync(game("2025-03-03T12:00:13Z"), kWall, 0);
        QVERIFY_THROWS_EXCEPTION(FormatError, countdown.sync(game("in a moment"), kWall, 0));
        QVERIFY(!countdown.isAnchored());
    }

    void recordTexts()
    {
        const QJsonObject record = game("2025-03-03T12:00:13Z");
        QCOMPARE(roundText(record), QStringLiteral("第 3 回合"));
        QCOMPARE(usedText(record), QStringLiteral("系统先手 · 已用 5 联"));
        QCOMPARE(resultDetail(record), QStringLiteral("共 3 回合 · 得 20 分"));
        // Empty braces make null values here, not undefined ones, so both time keys are present as
        // JSON null.
        QCOMPARE(resultTitle(game({}, {}, "won")), QStringLiteral("这局你赢了"));
        QCOMPARE(resultTitle(game({}, {}, "lost")), QStringLiteral("这局告负"));
        QCOMPARE(resultTitle(game({}, {}, "abandoned")), QStringLiteral("这局告负"));
        // Having no game yet does not count as a finished one.
        QVERIFY(!isOver(std::nullopt));
        QVERIFY(!isOver(record));
        QVERIFY(isOver(game({}, {}, "abandoned")));
    }

    void sourceLines_data()
    {
        QTest::addColumn<QJsonObject>("move");
        QTest::addColumn<QString>("line");
        QTest::newRow("both") << QJsonObject{{"source_author", "李白"}, {"source_title", "静夜思"}}
                              << QStringLiteral("李白 《静夜思》");
        QTest::newRow("title only") << QJsonObject{{"source_title", "静夜思"}}
                                    << QStringLiteral("《静夜思》");
        QTest::newRow("author only") << QJsonObject{{"source_author", "李白"}} << QStringLiteral("李白");
        // An empty title is treated like a missing one, so no empty book-title marks appear.
        QTest::newRow("none") << QJsonObject{{"source_title", ""}} << QString();
    }

    void sourceLines()
    {
        QFETCH(QJsonObject, move);
        QTEST(sourceLine(move), "line");
    }
};

QTEST_GUILESS_MAIN(TestPoetryDuelLogic)
#include "test_poetry_duel_logic.moc"
