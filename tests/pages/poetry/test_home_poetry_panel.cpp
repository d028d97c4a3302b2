/*
 * Drives the home page's poetry panel through real HTTP requests to a local server whose answers
 * each test scripts. init() gives each test a fresh server, a signed-in session and an exposed
 * window; build() then puts a panel in it, which starts loading. Gates hold chosen answers back,
 * so a test decides in which order they arrive. Results are read from the panel's data and visible
 * widgets, and from the requests the server recorded.
 */
#include "pages/poetry/home_poetry_panel.h"

#include "pages/account/auth_fixtures.h"
#include "pages/poetry/poetry_daily_bar.h"
#include "pages/poetry/poetry_offers.h"
#include "pages/poetry/poetry_page.h"
#include "pages/poetry/poetry_theme.h"
#include "pages/route_registry.h"
#include "poetry_view_fixtures.h"
#include "support/environment.h"
#include "support/fake_platform.h"
#include "support/gate.h"
#include "widgets/snack_bar.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <atomic>

using namespace authfixtures;
using namespace poetryfixtures;

namespace {

const QString homePath = QStringLiteral("/api/v1/poetry/home");
const QString dailyPath = QStringLiteral("/api/v1/poetry/me/daily");

// With an empty `recommended` the key is left out altogether, which is how the server's answer
// without a recommendation is played.
QJsonObject home(const QString &recommended, const QJsonObject &daily)
{
    QJsonObject answer{{"daily", daily}};
    if (!recommended.isEmpty())
        answer.insert("recommendation", QJsonObject{{"slug", recommended},
                                                    {"title", recommended},
                                                    {"dynasty_name", QStringLiteral("唐")},
                                                    {"author_name", QStringLiteral("王维")},
                                                    {"excerpt", QStringLiteral("空山新雨后")}});
    return answer;
}

// The target of 5 sets the bar's scale: 2 learned gives 2 / 5 = 0.4.
QJsonObject reciting(qint64 learned)
{
    return {{"weekly_target", 5},
            {"learned_today", learned},
            {"poem", QJsonObject{{"slug", "jing-ye-si"}, {"title", QStringLiteral("静夜思")}}}};
}

// Empty until a load has succeeded, so it can be polled in a QTRY loop before there is data.
QString recommended(const HomePoetryPanel *panel)
{
    return panel->data() ? panel->data()->value("recommendation").toObject().value("slug").toString()
                         : QString();
}

// Widgets of an earlier draw may wait for their deletion: only the shown ones count.
template<class T> T *visibleChild(const QWidget *panel, const QString &name = {})
{
    for (T *child : panel->findChildren<T *>(name))
        if (child->isVisibleTo(panel))
            return child;
    return nullptr;
}

QString dailyLine(const QWidget *panel)
{
    auto *line = visibleChild<OneLineText>(panel, "homePoetryDailyLine");
    return line ? line->text() : QString();
}

} // namespace

// The home page's poetry panel against a scripted server: reloads that overtake each other,
// the check-in, and the poetry screen it opens.
class TestHomePoetryPanel : public QObject
{
    Q_OBJECT

    std::unique_ptr<LoopbackServer> m_server;
    std::unique_ptr<QWidget> m_window;
    // A QPointer turns null if the entry widget is destroyed, so a test can check that the panel
    // kept it through a redraw.
    QPointer<QWidget> m_entry;

    // The script for the home request must be in place before this call, as building the panel
    // sends that request. The panel is sized and shown by hand: the window is already visible and
    // has no layout, and Qt does not show children added later by itself.
    HomePoetryPanel *build()
    {
        m_entry = new QLabel(QStringLiteral("入口"));
        m_entry->setObjectName("entry");
        auto *panel = qobject_cast<HomePoetryPanel *>(buildHomePoetryPanel(m_entry, m_window.get()));
        panel->resize(560, 600);
        panel->show();
        return panel;
    }

    // Calling it again in the middle of a test changes what the next load gets.
    void serve(const QJsonObject &answer) { m_server->on("GET", homePath, Reply::data(json(answer))); }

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
        // answered() reads this log, so a finished home request left from an earlier test would
        // satisfy it at once.
        NetworkLogger::instance().clear();
        m_window = std::make_unique<QWidget>();
        m_window->resize(1200, 800);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup()
    {
        // Takes down in the reverse order of init(): the window goes while the server still
        // exists, and the server goes last.
        m_window.reset();
        dropConnections();
        m_server.reset();
    }

    void anOverTakenAnswerIsDropped()
    {
        Gate first;
        // The handler outlives this statement inside the server and must run off the test's
        // thread, since it blocks on the gate while the test goes on. Hence the shared, atomic
        // counter.
        auto calls = std::make_shared<std::atomic<int>>(0);
        m_server->on("GET", homePath, [calls, held = first.future()](const RecordedRequest &) {
            if (++*calls == 1) {
                held.wait();
                return Reply::data(json(home("first", {})));
            }
            return Reply::data(json(home("second", {})));
        });
        HomePoetryPanel *panel = build();
        QVERIFY(visibleChild<QLabel>(panel, "homePoetryLoading"));
        // Waits until the first request is in the handler and held. Reloading sooner could let the
        // second request be counted as call 1.
        QTRY_COMPARE(calls->load(), 1);
        emit api().changed(); // another session: load again
        QTRY_COMPARE(recommended(panel), QStringLiteral("second"));
        first.open();
        // The panel shows "second" before and after, so the comparison below means something only
        // once the late "first" has been delivered. This waits for both requests to finish, and
        // processEvents() then runs what is still queued.
        QTRY_VERIFY(answered(homePath));
        QCoreApplication::processEvents();
        QCOMPARE(recommended(panel), QStringLiteral("second"));
        QCOMPARE(m_server->requestsTo("GET", homePath).size(), 2);
    }

    void checkInOvertakesALoadAndSendsOnce()
    {
        serve(home("wang-wei", reciting(1)));
        HomePoetryPanel *panel = build();
        QTRY_VERIFY(panel->data());
        QCOMPARE(dailyLine(panel), QStringLiteral("已完成 1 次 · 坚持每日温习"));

        // A reload in flight keeps what is shown; the check-in then drops its answer.
        Gate load;
        // The held reload carries another slug, "other", so if its answer were applied it would
        // show in recommended().
        m_server->on("GET", homePath, load.holding(Reply::data(json(home("other", reciting(1))))));
        Gate post;
        m_server->on("POST", dailyPath, post.holding(Reply::data(json(reciting(2)))));
        emit api().changed();
        QTRY_COMPARE(m_server->requestsTo("GET", homePath).size(), 2);
        QCOMPARE(recommended(panel), QStringLiteral("wang-wei"));
        QVERIFY(visibleChild<QWidget>(panel, "homePoetryRecommendation"));
        QPushButton *button = panel->dailyButton();
        QCOMPARE(button->text(), QStringLiteral("完成一首"));
        // A double click and a further click all come before the POST is answered; the busy state
        // must swallow all but the first.
        QTest::mouseDClick(button, Qt::LeftButton);
        button->click();
        QVERIFY(panel->isBusy());
        QVERIFY(!button->isEnabled());
        QTRY_COMPARE(m_server->requestsTo("POST", dailyPath).size(), 1);
        // The reload is let through while the POST is still held, so its answer arrives during the
        // check-in and has to be dropped.
        load.open();
        QTRY_VERIFY(answered(homePath));
        post.open();
        QTRY_COMPARE(dailyLine(panel), QStringLiteral("已完成 2 次 · 坚持每日温习"));
        QVERIFY(SnackBar::current(panel));
        QCOMPARE(SnackBar::current(panel)->text(), QStringLiteral("已记一首"));
        QCOMPARE(recommended(panel),
                 QStringLiteral("wang-wei")); // the check-in changes only the daily record
        QVERIFY(!panel->isBusy());
        // Asks the panel for its button again instead of using `button`, since a redraw may have
        // replaced that widget.
        QVERIFY(panel->dailyButton()->isEnabled());
        QCOMPARE(visibleChild<PoetryDailyBar>(panel)->value(), 0.4);
        // The earlier wait ends as soon as one POST has arrived; this second count catches one
        // sent after it.
        QCOMPARE(m_server->requestsTo("POST", dailyPath).size(), 1);
    }

    // The server's own message follows the fixed prefix in the snack bar, the count stays at 1,
    // and the button is enabled again for another try.
    void failedCheckInKeepsThePanel()
    {
        serve(home("wang-wei", reciting(1)));
        m_server->on("POST", dailyPath, Reply::error(409, QStringLiteral("今天已完成")));
        HomePoetryPanel *panel = build();
        QTRY_VERIFY(panel->data());
        panel->dailyButton()->click();
        QTRY_VERIFY(SnackBar::current(panel));
        QCOMPARE(SnackBar::current(panel)->text(), QStringLiteral("打卡失败：今天已完成"));
        QCOMPARE(dailyLine(panel), QStringLiteral("已完成 1 次 · 坚持每日温习"));
        QVERIFY(panel->dailyButton()->isEnabled());
    }

    void pickOneShowsOnlyWithoutAPoem_data()
    {
        QTest::addColumn<QJsonValue>("poem");
        QTest::addColumn<QString>("button");
        QTest::newRow("reciting") << QJsonValue(QJsonObject{{"slug", "a"}, {"title", "甲"}})
                                  << QStringLiteral("完成一首");
        // Undefined stands for an absent key, which differs from an explicit null in JSON; both
        // must count as having no poem.
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << QStringLiteral("去挑一首");
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << QStringLiteral("去挑一首");
    }
    void pickOneShowsOnlyWithoutAPoem()
    {
        QFETCH(QJsonValue, poem);
        QFETCH(QString, button);
        QJsonObject daily{{"learned_today", 2}};
        if (!poem.isUndefined())
            daily.insert("poem", poem);
        serve(home({}, daily));
        HomePoetryPanel *panel = build();
        QTRY_VERIFY(panel->data());
        QCOMPARE(panel->dailyButton()->text(), button);
        QVERIFY(visibleChild<QWidget>(panel, "homePoetryNoRecommendation"));
        // Two poems learned but nothing to divide by: the bar stays at 0.0.
        QCOMPARE(visibleChild<PoetryDailyBar>(panel)->value(), 0.0); // no weekly target
    }

    void closingThePoetryScreenReloads()
    {
        serve(home("wang-wei", {}));
        HomePoetryPanel *panel = build();
        QTRY_VERIFY(panel->data());
        // The daily record is empty, so there is no poem to check in and the button opens the
        // poetry screen on a category instead.
        panel->dailyButton()->click();
        QTRY_VERIFY(m_window->findChild<PoetryPage *>());
        auto *page = m_window->findChild<PoetryPage *>();
        QCOMPARE(page->currentView()->property(PoetryPage::viewKeyProperty).toString(),
                 QStringLiteral("poetry-category-bibei"));
        // Opening the screen sends no home request; the count rises to 2 on the way back.
        QCOMPARE(m_server->requestsTo("GET", homePath).size(), 1);

        QTest::mouseClick(m_window->findChild<QAbstractButton *>("poetryScreenBack"), Qt::LeftButton);
        QTRY_COMPARE(m_server->requestsTo("GET", homePath).size(), 2);
        // The old page must be gone before the next one opens, or findChild() could return it and
        // the key check would read the wrong view.
        QTRY_VERIFY(!m_window->findChild<PoetryPage *>());

        // The recommendation opens its poem the same way.
        QTRY_VERIFY(visibleChild<QWidget>(panel, "homePoetryRecommendation"));
        QTest::mouseClick(visibleChild<QWidget>(panel, "homePoetryRecommendation"), Qt::LeftButton);
        QTRY_VERIFY(m_window->findChild<PoetryPage *>());
        QCOMPARE(m_window->findChild<PoetryPage *>()
                     ->currentView()
                     ->property(PoetryPage::viewKeyProperty)
                     .toString(),
                 QStringLiteral("poetry-detail-wang-wei"));
        QTest::mouseClick(m_window->findChild<QAbstractButton *>("poetryScreenBack"), Qt::LeftButton);
        QTRY_COMPARE(m_server->requestsTo("GET", homePath).size(), 3);
    }

    void failedLoadShowsARetryLine()
    {
        m_server->on("GET", homePath, Reply::error(503, QStringLiteral("服务维护中")));
        HomePoetryPanel *panel = build();
        QTRY_VERIFY(panel->error());
        auto *retry = visibleChild<QPushButton>(panel, "homePoetryRetry");
        QCOMPARE(retry->text(), QStringLiteral("服务维护中 · 点击重试"));
        // A failed load replaces the panel's content with the retry line but leaves the entry
        // widget in place.
        QVERIFY(m_entry && m_entry->isVisibleTo(panel));
        // The good answer is scripted before the click, so the retry cannot meet the 503 again.
        serve(home("wang-wei", reciting(0)));
        retry->click();
        QTRY_VERIFY(panel->data());
        QVERIFY(!panel->error());
        QVERIFY(visibleChild<QWidget>(panel, "homePoetryRecommendation"));
    }
};

// Widgets and windows need a full QApplication, unlike the tests of plain logic.
QTEST_MAIN(TestHomePoetryPanel)
#include "test_home_poetry_panel.moc"
