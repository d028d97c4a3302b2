/*
 * Runs the quiz records view against a local scripted server and checks both what its widgets show
 * and which requests reach the server. init() gives each test a fresh server and a signed-in
 * session; the test then scripts the records path and builds the view on its own stack, so the
 * view is gone before cleanup() drops the connections. Answers arrive through the event loop, so a
 * state that depends on one is awaited with a QTRY_ macro, while what the view decides inside a
 * call is checked at once.
 */
#include "pages/poetry/poetry_quiz_records_view.h"

#include "pages/account/auth_fixtures.h"
#include "pages/poetry/poetry_theme.h"
#include "poetry_view_fixtures.h"
#include "support/environment.h"
#include "support/fake_platform.h"
#include "support/loopback_server.h"

#include <QJsonDocument>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QUrlQuery>

using namespace authfixtures;

namespace {

const QString recordsPath = QStringLiteral("/api/v1/poetry/quiz/records");

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A page of records from `offset`, out of `total`.
QJsonObject page(int offset, int count, int total, const QJsonObject &stats = {})
{
    // Ids and modes follow the absolute position, so pages join without overlap: offset 20 with 20
    // items gives ids 1020 to 1039, even positions "random" and odd ones "recite".
    QJsonArray items;
    for (int i = 0; i < count; ++i)
        items.append(QJsonObject{{"id", 1000 + offset + i},
                                 {"mode", (offset + i) % 2 ? "recite" : "random"},
                                 {"started_at", "2024-05-06T23:30:00+08:00"},
                                 {"correct_count", 8},
                                 {"total_questions", 10},
                                 {"accuracy", 80},
                                 {"score", 80}});
    QJsonObject answer{{"items", items}, {"total", total}};
    // With no figures given the key is left out altogether, not sent as an empty object.
    if (!stats.isEmpty())
        answer.insert("stats", stats);
    return answer;
}

int offsetOf(const RecordedRequest &request)
{
    // toInt() gives 0 for a missing or unreadable value, so a request without an offset counts as
    // the first page.
    return QUrlQuery(request.query).queryItemValue("offset").toInt();
}

QStringList statValues(const QWidget &view)
{
    // The values come in the order findChildren() meets the labels in the widget tree; the
    // expected lists depend on that order, not on screen positions.
    QStringList values;
    for (const QLabel *label : view.findChildren<QLabel *>("statValue"))
        values << label->text();
    return values;
}

} // namespace

// The quiz records against a scripted server: statistics and paging.
class TestPoetryQuizRecordsView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        installFakePlatform();
    }

    void init()
    {
        // The server has to exist before installApi() can point at it, and signing in needs both.
        // If the sign-in fails, Qt Test does not run the test function.
        m_server = std::make_unique<LoopbackServer>();
        installApi(*m_server);
        QVERIFY(signIn(*m_server));
    }

    void cleanup()
    {
        // Connections go first, while the server at their other end still exists.
        dropConnections();
        m_server.reset();
    }

    void pagesThroughFortyFive()
    {
        // Holds the second page's answer back until open(), which leaves time to scroll while that
        // load is under way.
        Gate second;
        m_server->on("GET", recordsPath, [&](const RecordedRequest &r) {
            // Offset 0 answers twenty records, the total and the statistics; offset 20 gives
            // twenty more; offset 40 gives min(20, 45 - 40) = 5.
            const int offset = offsetOf(r);
            if (offset == 0)
                return Reply::data(json(page(0, 20, 45,
                                             {{"monthly_sessions", 3},
                                              {"accuracy", 72.5},
                                              {"best_score", 100},
                                              {"sessions", 45},
                                              {"score", 3200}})));
            // Later pages report other figures: the first page's stay.
            const Reply reply = Reply::data(json(page(offset, std::min(20, 45 - offset), 99)));
            return offset == 20 ? second.holding(reply)(r) : reply;
        });
        QList<qint64> opened;
        PoetryQuizRecordsView view([&](qint64 id) { opened << id; });
        view.resize(900, 700);
        view.show();
        QTRY_COMPARE(view.records().size(), 20);
        // The handler deals out twenties whatever the limit says, so the view's own page size has
        // to be checked on the request.
        QCOMPARE(QUrlQuery(m_server->requestsTo("GET", recordsPath).at(0).query).queryItemValue("limit"),
                 QStringLiteral("20"));
        QCOMPARE(statValues(view), QStringList({"3", "72.5%", "100", "45", "3200"}));
        QCOMPARE(view.findChild<PoetrySectionHead *>("recordsHead")->action()->accessibleName(),
                 QStringLiteral("共 45 场"));
        QCOMPARE(poetryfixtures::listedRows(&view), 20);
        const QList<PoetryCard *> rows = view.findChildren<PoetryCard *>("recordRow");
        // 20 of 45 records are loaded, so the end mark must not be there yet.
        QVERIFY(!view.findChild<QLabel *>("recordsEnd"));
        // The rows are laid out on the next turn of the event loop; a click before lands nowhere.
        QTRY_VERIFY(rows.at(1)->isVisible() && !rows.at(1)->rect().isEmpty());
        QTest::mouseClick(rows.at(1), Qt::LeftButton);
        // The second row is position 1 of the first page: 1000 + 0 + 1. The callback gets the
        // record's id, not its row number.
        QCOMPARE(opened, QList<qint64>{1001});

        // Near the end: the next page, one at a time.
        QScrollBar *bar = view.scrollArea()->verticalScrollBar();
        // While the range is still 0 to 0, setValue() is clamped to 0 and no scrolling takes
        // place.
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        QTRY_COMPARE(m_server->requestsTo("GET", recordsPath).size(), 2);
        QVERIFY(view.isLoadingMore());
        // Moves away from the end and back while the second page is held. A further request caused
        // by this would break the count of three below.
        bar->setValue(bar->maximum() - 1);
        bar->setValue(bar->maximum());
        QCOMPARE(offsetOf(m_server->requestsTo("GET", recordsPath).at(1)), 20);
        // Taken before the gate opens, so that the growth of the range shows when the new rows
        // have been laid out.
        const int firstPageEnd = bar->maximum();
        second.open();
        QTRY_COMPARE(view.records().size(), 40);
        // Scroll once the new rows are laid out: the end of the first page is no longer near the end.
        QTRY_VERIFY(bar->maximum() > firstPageEnd);
        bar->setValue(bar->maximum());
        QTRY_COMPARE(view.records().size(), 45);
        QCOMPARE(offsetOf(m_server->requestsTo("GET", recordsPath).at(2)), 40);
        QCOMPARE(m_server->requestsTo("GET", recordsPath).size(), 3);
        // The later pages said 99; the total of the first page still holds.
        QCOMPARE(view.total(), 45);
        QCOMPARE(view.findChild<PoetrySectionHead *>("recordsHead")->action()->accessibleName(),
                 QStringLiteral("共 45 场"));
        QTRY_VERIFY(view.findChild<QLabel *>("recordsEnd"));
        QCOMPARE(poetryfixtures::listedRows(&view), 45);

        // Complete: scrolling asks for nothing more (the decision is taken on the spot).
        QVERIFY(view.isComplete());
        // A scroll bar signals nothing when set to the value it already has, so it goes to the top
        // first to make the second move a real one.
        bar->setValue(0);
        bar->setValue(bar->maximum());
        QVERIFY(!view.isLoadingMore());
        QCOMPARE(m_server->requestsTo("GET", recordsPath).size(), 3);
    }

    void noRecordsAndNoStatistics()
    {
        // Neither `total` nor `stats` is in this answer; each figure then falls back to zero.
        m_server->on("GET", recordsPath, Reply::data(json(QJsonObject{{"items", QJsonArray()}})));
        PoetryQuizRecordsView view({});
        view.resize(900, 700);
        view.show();
        QTRY_VERIFY(!view.isLoading());
        QCOMPARE(statValues(view), QStringList({"0", "0%", "0", "0", "0"}));
        QCOMPARE(view.findChild<PoetrySectionHead *>("recordsHead")->action()->accessibleName(),
                 QStringLiteral("共 0 场"));
        QVERIFY(view.findChild<PoetryCard *>("recordsEmpty"));
        QVERIFY(!view.findChild<QLabel *>("recordsEnd"));
    }

    void aFirstPageThatFails()
    {
        m_server->on("GET", recordsPath, Reply::error(500, QStringLiteral("记录服务维护中")));
        PoetryQuizRecordsView view({});
        view.show();
        QTRY_VERIFY(!view.isLoading());
        // The message is the view's own prefix followed by the server's text.
        QCOMPARE(view.findChildren<PoetryState *>().constLast()->message(),
                 QStringLiteral("记录读不到：记录服务维护中"));
        // The path is scripted anew before the retry is clicked, so the same request now succeeds.
        // Two records out of two complete the list, hence the end mark.
        m_server->on("GET", recordsPath, Reply::data(json(page(0, 2, 2))));
        view.findChildren<PoetryState *>().constLast()->retryButton()->click();
        QTRY_COMPARE(view.records().size(), 2);
        QVERIFY(view.findChild<QLabel *>("recordsEnd"));
    }

private:
    std::unique_ptr<LoopbackServer> m_server;
};

QTEST_MAIN(TestPoetryQuizRecordsView)
#include "test_poetry_quiz_records_view.moc"
