/*
 * Drives the update prompt from the release check to the opening of the installer, with a loopback
 * server as the network and a fake platform that records what would have been opened. A case first
 * registers its answers on the server, then runs the check: a forced release opens its dialog by
 * itself, an ordinary one waits for openUpdateDialog or the button. The dialog and its parts are
 * looked up in the window by type and object name, so those names are part of what is tested.
 * Window, server and fakes are new for each case, while the signing key and the temporary folder
 * serve them all.
 */
#include "pages/update/update_checker.h"

#include "services/api.h"
#include "services/async.h"
#include "services/service_registry.h"
#include "services/settings.h"
#include "support/environment.h"
#include "support/exchange_watch.h"
#include "support/fake_platform.h"
#include "support/long_texts.h"
#include "support/loopback_server.h"
#include "support/signing_key.h"
#include "support/task_wait.h"
#include "widgets/overlay_route.h"
#include "widgets/text_beginning.h"

#include <QApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// Serves the installer and its signature alike: a JSON reply with only the content type changed to
// plain bytes.
Reply package(const QByteArray &body)
{
    Reply reply = Reply::json(body);
    reply.contentType = QStringLiteral("application/octet-stream");
    return reply;
}

// A forced release sends force_update as the text "1" and an ordinary one sends the boolean false,
// so the forced cases also show that the text form counts as true. The address goes in unescaped
// and must hold no quote or backslash.
QByteArray releaseAnswer(const QString &downloadUrl, bool force)
{
    // The doubled backslash leaves \n in the JSON, which becomes a line break once parsed. The
    // two-argument arg fills both places in one pass, so a percent sign in the address is not
    // taken for a place.
    return QStringLiteral("{\"has_update\":true,\"latest\":{\"version\":\"2.0.0\",\"download_url\":\"%1\","
                          "\"release_notes\":\"修复朗读中断的问题\\n新增 <b>生词</b> 复习提醒\","
                          "\"force_update\":%2}}")
        .arg(downloadUrl, force ? QStringLiteral("\"1\"") : QStringLiteral("false"))
        .toUtf8();
}

} // namespace

// The cases share the fields below. m_prompt is set only by openDialogWith, so a case that makes
// its own prompt must use its local pointer instead.
class TestUpdateChecker : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        QVERIFY(m_tmp.isValid());
        // On Unix QDir::tempPath() follows TMPDIR, so temporary folders made through it land in
        // m_tmp, where init can clear them and a case can list them.
        qputenv("TMPDIR", m_tmp.path().toUtf8());
    }

    void init()
    {
        // Clears the folders of earlier cases. Without this the ftp case could find a download
        // folder that it did not make.
        for (const QString &entry : QDir(m_tmp.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            QDir(QDir(m_tmp.path()).filePath(entry)).removeRecursively();
        m_fakes = installFakePlatform();
        ServiceRegistry::instance().clear();
        // The public half of m_key goes into the settings, so that a package signed with
        // m_key.sign is accepted.
        InstallationSettings::set(
            InstallationSettings::fromJson(QJsonObject{{"update_public_key", m_key.publicPem()}}));
        m_server = std::make_unique<LoopbackServer>();
        api().setServerUrl(m_server->baseUrl());
        // The running version, which is older than the 2.0.0 in releaseAnswer and appears on the
        // left of the dialog's versions label.
        api().setAppVersion(QStringLiteral("1.4.0"));
        m_window = std::make_unique<QMainWindow>();
        m_window->setCentralWidget(new QWidget);
        m_window->resize(1200, 800);
        m_window->show();
        // isVisible() is true only when every ancestor is shown too, so the window must be up
        // before a case asks it of a button.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup()
    {
        // The window goes first, so its widgets are gone before the server they may still be
        // talking to.
        m_window.reset();
        m_server.reset();
    }

    void forcedReleaseOpensAtOnceAndInstallsByItself()
    {
        const QByteArray body = QByteArray(48 * 1024, 'f');
        // Three chunks with 150 ms between them keep the download running long enough to be seen.
        // With an instant answer the state could pass through Downloading between two polls.
        Reply slow = package(body);
        slow.slowBodyChunks = 3;
        slow.slowBodyChunkDelayMs = 150;
        m_server->on("GET", "/dl/app.dmg", slow);
        // The signature covers the same bytes and is served at the package's address with .sig
        // added.
        m_server->on("GET", "/dl/app.dmg.sig", package(m_key.sign(body)));
        m_server->on("GET", "/api/v1/app/latest",
                     Reply::data(releaseAnswer(m_server->baseUrl() + "/dl/app.dmg", true)));

        auto *prompt = new AppUpdatePrompt(m_window->centralWidget());
        // Started without waiting for its end, so the case can go on and watch the dialog that the
        // check opens.
        runDetached(prompt->checkForUpdate());

        QTRY_VERIFY(dialog());
        QVERIFY(prompt->isDialogOpen());
        QCOMPARE(dialog()->findChild<QLabel *>("title")->text(), QStringLiteral("需要更新后继续使用"));
        QCOMPARE(dialog()->findChild<QLabel *>("versions")->text(), QStringLiteral("v1.4.0  →  v2.0.0"));
        QVERIFY(!dialog()->findChild<QToolButton *>("closeButton")->isVisible());
        QVERIFY(!dialog()->findChild<QPushButton *>("laterButton")->isVisible());

        // It downloads without a tap, and nothing from outside closes it meanwhile.
        QTRY_COMPARE(dialog()->installAction()->state(), AppUpdateInstall::State::Downloading);
        // The key goes to the focused widget, as a user's would, or to the route when nothing has
        // focus.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : route(), Qt::Key_Escape);
        QVERIFY(!route()->maybePop());
        QVERIFY(dialog());
        QVERIFY(!dialog()->findChild<QWidget *>("installButton")->isVisible());

        QTRY_COMPARE(dialog()->installAction()->state(), AppUpdateInstall::State::Launched);
        // One opening and a local file: the downloaded installer was started, and the address was
        // not handed to a browser.
        QCOMPARE(m_fakes.links->opened.size(), 1);
        QVERIFY(m_fakes.links->opened.first().isLocalFile());
        QCOMPARE(statusText(), QStringLiteral("安装程序已打开，请按系统提示完成安装。"));
        // A forced release stays until the application quits for the installer.
        QVERIFY(!route()->maybePop());
        QVERIFY(!dialog()->findChild<QWidget *>("buttonRow")->isVisible());
        QVERIFY(!dialog()->findChild<QToolButton *>("closeButton")->isVisible());
    }

    void forcedFailureOffersTheBrowser()
    {
        // Only the package's address is made to fail. The release check succeeds, so the failure
        // belongs to the install and shows in the dialog.
        m_server->on("GET", "/dl/app.dmg", Reply::error(404, "gone"));
        const QString address = m_server->baseUrl() + "/dl/app.dmg";
        m_server->on("GET", "/api/v1/app/latest", Reply::data(releaseAnswer(address, true)));
        auto *prompt = new AppUpdatePrompt(m_window->centralWidget());
        runDetached(prompt->checkForUpdate());

        QTRY_VERIFY(dialog());
        // Reached without a tap, since a forced release starts its download by itself.
        QTRY_COMPARE(dialog()->installAction()->state(), AppUpdateInstall::State::Failed);
        QCOMPARE(statusText(), QStringLiteral("自动下载或启动安装程序失败，请重试"));
        auto *browser = dialog()->findChild<QPushButton *>("browserButton");
        QVERIFY(browser->isVisible());
        QCOMPARE(dialog()->findChild<QPushButton *>("installButton")->text(), QStringLiteral("重新下载"));
        QVERIFY(!dialog()->findChild<QPushButton *>("laterButton")->isVisible());
        QTest::mouseClick(browser, Qt::LeftButton);
        // The browser gets the release's own address, and nothing else was opened before it.
        QCOMPARE(m_fakes.links->opened, QList<QUrl>{QUrl(address)});
        // Neither the failure nor the visit to the browser releases a forced dialog.
        QVERIFY(!route()->maybePop());
    }

    void answerWithoutLengthShowsIndeterminateProgress()
    {
        const QByteArray body = QByteArray(64 * 1024, 'u');
        Reply slow = package(body);
        slow.slowBodyChunks = 4;
        slow.slowBodyChunkDelayMs = 120;
        m_server->on("GET", "/dl/app.dmg", slow);
        m_server->on("GET", "/dl/app.dmg.sig", package(m_key.sign(body)));
        openDialog(m_server->baseUrl() + "/dl/app.dmg", false);

        QTest::mouseClick(dialog()->findChild<QPushButton *>("installButton"), Qt::LeftButton);
        // Compared at once, without polling: the click itself must enter Downloading before the
        // event loop runs again.
        QCOMPARE(dialog()->installAction()->state(), AppUpdateInstall::State::Downloading);
        auto *text = dialog()->findChild<QLabel *>("progressText");
        auto *bar = dialog()->findChild<QProgressBar *>("progressBar");
        QVERIFY(!dialog()->findChild<QToolButton *>("closeButton")->isVisible());
        QVERIFY(!route()->maybePop());
        // Seen at every change while the chunks arrive: never a percentage.
        QSignalSpy changes(dialog()->installAction(), &AppUpdateInstall::changed);
        // The checks come before the wait, so the state before the first change is seen too. The
        // change that ends the download also ends the loop, and if no signal comes, wait() times
        // out and fails the case instead of hanging it.
        while (dialog()->installAction()->state() == AppUpdateInstall::State::Downloading) {
            QCOMPARE(text->text(), QStringLiteral("正在下载安装包…"));
            QVERIFY(text->isVisible());
            QVERIFY(bar->isVisible());
            // A maximum of 0, with the minimum also 0, is how QProgressBar shows a busy bar
            // without a percentage.
            QCOMPARE(bar->maximum(), 0);
            QVERIFY(!dialog()->findChild<QLabel *>("progressPercent")->isVisible());
            QVERIFY(changes.wait());
        }
        QCOMPARE(dialog()->installAction()->state(), AppUpdateInstall::State::Launched);
        QVERIFY(!bar->isVisible());
        // Launched keeps the dialog open, but it may be closed now.
        QVERIFY(dialog()->findChild<QToolButton *>("closeButton")->isVisible());
    }

    void ftpAddressFailsWithoutDownloading()
    {
        // This address parses as a URL, so it gets the general failure text, unlike the broken one
        // in the next case.
        openDialog(QStringLiteral("ftp://127.0.0.1/app.dmg"), false);
        QTest::mouseClick(dialog()->findChild<QPushButton *>("installButton"), Qt::LeftButton);
        QTRY_COMPARE(dialog()->installAction()->state(), AppUpdateInstall::State::Failed);
        QCOMPARE(statusText(), QStringLiteral("自动下载或启动安装程序失败，请重试"));
        // init emptied the temporary folder, so a match here could only come from this case.
        QVERIFY(QDir(QDir::tempPath()).entryList({"leafway-update-*"}, QDir::Dirs).isEmpty());
        // An ordinary release can still be put off after a failure, and the browser is not offered
        // here as it is for the forced one.
        QVERIFY(dialog()->findChild<QPushButton *>("laterButton")->isVisible());
        QVERIFY(!dialog()->findChild<QPushButton *>("browserButton")->isVisible());
        QCOMPARE(dialog()->findChild<QPushButton *>("installButton")->text(), QStringLiteral("重新下载"));
    }

    void unparsableAddressSaysSo()
    {
        // The bracket of the IPv6 host is never closed, so QUrl cannot parse the address.
        openDialog(QStringLiteral("http://[::1"), false);
        QTest::mouseClick(dialog()->findChild<QPushButton *>("installButton"), Qt::LeftButton);
        // Failed within the click itself, so no polling is needed, where the ftp case has to wait
        // for it.
        QCOMPARE(dialog()->installAction()->state(), AppUpdateInstall::State::Failed);
        QCOMPARE(statusText(), QStringLiteral("安装包链接无效，请联系管理员"));
        QCOMPARE(m_server->requestCount(), 1); // only the release check
    }

    void normalReleaseClosesOnlyByHandOrBack()
    {
        openDialog(m_server->baseUrl() + "/dl/app.dmg", false);
        QCOMPARE(dialog()->findChild<QLabel *>("title")->text(), QStringLiteral("新版本已准备好"));
        // The notes are shown literally.
        QCOMPARE(dialog()->findChild<QLabel *>("releaseNotes")->textFormat(), Qt::PlainText);
        QVERIFY(dialog()->findChild<QLabel *>("releaseNotes")->text().contains("<b>生词</b>"));
        QVERIFY(!dialog()->findChild<QWidget *>("status")->isVisible());
        QSignalSpy closed(route(), &OverlayRoute::closed);
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : route(), Qt::Key_Escape);
        // Runs what the key may have queued before the count is read. A close still waiting in the
        // queue would otherwise be missed.
        QVERIFY(testenv::handleQueued());
        QCOMPARE(closed.size(), 0);
        QVERIFY(dialog());
        QTest::mouseClick(dialog()->findChild<QPushButton *>("laterButton"), Qt::LeftButton);
        // The dialog leaving the window and the prompt's own flag are awaited separately, as both
        // must be settled before the dialog is opened again.
        QTRY_VERIFY(!dialog());
        QTRY_VERIFY(!m_prompt->isDialogOpen());

        // A back request from outside is honoured while nothing runs.
        runDetached(m_prompt->openUpdateDialog());
        QTRY_VERIFY(dialog());
        QVERIFY(route()->maybePop());
        QTRY_VERIFY(!m_prompt->isDialogOpen());
    }

    // The release's version and notes are the server's text at any length: each label lays out
    // a bounded beginning, which still reads as the server's text.
    void longServerTextsAreCut_data() { longtexts::addRows(); }
    void longServerTextsAreCut()
    {
        QFETCH(QString, text);
        // Built as an object so that the text is escaped whatever it holds, which releaseAnswer
        // does not do.
        const QJsonObject latest{{"version", text},
                                 {"download_url", m_server->baseUrl() + "/dl/app.dmg"},
                                 {"release_notes", text},
                                 {"force_update", false}};
        openDialogWith(QJsonDocument(QJsonObject{{"has_update", true}, {"latest", latest}}).toJson(), false);
        const QString versionsLead = QStringLiteral("v1.4.0  →  v");
        const QList<std::pair<const char *, QString>> labels{{"releaseNotes", text},
                                                             {"versions", versionsLead + text}};
        for (const auto &[name, full] : labels) {
            const QString shown = dialog()->findChild<QLabel *>(name)->text();
            // The extra character is the ellipsis that follows the cut.
            QVERIFY2(shown.size() <= kLongestBeginning + 1, name);
            QVERIFY2(shown.endsWith(QStringLiteral("…")), name);
            // Without its ellipsis the label must be an exact start of the full text. The lead is
            // 12 characters, so more than 20 must show: at least 21, less the ellipsis and the
            // lead, leaves 8 of the server's own.
            QVERIFY2(shown.size() > versionsLead.size() + 8 && full.startsWith(shown.chopped(1)), name);
        }
        // The sidebar's button names the version in its tooltip.
        QWidget *button = m_prompt->makeButton(m_window->centralWidget());
        QVERIFY(button);
        // The 16 characters leave room for the ellipsis and the fixed words, which take 7 in the
        // lead checked below.
        QVERIFY(button->toolTip().size() <= kLongestBeginning + 16);
        QVERIFY(button->toolTip().contains(QStringLiteral("发现新版本 v") + text.left(8)));
    }

    void twoTapsOpenOneDialog()
    {
        m_server->on("GET", "/api/v1/app/latest",
                     Reply::data(releaseAnswer(m_server->baseUrl() + "/dl/app.dmg", false)));
        auto *prompt = new AppUpdatePrompt(m_window->centralWidget());
        // No release is known before the check, so there is no button to make.
        QVERIFY(!prompt->makeButton(m_window->centralWidget()));
        runDetached(prompt->checkForUpdate());
        QTRY_VERIFY(prompt->pendingUpdate().has_value());
        QVERIFY(!dialog()); // only a forced release opens by itself

        auto *button = qobject_cast<AppUpdateButton *>(prompt->makeButton(m_window->centralWidget()));
        QVERIFY(button);
        // A child widget made after its parent was shown stays hidden until it is shown itself,
        // and the mouse click needs a visible target.
        button->show();
        QCOMPARE(button->text(), QStringLiteral("升级"));
        QCOMPARE(button->accessibleName(), QStringLiteral("升级到版本 2.0.0"));
        QVERIFY(button->toolTip().contains(QStringLiteral("发现新版本 v2.0.0")));
        QTest::mouseClick(button, Qt::LeftButton);
        button->click(); // the second tap, before the first dialog has closed
        QTRY_VERIFY(dialog());
        QVERIFY(testenv::handleQueued()); // whatever the taps queued has run
        // dialog() gives only the first match, so a second dialog would show only in the full
        // list.
        QCOMPARE(m_window->findChildren<AppUpdateDialog *>().size(), 1);

        QTest::mouseClick(dialog()->findChild<QPushButton *>("laterButton"), Qt::LeftButton);
        QTRY_VERIFY(!dialog());
        QTRY_VERIFY(!prompt->isDialogOpen());
        // The guard against a second tap must end with the dialog, so the same button opens it
        // again.
        button->click();
        QTRY_VERIFY(dialog());
    }

    void checkRunsOncePerStart()
    {
        m_server->on("GET", "/api/v1/app/latest", Reply::data("{\"has_update\":false}"));
        auto *prompt = new AppUpdatePrompt(m_window->centralWidget());
        testenv::waitTask(prompt->checkForUpdate());
        // Begins after the first check has ended, so the single request shows that a finished
        // check is remembered, not merely that two running ones were joined.
        testenv::waitTask(prompt->checkForUpdate());
        QCOMPARE(m_server->requestsTo("GET", "/api/v1/app/latest").size(), 1);
        QVERIFY(!prompt->pendingUpdate());
    }

private:
    // Gives each detached task the same label. The leading :: picks the free function over this
    // member, and the task is moved because it cannot be copied.
    static void runDetached(QCoro::Task<> task) { ::runDetached(std::move(task), "test"); }

    // Opens the dialog of a release through the prompt, as the sidebar button does.
    void openDialog(const QString &downloadUrl, bool force)
    {
        openDialogWith(releaseAnswer(downloadUrl, force), force);
    }

    // `force` must agree with the answer, since it decides who opens the dialog: the check does so
    // for a forced release, this helper for an ordinary one.
    void openDialogWith(const QByteArray &answer, bool force)
    {
        m_server->on("GET", "/api/v1/app/latest", Reply::data(answer));
        m_prompt = new AppUpdatePrompt(m_window->centralWidget());
        // Awaited to its end, so the release is known before it is looked at and before the dialog
        // is asked for.
        testenv::waitTask(m_prompt->checkForUpdate());
        QVERIFY(m_prompt->pendingUpdate());
        if (!force)
            runDetached(m_prompt->openUpdateDialog());
        QTRY_VERIFY(dialog());
        // The dialog exists before it is shown, and the cases ask isVisible() of its parts right
        // after this.
        QTRY_VERIFY(dialog()->isVisible());
    }

    // Searched anew on each call and null once the dialog or the window is gone, so the cases can
    // poll it to see the dialog open and close.
    AppUpdateDialog *dialog() const { return m_window ? m_window->findChild<AppUpdateDialog *>() : nullptr; }
    OverlayRoute *route() const { return OverlayRoute::of(dialog()); }
    // Needs an open dialog, as neither pointer is checked.
    QString statusText() const { return dialog()->findChild<QLabel *>("statusText")->text(); }

    // Deletes its folder when the test object goes, so it outlasts every case that writes there.
    QTemporaryDir m_tmp;
    SigningKey m_key;
    FakePlatform m_fakes{};
    std::unique_ptr<LoopbackServer> m_server;
    std::unique_ptr<QMainWindow> m_window;
    // Does not own the prompt, and turns null when the prompt is destroyed.
    QPointer<AppUpdatePrompt> m_prompt;
};

// Makes a full QApplication, which the widgets here need.
QTEST_MAIN(TestUpdateChecker)
#include "test_update_checker.moc"
