/*
 * Runs appMain on a bare QMainWindow against a fake platform and a loopback server, and checks how
 * the window is prepared and which view start-up ends in. init installs the fakes, clears the
 * service registry and points api() at a new server, so a test has to set its fakes, stored
 * session and server replies before it starts appMain. Start-up goes on in the event loop, so its
 * results are awaited with the QTRY_ macros.
 */
#include "main.h"

#include "services/api.h"
#include "services/async.h"
#include "services/service_registry.h"
#include "shell.h"
#include "support/environment.h"
#include "support/exchange_watch.h"
#include "support/fake_platform.h"
#include "support/loopback_server.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QTest>

#include <memory>

namespace {

// The fake window control, applied to a real window as well, so its minimum size holds.
class AppliedWindowControl : public FakeWindowControl
{
public:
    explicit AppliedWindowControl(QWidget *window) : m_window(window) {}
    void setSize(const QSize &s) override
    {
        FakeWindowControl::setSize(s);
        m_window->resize(s);
    }
    void setMinimumSize(const QSize &s) override
    {
        FakeWindowControl::setMinimumSize(s);
        m_window->setMinimumSize(s);
    }

private:
    // Not owned: no size call may reach this control once the window is gone.
    QWidget *m_window;
};

// Requests other than the release check, which the shell makes after its first frame.
int requestsBesidesReleaseCheck(const LoopbackServer &server)
{
    // Each comparison adds 0 or 1: two release checks and one other request give 1.
    int count = 0;
    for (const RecordedRequest &request : server.requests())
        count += request.path != QLatin1String("/api/v1/app/latest");
    return count;
}

} // namespace

class TestMain : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    void init()
    {
        m_fakes = installFakePlatform();
        ServiceRegistry::instance().clear();
        m_server = std::make_unique<LoopbackServer>();
        api().setServerUrl(m_server->baseUrl());
    }

    void cleanup()
    {
        // The services go first, while the server they were pointed at still exists.
        ServiceRegistry::instance().clear();
        m_server.reset();
    }

    void startsAtSignInWithoutAnyRequest()
    {
        QMainWindow window;
        auto control = std::make_unique<AppliedWindowControl>(&window);
        // Registration takes the ownership; the raw pointer stays to read what this control,
        // rather than m_fakes.window, has recorded.
        AppliedWindowControl *windowControl = control.get();
        Platform::instance().registerWindow(std::move(control));

        const testenv::ExchangeWatch exchanges;
        runDetached(appMain(&window), "start-up");
        QTRY_VERIFY(qobject_cast<LeafwayApp *>(window.centralWidget()));
        // The wait above has already proved the type, so the static cast holds.
        auto *root = static_cast<LeafwayApp *>(window.centralWidget());
        QVERIFY(root->home()->signInView());
        QVERIFY(!root->home()->currentPage());
        // Start-up is over once the window is shown and what that queued has run.
        QTRY_VERIFY(windowControl->shown);
        QVERIFY(testenv::handleQueued());
        // The release check may or may not have begun by now: 1 - 1 and 0 - 0 both pass.
        QCOMPARE(exchanges.begun() - exchanges.begun("GET", "/api/v1/app/latest"), 0);
        QCOMPARE(requestsBesidesReleaseCheck(*m_server), 0);
        QCOMPARE(api().appVersion(), QStringLiteral("1.2.3"));

        QCOMPARE(windowControl->minimumSize, QSize(1120, 720));
        QCOMPARE(windowControl->title, QStringLiteral("晴川阅"));
        QCOMPARE(windowControl->background, QColor::fromRgb(0xF4F3F9));
        QVERIFY(windowControl->shown);
        // Resizing below the minimum stops at it.
        window.resize(800, 500);
        // Qt bounds a resize by the widget's minimum size, which AppliedWindowControl has passed
        // on to the real window.
        QCOMPARE(window.size(), QSize(1120, 720));
        window.resize(1120, 720);
        QCOMPARE(window.size(), QSize(1120, 720));
    }

    void windowPreparation_data()
    {
        QTest::addColumn<bool>("fullScreen");
        QTest::addColumn<bool>("maximized");
        QTest::addColumn<bool>("minimized");
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QPoint>("position");
        // Every row expects these calls in this order; a window state that must be undone puts its
        // own call in front.
        const QStringList tail{"size", "position", "minimumSize", "background", "title", "show", "focus"};
        // The window of 1360 x 860 is centred: (1920 - 1360) / 2 = 280 and (1080 - 860) / 2 = 110.
        QTest::newRow("normal") << false << false << false << QRect(0, 0, 1920, 1080) << tail
                                << QPoint(280, 110);
        QTest::newRow("full screen") << true << false << false << QRect(0, 0, 1920, 1080)
                                     << QStringList{"leaveFullScreen"} + tail << QPoint(280, 110);
        QTest::newRow("maximised") << false << true << false << QRect(0, 0, 1920, 1080)
                                   << QStringList{"unmaximize"} + tail << QPoint(280, 110);
        QTest::newRow("minimised") << false << false << true << QRect(0, 0, 1920, 1080)
                                   << QStringList{"restore"} + tail << QPoint(280, 110);
        // (2560 - 1360) / 2 = 600 and (1400 - 860) / 2 = 270, each added to the work area's own
        // origin.
        QTest::newRow("second screen, offset work area")
            << false << false << false << QRect(1920, 40, 2560, 1400) << tail << QPoint(1920 + 600, 40 + 270);
        // Centring would give x = 100 - 40 = 60 and y = 20 - 30 = -10, both outside the area, so
        // its top left corner is expected instead.
        QTest::newRow("screen smaller than the window: title bar stays on it")
            << false << false << false << QRect(100, 20, 1280, 800) << tail << QPoint(100, 20);
    }
    void windowPreparation()
    {
        QFETCH(bool, fullScreen);
        QFETCH(bool, maximized);
        QFETCH(bool, minimized);
        QFETCH(QRect, screen);
        QFETCH(QStringList, calls);
        QFETCH(QPoint, position);
        m_fakes.window->fullScreen = fullScreen;
        m_fakes.window->maximized = maximized;
        m_fakes.window->minimized = minimized;
        m_fakes.screen->geometry = screen;

        QMainWindow window;
        runDetached(appMain(&window), "start-up");
        // "focus" ends the expected list in each row, so once it is recorded the whole list can be
        // compared.
        QTRY_VERIFY(m_fakes.window->calls.contains("focus"));
        QCOMPARE(m_fakes.window->calls, calls);
        QCOMPARE(m_fakes.window->currentSize, QSize(1360, 860));
        QCOMPARE(m_fakes.window->position, position);
        QVERIFY(!m_fakes.window->fullScreen && !m_fakes.window->maximized && !m_fakes.window->minimized);
        // Start-up still has to fill the window; waiting for that keeps the local window alive
        // until then.
        QTRY_VERIFY(window.centralWidget());
    }

    void waitsForTheRestoreOnItsPlainBackground()
    {
        // A stored session whose access token has expired and whose refresh token has not:
        // start-up waits for the refresh, which fails, and then shows the sign-in view.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // The expiries are epoch milliseconds: one second ago for access, 24 hours ahead for
        // refresh.
        m_fakes.preferences->values.insert(
            "velmora_session",
            QString::fromUtf8(QJsonDocument(QJsonObject{{"user", QJsonObject{{"id", 7}, {"email", "a@b.cn"}}},
                                                        {"access_exp", now - 1000},
                                                        {"refresh_exp", now + 86'400'000}})
                                  .toJson(QJsonDocument::Compact)));
        m_fakes.credentials->secrets.insert("velmora_access_token", "old-access");
        m_fakes.credentials->secrets.insert("velmora_refresh_token", "refresh-1");
        Reply refused = Reply::error(401, QStringLiteral("登录已过期"));
        // The delay holds the refresh open while the test looks at the empty window; an immediate
        // answer could fill it before the check.
        refused.delayBeforeHeadersMs = 400;
        m_server->on("POST", "/api/v1/auth/refresh", refused);

        QMainWindow window;
        runDetached(appMain(&window), "start-up");
        // The window is up while the refresh is on its way, with nothing in it yet.
        QTRY_VERIFY(m_fakes.window->shown);
        QTRY_COMPARE(m_server->requestsTo("POST", "/api/v1/auth/refresh").size(), 1);
        QVERIFY(!window.centralWidget());
        QTRY_VERIFY(window.centralWidget());
        auto *root = qobject_cast<LeafwayApp *>(window.centralWidget());
        QVERIFY(root && root->home()->signInView());
        QVERIFY(!api().isSignedIn());
    }

    void storedSessionStartsSignedInWithoutARefresh()
    {
        // Access has ten minutes left (600'000 ms), so the stored tokens serve as they are and no
        // refresh may be requested.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        m_fakes.preferences->values.insert(
            "velmora_session", QString::fromUtf8(QJsonDocument(QJsonObject{{"user", QJsonObject{{"id", 7}}},
                                                                           {"access_exp", now + 600'000},
                                                                           {"refresh_exp", now + 86'400'000}})
                                                     .toJson(QJsonDocument::Compact)));
        m_fakes.credentials->secrets.insert("velmora_access_token", "access-1");
        m_fakes.credentials->secrets.insert("velmora_refresh_token", "refresh-1");

        QMainWindow window;
        runDetached(appMain(&window), "start-up");
        QTRY_VERIFY(window.centralWidget());
        auto *root = qobject_cast<LeafwayApp *>(window.centralWidget());
        QVERIFY(root && root->home()->currentPage());
        QVERIFY(!root->home()->signInView());
        QVERIFY(api().isSignedIn());
        QCOMPARE(m_server->requestsTo("POST", "/api/v1/auth/refresh").size(), 0);
    }

    void unreadableVersionStaysZero()
    {
        // A failed read must not stop start-up: the window still gets its content, and the version
        // reads 0.0.0 instead of the 1.2.3 seen in the first test.
        m_fakes.packageInfo->fails = true;
        QMainWindow window;
        runDetached(appMain(&window), "start-up");
        QTRY_VERIFY(window.centralWidget());
        QCOMPARE(api().appVersion(), QStringLiteral("0.0.0"));
    }

private:
    FakePlatform m_fakes{};
    // Made anew for each test, so the recorded requests start from none.
    std::unique_ptr<LoopbackServer> m_server;
};

QTEST_MAIN(TestMain)
#include "test_main.moc"
