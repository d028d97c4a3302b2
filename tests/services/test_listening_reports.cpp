/*
 * Drives the chain of listening reports against a local server and checks that one report leaves
 * only after the one before it is answered. A Gate holds back the server's answer, so a test can
 * look at the queue while a request is under way. Results are read in two places: the bodies the
 * server received, and the client's listenCounter, which rises with accepted reports. The fixture
 * is set up and signed in before each test, and the chain must be empty before it is torn down.
 */
#include "services/listening_reports.h"

#include "services/api_test_support.h"
#include "support/environment.h"
#include "support/gate.h"

#include <QTest>

using testenv::Gate;

namespace {

const QString kListenPath = QStringLiteral("/api/v1/study/listen");

// Only the delta differs between reports, so it serves to tell them apart in sentDeltas().
JsonBody report(qint64 delta)
{
    return JsonBody{{"content_item_id", 301},
                    {"media_track_id", 5},
                    {"delta_ms", delta},
                    {"position_ms", 1000},
                    {"duration_ms", 9000}};
}

} // namespace

// The chain that both readers send their listening reports through.
class TestListeningReports : public QObject
{
    Q_OBJECT

    apitest::Fixture m_fx;

    // Lists the deltas in the order the requests reached the server, including one whose answer is
    // still held back.
    QList<qint64> sentDeltas() const
    {
        QList<qint64> deltas;
        for (const RecordedRequest &request : m_fx.server->requestsTo("POST", kListenPath))
            deltas.append(QJsonDocument::fromJson(request.body).object().value("delta_ms").toInteger());
        return deltas;
    }

private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }
    void init()
    {
        m_fx.setUp();
        m_fx.signIn();
    }
    void cleanup()
    {
        // A report still under way would otherwise run into the teardown of its server or into the
        // next test.
        QTRY_VERIFY(listeningReports().settled().isFinished());
        m_fx.tearDown();
    }

    void nothingPendingIsSettled() { QVERIFY(listeningReports().settled().isFinished()); }

    void oneAfterTheOther_data()
    {
        QTest::addColumn<int>("firstStatus");
        QTest::newRow("first accepted") << 200;
        QTest::newRow("first refused") << 500;
    }
    void oneAfterTheOther()
    {
        QFETCH(int, firstStatus);
        Gate first;
        // Atomic because the handler blocks in f.wait() while the test goes on, so it runs on
        // another thread.
        std::atomic<int> seen = 0;
        const Reply refused = Reply::error(firstStatus, QStringLiteral("服务繁忙"));
        const Reply accepted = Reply::data("null");
        m_fx.server->on("POST", kListenPath, [&, f = first.future()](const RecordedRequest &) {
            if (seen++ == 0) {
                f.wait();
                return firstStatus == 200 ? accepted : refused;
            }
            return accepted;
        });
        // Compared as a difference, so the test doesn't depend on where the counter stands at the
        // start.
        const qint64 before = api().listenCounter();

        const QFuture<void> one = listeningReports().send(report(30000));
        const QFuture<void> two = listeningReports().send(report(12000));
        // Asked for after both sends, so it covers both: it may finish only once the second is
        // answered.
        const QFuture<void> all = listeningReports().settled();
        QTRY_COMPARE(sentDeltas(), QList<qint64>{30000});
        // The second waits for the answer to the first.
        QVERIFY(!one.isFinished() && !two.isFinished() && !all.isFinished());
        QCOMPARE(sentDeltas(), QList<qint64>{30000});

        first.open();
        QTRY_VERIFY(all.isFinished());
        QVERIFY(one.isFinished() && two.isFinished());
        QCOMPARE(sentDeltas(), (QList<qint64>{30000, 12000}));
        // Each accepted report counts once; a refused one counts nothing and blocks nothing.
        QCOMPARE(api().listenCounter() - before, firstStatus == 200 ? 2 : 1);
    }

    // The wait at the end of the program: it ends with the last answer, or at the limit with what
    // is still unanswered dropped, never sent later and never counted twice.
    void settleWithinALimit_data()
    {
        QTest::addColumn<bool>("answeredInTime");
        QTest::newRow("answered in time") << true;
        QTest::newRow("never answered in time") << false;
    }
    void settleWithinALimit()
    {
        QFETCH(bool, answeredInTime);
        // With nothing pending it finishes at once, even with a limit of an hour.
        QVERIFY(listeningReports().settleWithin(std::chrono::hours(1)).isFinished());
        Gate answer;
        m_fx.server->on("POST", kListenPath, answer.holding(Reply::data("null")));
        const qint64 before = api().listenCounter();
        listeningReports().send(report(30000));
        listeningReports().send(report(12000));
        QTRY_COMPARE(sentDeltas(), QList<qint64>{30000});

        // An hour leaves the answer as the only thing that can end the wait; with 50 ms and a
        // closed gate, only the limit can.
        const QFuture<void> settled =
            listeningReports().settleWithin(answeredInTime ? std::chrono::milliseconds(std::chrono::hours(1))
                                                           : std::chrono::milliseconds(50));
        if (answeredInTime) {
            QVERIFY(!settled.isFinished());
            answer.open();
            QTRY_VERIFY(settled.isFinished());
            QCOMPARE(sentDeltas(), (QList<qint64>{30000, 12000}));
            QCOMPARE(api().listenCounter() - before, 2);
            return;
        }
        QTRY_VERIFY(settled.isFinished());
        // The limit ends the waiting, not the request: the first report is still unanswered, so
        // settled() stays open.
        QVERIFY(!listeningReports().settled().isFinished());
        QCOMPARE(api().listenCounter() - before, 0);
        // The answer that comes late counts that report once; the one behind it stays dropped.
        answer.open();
        QTRY_VERIFY(listeningReports().settled().isFinished());
        QCOMPARE(sentDeltas(), QList<qint64>{30000});
        QCOMPARE(api().listenCounter() - before, 1);
        // Reports made afterwards go out as before.
        const QFuture<void> later = listeningReports().send(report(4000));
        QTRY_VERIFY(later.isFinished());
        QCOMPARE(sentDeltas(), (QList<qint64>{30000, 4000}));
    }

    void sentWhenNobodyIsSignedIn()
    {
        testenv::waitTask(api().logout(false));
        const QFuture<void> done = listeningReports().send(report(5000));
        QTRY_VERIFY(done.isFinished());
        // The client refuses it without a session; the chain goes on.
        QVERIFY(sentDeltas().isEmpty());
        m_fx.signIn();
        m_fx.server->on("POST", kListenPath, Reply::data("null"));
        const QFuture<void> next = listeningReports().send(report(7000));
        QTRY_VERIFY(next.isFinished());
        // Only 7000 arrives: the report of 5000 refused without a session is not kept and sent
        // after signing in.
        QCOMPARE(sentDeltas(), QList<qint64>{7000});
    }
};

QTEST_GUILESS_MAIN(TestListeningReports)
#include "test_listening_reports.moc"
