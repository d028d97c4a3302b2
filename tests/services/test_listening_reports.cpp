#include "services/listening_reports.h"

#include "services/api_test_support.h"
#include "support/environment.h"
#include "support/gate.h"

#include <QTest>

using testenv::Gate;

namespace {

const QString kListenPath = QStringLiteral("/api/v1/study/listen");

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
        const qint64 before = api().listenCounter();

        const QFuture<void> one = listeningReports().send(report(30000));
        const QFuture<void> two = listeningReports().send(report(12000));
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
        QCOMPARE(sentDeltas(), QList<qint64>{7000});
    }
};

QTEST_GUILESS_MAIN(TestListeningReports)
#include "test_listening_reports.moc"
