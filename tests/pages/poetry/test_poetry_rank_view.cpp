/*
 * Tests the weekly rank view against a local scripted server, with the stress on switching between
 * this week and the last. The two weeks share one path and differ in the query, so the handlers
 * choose their answer by it. One test lets an old answer arrive after the switch and checks that
 * it changes nothing; the other checks that the frame of the screen survives the switch as the
 * same widgets. Layout and deletion happen later in the event loop, so both are forced to finish
 * before pixels, positions or lifetimes are checked.
 */
#include "pages/poetry/poetry_rank_view.h"

#include "pages/poetry/poetry_theme.h"
#include "services/async.h"
#include "services/service_registry.h"
#include "support/environment.h"
#include "support/exchange_watch.h"
#include "support/fake_platform.h"
#include "support/loopback_server.h"
#include "pages/account/auth_fixtures.h"
#include "widgets/snack_bar.h"

#include <QAbstractButton>
#include <QJsonDocument>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace authfixtures;

namespace {

const QString overviewPath = QStringLiteral("/api/v1/poetry/me/overview");
const QString rankPath = QStringLiteral("/api/v1/poetry/rank/weekly");

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

// The weekly rank against a scripted server.
class TestPoetryRankView : public QObject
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
        m_server = std::make_unique<LoopbackServer>();
        installApi(*m_server);
        QVERIFY(signIn(*m_server));
        // Scripted for both tests, though neither checks anything drawn from it.
        m_server->on(
            "GET", overviewPath,
            Reply::data(json(QJsonObject{{"nickname", "李白"}, {"counts", QJsonObject{{"favorited", 2}}}})));
    }

    void cleanup()
    {
        // Any exchange still open is ended before the server is destroyed.
        dropConnections();
        m_server.reset();
    }

    void rankWeeksAndLateAnswers()
    {
        // Made before the view, so that it is in place for the view's first exchange.
        const testenv::ExchangeWatch exchanges;
        authfixtures::Gate slowCurrent;
        const QJsonObject current{
            {"week_start", "2025-03-03"},
            {"week_end", "2025-03-09"},
            {"total", 4},
            {"items", QJsonArray{QJsonObject{{"rank", 1}, {"nickname", "甲"}},
                                 QJsonObject{{"rank", 2}, {"nickname", "乙"}},
                                 QJsonObject{{"rank", 3}, {"nickname", "丙"}},
                                 QJsonObject{{"rank", 4}, {"nickname", "丁"}, {"me", true}}}},
            {"me", QJsonObject{{"rank", 4}, {"ranked", true}, {"behind", 7}, {"detail", "本周 3 分"}}}};
        // The last week's answer has no `me` at all: it still renders.
        const QJsonObject last{{"week_start", "2025-02-24"}, {"week_end", "2025-03-02"}, {"total", 0}};
        // Anything but exactly "week=last" is taken as this week, and its answer waits at the
        // gate.
        m_server->on("GET", rankPath, [&](const RecordedRequest &r) {
            if (r.query == QLatin1String("week=last"))
                return Reply::data(json(last));
            return slowCurrent.holding(Reply::data(json(current)))(r);
        });
        PoetryRankView view;
        view.resize(900, 800);
        view.show();
        // The request for this week must have reached the server before the switch; otherwise no
        // late answer would exist to test.
        QTRY_COMPARE(m_server->requestsTo("GET", rankPath).size(), 1);
        view.switchWeek(QStringLiteral("last"));
        QTRY_VERIFY(view.findChild<QLabel *>("rankEmpty"));
        QCOMPARE(view.findChild<QLabel *>("rankEmpty")->text(),
                 QStringLiteral("本周还没有人上榜，去测一次就能占个位"));
        // Without `me` the bar falls back to the same text as for a user who has no rank.
        QCOMPARE(view.findChild<QWidget *>("rankMeBar")->findChild<OneLineText *>("rankDetail")->text(),
                 QStringLiteral("答一场测试或对一局飞花令就能上榜"));
        slowCurrent.open();
        // This week's late answer is dropped once the view has had it.
        QTRY_COMPARE(exchanges.finished(), exchanges.begun());
        // The released answer has four people in it; had it been used, the podium would have
        // replaced this empty text.
        QVERIFY(view.findChild<QLabel *>("rankEmpty"));
        QCOMPARE(view.week(), QStringLiteral("last"));

        // Back to this week: the podium, one list row (the user's own) and the bar.
        m_server->on("GET", rankPath, Reply::data(json(current)));
        view.findChild<QPushButton *>("weekPill_current")->click();
        QTRY_VERIFY(view.findChild<QWidget *>("rankPodium"));
        QCOMPARE(view.findChildren<QWidget *>("podiumSlot").size(), 3);
        // Of the four entries the first three fill the podium, and the fourth, marked `me`, is the
        // single list row.
        QCOMPARE(view.findChildren<QWidget *>("rankOwnRow").size(), 1);
        // The user's own row and bar are edged in blue, once shown and laid out: a card added to a
        // shown layout is shown on a queued call, and keeps its made-up 100×30 until its layouts
        // have run.
        for (const char *name : {"rankOwnRow", "rankMeBar"})
            QTRY_VERIFY(view.findChild<QWidget *>(name)->isVisible());
        // Waiting for visibility is not enough, as the cards are measured and painted below; their
        // geometry must be final.
        QVERIFY(testenv::settleLayouts());
        for (const char *name : {"rankOwnRow", "rankMeBar"}) {
            QWidget *card = view.findChild<QWidget *>(name);
            const QImage image = card->grab().toImage();
            // Samples the leftmost column at half height, using the image's own height so that the
            // point also fits a scaled display. rgb() leaves transparency out of the comparison.
            QCOMPARE(image.pixelColor(0, image.height() / 2).rgb(), QColor(0x3F, 0x6C, 0xC9).rgb());
        }
        QCOMPARE(view.findChild<QLabel *>("rankSubtitle")->text(),
                 QStringLiteral("2025-03-03 ~ 2025-03-09 · 本周一 00:00 更新"));
        const int requests = m_server->requestCount();
        // A second watch, started after the earlier traffic, so its count begins at zero for this
        // tap.
        const testenv::ExchangeWatch tapped;
        view.findChild<QPushButton *>("weekPill_current")->click();
        // A request made by the click would already have begun here, while the server might not
        // have seen it yet; that is why both counts are checked.
        QCOMPARE(tapped.begun(), 0);
        QCOMPARE(m_server->requestCount(), requests);
    }

    // Switching the week keeps the screen: the title row, the subtitle and the pills stay the
    // same widgets and show the new week; only the people change.
    void weekSwitchKeepsTheScreen()
    {
        const QJsonObject current{{"week_start", "2025-03-03"},
                                  {"week_end", "2025-03-09"},
                                  {"total", 1},
                                  {"items", QJsonArray{QJsonObject{{"rank", 1}, {"nickname", "甲"}}}}};
        const QJsonObject last{{"week_start", "2025-02-24"}, {"week_end", "2025-03-02"}, {"total", 0}};
        // Both objects are captured by value, so the handler does not depend on locals of this
        // function.
        m_server->on("GET", rankPath, [current, last](const RecordedRequest &r) {
            return Reply::data(json(r.query == QLatin1String("week=last") ? last : current));
        });
        PoetryRankView view;
        view.resize(900, 800);
        view.show();
        // The click further down goes to the native window, which has to be on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(view.findChild<QWidget *>("rankPodium"));
        // A QPointer turns null when its widget is destroyed. Still being set after the switch
        // proves that these are the same widgets; a search by name would also accept rebuilt ones.
        const QPointer<QLabel> subtitle = view.findChild<QLabel *>("rankSubtitle");
        const QPointer<QPushButton> thisWeek = view.findChild<QPushButton *>("weekPill_current");
        const QPointer<QPushButton> lastWeek = view.findChild<QPushButton *>("weekPill_last");
        QVERIFY(subtitle && thisWeek && lastWeek);
        // White text is what tells the chosen pill from the other; after the switch it must have
        // moved.
        QVERIFY(thisWeek->styleSheet().contains(QLatin1String("color: white")));

        QVERIFY(testenv::settleLayouts());
        // The click goes to a point in the window, so it is delivered by position as a real one
        // is. The check with childAt() makes sure that no other widget covers the pill there.
        const QPoint centre = lastWeek->mapTo(&view, lastWeek->rect().center());
        QCOMPARE(view.childAt(centre), lastWeek.data());
        QTest::mouseClick(view.windowHandle(), Qt::LeftButton, {}, centre);
        QTRY_VERIFY(view.findChild<QLabel *>("rankEmpty") && !view.isLoading());
        // Widgets given up with deleteLater() are destroyed now. Without this, an old widget could
        // keep its pointer set and the checks below would prove nothing.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(subtitle && thisWeek && lastWeek);
        QVERIFY(subtitle->isVisible());
        QVERIFY(subtitle->text().startsWith(QLatin1String("2025-02-24 ~ 2025-03-02")));
        QVERIFY(lastWeek->styleSheet().contains(QLatin1String("color: white")));
        QVERIFY(!thisWeek->styleSheet().contains(QLatin1String("color: white")));
        QVERIFY(!view.findChild<QWidget *>("rankPodium"));
        // The bar belongs to the part that follows the week; exactly one means that the old one
        // did not stay beside the new.
        QCOMPARE(view.findChildren<QWidget *>("rankMeBar").size(), 1);
    }

private:
    std::unique_ptr<LoopbackServer> m_server;
};

QTEST_MAIN(TestPoetryRankView)
#include "test_poetry_rank_view.moc"
