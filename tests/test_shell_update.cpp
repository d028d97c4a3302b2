/*
 * Runs the real application shell in a window against a loopback HTTP server and follows what a
 * release answer leads to. Each test first registers the answer to the release check, signs in if
 * it needs the sidebar, and then calls showShell, since the check starts with the shell. Results
 * arrive through the event loop, so the tests poll for widgets and count requests at the server.
 * Server, services and window are renewed for every test, which keeps those counts independent.
 */
#include "shell.h"

#include "pages/debug_network_page.h"
#include "pages/route_registry.h"
#include "pages/update/update_checker.h"
#include "services/api.h"
#include "services/service_registry.h"
#include "services/settings.h"
#include "support/environment.h"
#include "support/exchange_watch.h"
#include "support/fake_platform.h"
#include "support/loopback_server.h"
#include "support/task_wait.h"
#include "widgets/overlay_route.h"

#include <QDir>
#include <QMainWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// Plain pages: only the sidebar and the update dialog matter here.
void usePlainPages()
{
    RouteRegistry &registry = RouteRegistry::instance();
    registry.reset();
    registry.setSignInView([](QWidget *parent) { return new QWidget(parent); });
    registry.setPage(registry.startRoute(),
                     [](const Navigator &, QWidget *parent) { return new QWidget(parent); });
}

QByteArray releaseAnswer(const QString &downloadUrl, bool force)
{
    // A forced release is sent as the number 1 and a normal one as the boolean false, so both
    // spellings of the flag get read. The two-argument arg() fills both places in one pass, so a
    // percent sign in the address cannot be taken for a placeholder.
    return QStringLiteral("{\"has_update\":true,\"latest\":{\"version\":\"2.1.0\",\"download_url\":\"%1\","
                          "\"force_update\":%2}}")
        .arg(downloadUrl, force ? QStringLiteral("1") : QStringLiteral("false"))
        .toUtf8();
}

} // namespace

// The shell's once-per-start release check, its sidebar button and its one dialog at a time.
class TestShellUpdate : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        QVERIFY(m_tmp.isValid());
        // On Unix QDir::tempPath() follows TMPDIR, so temporary files land in a directory that is
        // removed along with this test object.
        qputenv("TMPDIR", m_tmp.path().toUtf8());
        installFakePlatform();
    }

    void init()
    {
        m_server = std::make_unique<LoopbackServer>();
        m_server->on("POST", "/api/v1/auth/email/login",
                     Reply::data("{\"tokens\":{\"access_token\":\"a1\",\"refresh_token\":\"r1\"},"
                                 "\"user\":{\"nickname\":\"晴川读者\",\"user_no\":\"u1\"}}"));
        // The release's download address exists but answers 404, so a download started by a test
        // can deliver no installer.
        m_server->on("GET", "/dl/app.dmg", Reply::error(404, "gone"));
        // Services left from the previous test go first; the api() used next is then pointed at
        // this test's server, whose port may differ.
        ServiceRegistry::instance().clear();
        api().setServerUrl(m_server->baseUrl());
        InstallationSettings::set(InstallationSettings::fromJson({}));
    }

    void cleanup()
    {
        // The window goes first and takes the shell with it, while the services and the server it
        // talks to still exist. m_shell is invalid from here until showShell sets it again.
        m_window.reset();
        ServiceRegistry::instance().clear();
        m_server.reset();
    }

    void pendingReleaseShowsTheButtonAndTwoTapsOpenOneDialog()
    {
        m_server->on("GET", "/api/v1/app/latest",
                     Reply::data(releaseAnswer(m_server->baseUrl() + "/dl/app.dmg", false)));
        // Signing in before the shell is built makes it open with the sidebar, where the update
        // button lives, instead of the sign-in view.
        testenv::waitTask(api().loginByEmail(QStringLiteral("reader@example.com"), QStringLiteral("pw")));
        showShell();
        QVERIFY(m_shell->sidebar());

        QTRY_VERIFY(m_shell->sidebar()->findChild<AppUpdateButton *>());
        auto *button = m_shell->sidebar()->findChild<AppUpdateButton *>();
        QCOMPARE(button->version(), QStringLiteral("2.1.0"));
        QVERIFY(!dialog()); // a normal release waits for the tap

        // Both clicks happen before the event loop runs again, so the second arrives while the
        // first dialog may still be on its way.
        button->click();
        button->click();
        QTRY_VERIFY(dialog());
        QVERIFY(testenv::handleQueued()); // whatever the taps queued has run
        QCOMPARE(m_window->findChildren<AppUpdateDialog *>().size(), 1);

        QTest::mouseClick(dialog()->findChild<QPushButton *>("laterButton"), Qt::LeftButton);
        QTRY_VERIFY(!dialog());
        // The release stays pending: the button is still there and opens the dialog again.
        button = m_shell->sidebar()->findChild<AppUpdateButton *>();
        QVERIFY(button);
        // The widget's disappearance and the prompt's own open flag are waited for separately, so
        // that the next tap comes when the prompt counts itself closed.
        QTRY_VERIFY(!m_shell->updatePrompt()->isDialogOpen());
        button->click();
        QTRY_VERIFY(dialog());
        // Still one request after two openings: the second dialog shows the release already held
        // and does not ask again.
        QCOMPARE(m_server->requestsTo("GET", "/api/v1/app/latest").size(), 1);
    }

    // Nobody signs in here, so there is no sidebar button to tap. The dialog has to open by itself
    // and refuse each way out: close button, later button and going back.
    void forcedReleaseOpensOverTheSignInView()
    {
        m_server->on("GET", "/api/v1/app/latest",
                     Reply::data(releaseAnswer(m_server->baseUrl() + "/dl/app.dmg", true)));
        showShell();
        QVERIFY(m_shell->signInView());
        QTRY_VERIFY(dialog());
        QVERIFY(!dialog()->findChild<QToolButton *>("closeButton")->isVisible());
        QVERIFY(!dialog()->findChild<QPushButton *>("laterButton")->isVisible());
        QVERIFY(!OverlayRoute::of(dialog())->maybePop());
    }

    void noReleaseNoButtonAndOneCheck()
    {
        m_server->on("GET", "/api/v1/app/latest", Reply::data("{\"has_update\":false}"));
        testenv::waitTask(api().loginByEmail(QStringLiteral("reader@example.com"), QStringLiteral("pw")));
        showShell();
        QTRY_COMPARE(m_server->requestsTo("GET", "/api/v1/app/latest").size(), 1);
        // Created once the first check has reached the server, so it counts only exchanges begun
        // after this point. The server's own count could miss a request that has started but not
        // yet arrived.
        const testenv::ExchangeWatch exchanges;
        // Hiding and showing again sends the shell a second show event, which must not repeat the
        // check.
        m_window->hide();
        m_window->show();
        QVERIFY(testenv::handleQueued()); // what the second show queued has run
        QCOMPARE(exchanges.begun("GET", "/api/v1/app/latest"), 0);
        QCOMPARE(m_server->requestsTo("GET", "/api/v1/app/latest").size(), 1);
        QVERIFY(!m_shell->sidebar()->findChild<AppUpdateButton *>());
    }

private:
    void showShell()
    {
        m_window = std::make_unique<QMainWindow>();
        usePlainPages();
        m_shell = new AppShell;
        // The window takes ownership of the shell, so m_shell is a plain pointer that must not be
        // deleted.
        m_window->setCentralWidget(m_shell);
        m_window->resize(1360, 860);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // Searches afresh on each call because a closed dialog is destroyed; a pointer kept from
    // before would dangle.
    AppUpdateDialog *dialog() const { return m_window ? m_window->findChild<AppUpdateDialog *>() : nullptr; }

    QTemporaryDir m_tmp;
    std::unique_ptr<LoopbackServer> m_server;
    std::unique_ptr<QMainWindow> m_window;
    AppShell *m_shell = nullptr;
};

QTEST_MAIN(TestShellUpdate)
#include "test_shell_update.moc"
