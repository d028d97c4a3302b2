/*
 * Drives an AppShell in a shown QMainWindow through sign-in, navigation, sign-out, the debug lock
 * and the sidebar, with plain widgets for several pages and a loopback server for the network.
 * RecordingFactory registers those pages and keeps the Navigator each was given, through which the
 * tests move the shell as a page would. init sets up server, services, factory, window and shell
 * in that order, and cleanup starts with the window. Coroutines and deferred deletes finish in the
 * event loop, so tests wait with QTRY_ macros or flush the deletes before they compare.
 */
#include "shell.h"

#include "pages/debug_network_page.h"
#include "pages/home/home_routes_model.h"
#include "pages/poetry/poetry_quiz_play_view.h"
#include "pages/poetry/poetry_theme.h"
#include "pages/library/library_routes_model.h"
#include "pages/news/news_routes_model.h"
#include "pages/profile/profile_routes_model.h"
#include "pages/reader/reader_routes_model.h"
#include "pages/route_registry.h"
#include "pages/shelf/shelf_routes_model.h"
#include "pages/vocabulary/vocabulary_routes_model.h"
#include "pages/update/update_checker.h"
#include "services/api.h"
#include "services/async.h"
#include "services/network_logger.h"
#include "services/service_registry.h"
#include "services/settings.h"
#include "shell_sidebar.h"
#include "support/environment.h"
#include "support/exchange_watch.h"
#include "support/fake_platform.h"
#include "support/loopback_server.h"
#include "widgets/elided_label.h"
#include "widgets/focus_ring.h"
#include "widgets/snack_bar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// The import panel the shelf offers, as the resource list's pick reaches it.
QCoro::Task<bool> offeredImport(QPointer<QWidget> context, QString shareLink)
{
    // A copy: the offer lives in the registry, which a test may reset meanwhile.
    const ShelfImport import = RouteRegistry::instance().offered<ShelfImport>(routes::shelfImport);
    // The copy lives in this coroutine's frame until the awaited task ends, so what a coroutine
    // lambda has captured stays valid while it is suspended.
    co_return co_await import(context, shareLink);
}

// Builds plain pages in place of the registered ones and keeps what the shell handed each.
class RecordingFactory
{
public:
    RecordingFactory()
    {
        RouteRegistry &registry = RouteRegistry::instance();
        // Drops earlier overrides first. Routes not recorded below keep their own page, as the
        // quiz test needs of the poetry section.
        registry.reset();
        registry.setSignInView([this](QWidget *parent) { return page(QStringLiteral("LoginView"), parent); });
        record(routes::home, QStringLiteral("HomePage"), &home);
        record(routes::shelf, QStringLiteral("ShelfPage"), &shelf);
        record(routes::series, QStringLiteral("SeriesPage"), &series);
        record(routes::resources, QStringLiteral("ResourceListPage"), &resources);
        record(routes::me, QStringLiteral("MePage"), &me);
        record(routes::reader, QStringLiteral("ReaderPage"), &reader);
        // With nullptr, record() builds and counts the page but keeps no navigator.
        record(routes::words, QStringLiteral("WordbookPage"), nullptr);
        registry.offer<ShelfImport>(routes::shelfImport,
                                    [this](QPointer<QWidget>, QString shareLink) -> QCoro::Task<bool> {
                                        importedLinks << shareLink;
                                        co_return importSubmits;
                                    });
    }
    // The registered lambdas hold this factory's address, so they have to leave the registry
    // before it is gone.
    ~RecordingFactory() { RouteRegistry::instance().reset(); }

    // What the resource list does with a picked link: the shelf's import panel over the shelf.
    void pick(const QString &shareLink) const
    {
        // The navigator is filled in when the shell builds the list page, so a test has to open
        // that route before it picks. The link is captured by value, so the callback does not
        // depend on the caller's string.
        resources.showOver(routes::shelf, [shareLink](QPointer<QWidget> context) {
            return offeredImport(context, shareLink);
        });
    }

    QWidget *page(const QString &name, QWidget *parent)
    {
        // QMap's operator[] starts an absent name at 0, so the first build leaves 1.
        ++built[name];
        auto *widget = new QWidget(parent);
        widget->setObjectName(name);
        return widget;
    }

    // Builds by object name over the factory's life; a page that was rebuilt, not kept, shows as a
    // higher count.
    QMap<QString, int> built;
    // Each navigator is that of the latest build of its page. The next build overwrites it, so a
    // test that still needs the earlier one copies it first.
    Navigator home;
    Navigator shelf;
    Navigator series;
    Navigator resources;
    Navigator me;
    Navigator reader;
    QStringList importedLinks;
    // The offered import's answer: true stands for a submitted import, after which the shell
    // reloads the shelf, false for a dismissed panel.
    bool importSubmits = true;

private:
    void record(const QString &route, const QString &name, Navigator *into)
    {
        RouteRegistry::instance().setPage(route,
                                          [this, name, into](const Navigator &navigator, QWidget *parent) {
                                              // A copy is kept, since the reference is only good
                                              // for this call.
                                              if (into)
                                                  *into = navigator;
                                              return page(name, parent);
                                          });
    }
};

QCoro::Task<> signIn()
{
    co_await api().loginByEmail(QStringLiteral("reader@example.com"), QStringLiteral("pw"));
}

// Under the token from the login this call is answered 401, so making it right after a sign-in
// brings about a token refresh.
QCoro::Task<> authenticatedCall()
{
    co_await api().request(QStringLiteral("GET"), QStringLiteral("/api/v1/study/summary"));
}

} // namespace

class TestShell : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        // Installed once for all tests here, so a test that changes a fake has to put it back, as
        // the site link test does with the result.
        m_fakes = installFakePlatform();
        installFocusRing(); // as the app does
    }

    void init()
    {
        m_server = std::make_unique<LoopbackServer>();
        // Each sign-in hands out tokens that a refresh replaces; only the newest token is accepted.
        m_server->on(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/email/login"),
                     Reply::data("{\"tokens\":{\"access_token\":\"a1\",\"refresh_token\":\"r1\"},"
                                 "\"user\":{\"nickname\":\"晴川读者\",\"user_no\":\"u1\"}}"));
        m_server->on(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/refresh"),
                     Reply::data("{\"tokens\":{\"access_token\":\"a2\",\"refresh_token\":\"r2\"}}"));
        m_server->on(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/logout"), Reply::data("{}"));
        // The token from the login gets 401 and the one from the refresh gets {}, so a call made
        // after signing in can succeed only once the refresh is through.
        m_server->on(QStringLiteral("GET"), QStringLiteral("/api/v1/study/summary"),
                     [](const RecordedRequest &r) {
                         return r.header(QStringLiteral("Authorization")) == QLatin1String("Bearer a2")
                                    ? Reply::data("{}")
                                    : Reply::error(401, QStringLiteral("令牌已过期"));
                     });
        // Clearing comes before setServerUrl, so the address is set on the services this test will
        // use.
        ServiceRegistry::instance().clear();
        api().setServerUrl(m_server->baseUrl());
        // Set again for each test, so a test that replaces the settings leaves nothing behind for
        // the next.
        InstallationSettings::set(InstallationSettings::fromJson(QJsonObject{{"debug_password", "s3cret"}}));

        // The factory registers its pages before the shell exists, because a signed-out shell
        // shows the registered sign-in view from the start.
        m_factory = std::make_shared<RecordingFactory>();
        m_window = std::make_unique<QMainWindow>();
        m_shell = new AppShell;
        m_window->setCentralWidget(m_shell);
        m_window->resize(1360, 860);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup()
    {
        // Window and shell go first, while the factory, services and server they use still exist.
        // The factory then takes its lambdas out of the registry, and the server goes last, after
        // the services that were pointed at it.
        m_window.reset();
        m_factory.reset();
        ServiceRegistry::instance().clear();
        m_server.reset();
    }

    void signedOutShowsOnlyTheSignInView()
    {
        QVERIFY(m_shell->signInView());
        QCOMPARE(m_shell->signInView()->objectName(), QStringLiteral("LoginView"));
        QVERIFY(!m_shell->currentPage());
        QVERIFY(!m_shell->sidebar());
    }

    void signOutFromAPageShowsTheSignInView()
    {
        signInNow();
        QVERIFY(!m_shell->signInView());
        QCOMPARE(m_shell->currentPage()->objectName(), QStringLiteral("HomePage"));

        clickSection(QStringLiteral("me"));
        QCOMPARE(m_shell->currentPage()->objectName(), QStringLiteral("MePage"));
        runDetached(api().logout(true), "test sign out from the profile");
        QTRY_VERIFY(m_shell->signInView());
        QVERIFY(!m_shell->currentPage());
        QVERIFY(!m_shell->sidebar());
        // Exactly one: the shell's move to the sign-in view must not send a second logout.
        QCOMPARE(m_server->requestsTo(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/logout")).size(),
                 1);

        // Signing in again lands on the home page.
        signInNow();
        QCOMPARE(m_shell->currentPage()->objectName(), QStringLiteral("HomePage"));
        QCOMPARE(m_shell->navigation().highlightedSection(), QStringLiteral("home"));
    }

    void signOutInTheReaderThenSignInLandsOnHome()
    {
        signInNow();
        m_factory->home.open(routes::reader, routes::readerOn(42, 7));
        QCOMPARE(m_shell->currentPage()->objectName(), QStringLiteral("ReaderPage"));
        // The two identifiers given to readerOn have to come back through the navigator that the
        // reader page received.
        QCOMPARE(m_factory->reader.param(routes::itemParam), std::optional<qint64>(42));
        QCOMPARE(m_factory->reader.param(routes::trackParam), std::optional<qint64>(7));
        runDetached(api().logout(false), "test sign out");
        QTRY_VERIFY(m_shell->signInView());
        signInNow();
        QCOMPARE(m_shell->currentPage()->objectName(), QStringLiteral("HomePage"));
        // Item 42 was open when the session ended; its identifier must not be carried into the
        // next session.
        QVERIFY(!m_shell->navigation().value(routes::reader, routes::itemParam));
    }

    void tokenRefreshKeepsThePage()
    {
        signInNow();
        m_factory->home.open(routes::series, routes::seriesOf(5));
        // A QPointer turns null when its widget is deleted, so a rebuilt page cannot pass for the
        // old one even if it gets the same address.
        QPointer<QWidget> page = m_shell->currentPage();
        QCOMPARE(page->objectName(), QStringLiteral("SeriesPage"));
        QPointer<QWidget> sidebar = m_shell->sidebar();

        // The spy is connected before the call, so a change signalled early still counts.
        QSignalSpy changed(&api(), &Api::changed);
        runDetached(authenticatedCall(), "test call");
        QTRY_VERIFY(changed.count() >= 1);
        QVERIFY(api().accessToken());
        QCoreApplication::processEvents();
        // deleteLater takes effect only when deferred deletes are handled, and processEvents alone
        // may leave them pending. Flushing them here makes a page that was dropped show up as null
        // in the checks below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QVERIFY(page);
        QCOMPARE(m_shell->currentPage(), page.data());
        QCOMPARE(m_factory->built.value(QStringLiteral("SeriesPage")), 1);
        QCOMPARE(m_shell->sidebar(), sidebar.data());
    }

    void levelIsKeptWithoutRebuildAndRestoredAfterTheReader()
    {
        signInNow();
        m_factory->home.open(routes::series, routes::seriesOf(5));
        QPointer<QWidget> page = m_shell->currentPage();
        // remember() adds the level to the place the user is at, without building a page; open()
        // would move on to a new one.
        m_factory->series.remember(routes::levelParam, 9);
        QCOMPARE(m_shell->currentPage(), page.data());
        m_factory->series.open(routes::reader, routes::readerOn(3));
        QCOMPARE(m_shell->currentPage()->objectName(), QStringLiteral("ReaderPage"));
        m_factory->reader.back();
        QCOMPARE(m_shell->currentPage()->objectName(), QStringLiteral("SeriesPage"));
        // Both must be there after the way back: 5 was given when the series was opened, 9 was
        // only remembered later.
        QCOMPARE(m_factory->series.param(routes::seriesParam), std::optional<qint64>(5));
        QCOMPARE(m_factory->series.param(routes::levelParam), std::optional<qint64>(9));
    }

    void ebookHidesTheSidebarOnlyForItsItem()
    {
        signInNow();
        m_factory->home.open(routes::reader, routes::readerOn(1));
        // A copy, because opening item 2 overwrites m_factory->reader and the test still needs the
        // navigator of item 1.
        const Navigator first = m_factory->reader;
        first.hideSidebar(true);
        QVERIFY(!m_shell->sidebar());
        QCOMPARE(m_shell->currentPage()->objectName(), QStringLiteral("ReaderPage"));

        // Another item shows the sidebar again until it is known to be an ebook.
        first.back();
        m_factory->home.open(routes::reader, routes::readerOn(2));
        QVERIFY(m_shell->sidebar());
        // A late word from item 1's page must not hide the sidebar of item 2, which is now open.
        first.hideSidebar(true);
        QVERIFY(m_shell->sidebar());
        m_factory->reader.hideSidebar(false);
        QVERIFY(m_shell->sidebar());
    }

    void pickingALinkRebuildsTheShelfAfterASubmittedImport()
    {
        signInNow();
        clickSection(QStringLiteral("shelf"));
        // The key joins the section and a reload number: a submitted import turns shelf-0 into
        // shelf-1, and the changed key goes with a newly built page.
        QCOMPARE(m_shell->navigation().pageKey(), QStringLiteral("shelf-0"));
        m_factory->shelf.open(routes::resources, {});
        QCOMPARE(m_shell->currentPage()->objectName(), QStringLiteral("ResourceListPage"));
        QCOMPARE(m_shell->navigation().highlightedSection(), QStringLiteral("shelf"));

        m_factory->pick(QStringLiteral("https://pan.example.com/s/abc"));
        // The offered coroutine runs at once up to its first suspension, so the link is already
        // recorded here; the reload comes after the import has answered and is waited for.
        QCOMPARE(m_factory->importedLinks, QStringList{QStringLiteral("https://pan.example.com/s/abc")});
        QTRY_COMPARE(m_shell->navigation().pageKey(), QStringLiteral("shelf-1"));
        QCOMPARE(m_shell->currentPage()->objectName(), QStringLiteral("ShelfPage"));
        // Once from the sidebar, once on the way back from the list, once more for the reload.
        QCOMPARE(m_factory->built.value(QStringLiteral("ShelfPage")), 3);

        // A dismissed panel leaves the shelf as it is.
        m_factory->importSubmits = false;
        m_factory->shelf.open(routes::resources, {});
        m_factory->pick(QStringLiteral("https://pan.example.com/s/def"));
        // Gives an unwanted reload the chance to happen, so that the checks below do not pass
        // merely by coming too early.
        QCoreApplication::processEvents();
        QCOMPARE(m_shell->navigation().pageKey(), QStringLiteral("shelf-1"));
        // Only the way back from the list has built the shelf this time: 3 + 1 = 4.
        QCOMPARE(m_factory->built.value(QStringLiteral("ShelfPage")), 4);
    }

    // A refusal is logged once and told in the window; the page stays as it was.
    void unknownRouteIsRefusedAndChangesNothing()
    {
        signInNow();
        clickSection(QStringLiteral("shelf"));
        QPointer<QWidget> page = m_shell->currentPage();
        // Hides the notice after reading it, so each call speaks for the refusal just made and an
        // old notice cannot satisfy the next check.
        const auto refusalShown = [this] {
            const SnackBar *notice = SnackBar::current(m_shell);
            const bool shown = notice && notice->text() == QStringLiteral("暂时无法打开该页面");
            hideSnackBar(m_shell);
            return shown;
        };
        // Works together with ignoreMessage: each of those takes up one matching warning and fails
        // the test if it does not come, while a second warning for the same refusal finds none
        // left and fails here.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("refused")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refused.*\"glossary\"")));
        m_factory->shelf.go(QStringLiteral("glossary"));
        QVERIFY(refusalShown());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refused.*\"glossary\"")));
        m_factory->shelf.open(QStringLiteral("glossary"), {{QStringLiteral("id"), 1}});
        QVERIFY(refusalShown());
        // A route that needs its identifier is not entered without one.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refused.*\"series\"")));
        m_factory->shelf.open(routes::series, {});
        QVERIFY(refusalShown());
        // Nothing is shown over a route that cannot be gone to.
        bool shown = false;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refused.*\"series\"")));
        // The callback would answer false anyway, so only the flag can prove that it was not run.
        m_factory->shelf.showOver(routes::series, [&shown](QPointer<QWidget>) -> QCoro::Task<bool> {
            shown = true;
            co_return false;
        });
        QVERIFY(refusalShown());
        QVERIFY(!shown);
        // Carries out pending deletes, so a page replaced by mistake would leave the QPointer null
        // in the next comparison.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(m_shell->currentPage(), page.data());
        QCOMPARE(m_shell->navigation().route(), routes::shelf);
        // The click on the section built the shelf once; none of the four refusals may have built
        // it again.
        QCOMPARE(m_factory->built.value(QStringLiteral("ShelfPage")), 1);
        QVERIFY(isActive(m_shell->sidebar()->findChild<QAbstractButton *>(QStringLiteral("nav-shelf"))));
        // A way taken goes there, without a word.
        m_factory->shelf.open(routes::series, routes::seriesOf(5));
        QCOMPARE(m_shell->navigation().route(), routes::series);
        m_factory->series.go(routes::home);
        QCOMPARE(m_shell->navigation().route(), routes::home);
        QVERIFY(!SnackBar::current(m_shell));
    }

    // From the user's seat: a button whose way is refused answers the click with the notice.
    void refusedRouteAnswersTheClick()
    {
        // Takes the place of the page the factory registered for this route. Pages are built when
        // their route is opened, so this has to come before the click on the section.
        RouteRegistry::instance().setPage(routes::me, [](const Navigator &navigator, QWidget *parent) {
            // The click handler outlives this call, so it takes the navigator by value; with the
            // page as the connection's context, it ends with the page.
            auto *page = new QWidget(parent);
            auto *button = new QPushButton(QStringLiteral("打开系列"), page);
            button->setObjectName(QStringLiteral("openSeries"));
            button->move(40, 40);
            // Without the series' identifier: refused.
            QObject::connect(button, &QPushButton::clicked, page,
                             [navigator] { navigator.open(routes::series, {}); });
            return page;
        });
        signInNow();
        clickSection(QStringLiteral("me"));
        QVERIFY(!SnackBar::current(m_shell));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refused.*\"series\"")));
        // Sent to the window, not to the button, so the button has to be as reachable as it is for
        // a user.
        clickOnWindow(m_shell->currentPage()->findChild<QPushButton *>(QStringLiteral("openSeries")));
        QVERIFY(SnackBar::current(m_shell));
        QCOMPARE(SnackBar::current(m_shell)->text(), QStringLiteral("暂时无法打开该页面"));
        QVERIFY(SnackBar::current(m_shell)->isVisible());
        QCOMPARE(m_shell->navigation().route(), routes::me);
    }

    void sidebarHighlightAndAccount()
    {
        signInNow();
        // The name comes from the nickname in the login reply.
        QTRY_COMPARE(m_shell->sidebar()->findChild<QLabel *>(QStringLiteral("accountName"))->text(),
                     QStringLiteral("晴川读者"));
        m_factory->home.open(routes::series, routes::seriesOf(3));
        // A series belongs to the shelf section, so that button is lit although the series was
        // opened from the home page. A news entry belongs to none of the sections, so no button
        // may be lit for it.
        QVERIFY(isActive(m_shell->sidebar()->findChild<QAbstractButton *>(QStringLiteral("nav-shelf"))));
        m_factory->home.open(routes::news, routes::newsEntry(3));
        for (QAbstractButton *button : m_shell->sidebar()->findChildren<QAbstractButton *>()) {
            if (button->objectName().startsWith(QLatin1String("nav-")))
                QVERIFY2(!isActive(button), qPrintable(button->objectName()));
        }
    }

    void debugLockNeedsTheRightPassword()
    {
        signInNow();
        QVERIFY(!m_shell->debugPanel());

        // A long press alone opens nothing.
        longPressAvatar();
        QVERIFY(!passwordDialog());

        // Armed: a wrong password keeps the dialog open with its error, the panel stays off.
        QVERIFY(openPasswordPrompt());
        typePassword(QStringLiteral("wrong"));
        QCOMPARE(passwordDialog()->findChild<QLabel *>(QStringLiteral("errorText"))->text(),
                 QStringLiteral("密码不正确，请重新输入"));
        // The rejected text stays selected, so that the next keystroke replaces it.
        QCOMPARE(passwordDialog()->findChild<QLineEdit *>(QStringLiteral("passwordField"))->selectedText(),
                 QStringLiteral("wrong"));
        // The right password with a space behind it is still a wrong one: the input is not trimmed
        // before it is compared.
        typePassword(QStringLiteral("s3cret "));
        QVERIFY(passwordDialog());
        QTest::mouseClick(passwordDialog()->findChild<QPushButton *>(QStringLiteral("cancelButton")),
                          Qt::LeftButton);
        // The dialog leaves through the event loop, so its absence is waited for.
        QTRY_VERIFY(!passwordDialog());
        QVERIFY(!m_shell->debugPanel());

        // The cancelled attempt disarmed the lock.
        longPressAvatar();
        QVERIFY(!passwordDialog());

        // The right password switches the panel on ...
        QVERIFY(openPasswordPrompt());
        typePassword(QStringLiteral("s3cret"));
        QTRY_VERIFY(m_shell->debugPanel());
        QCOMPARE(m_shell->debugPanel()->height(), 280);
        QVERIFY(!passwordDialog());

        // ... and once more off.
        QVERIFY(openPasswordPrompt());
        typePassword(QStringLiteral("s3cret"));
        QTRY_VERIFY(!m_shell->debugPanel());
    }

    void debugLockStaysShutWithoutAConfiguredPassword()
    {
        // Settings without the key leave no password to match, so even the complete gesture must
        // open nothing. This replaces what init has set.
        InstallationSettings::set(InstallationSettings::fromJson(QJsonObject{}));
        signInNow();
        // The gesture is made in its two steps here, because openPasswordPrompt would spend its
        // whole timeout on a dialog that must not come.
        doubleTapAvatar();
        longPressAvatar();
        QVERIFY(!passwordDialog());
        QVERIFY(!m_shell->debugPanel());
    }

    void debugPanelCloseButtonSwitchesItOff()
    {
        signInNow();
        QVERIFY(openPasswordPrompt());
        typePassword(QStringLiteral("s3cret"));
        QTRY_VERIFY(m_shell->debugPanel());
        // The switch survives a sign-out; the panel comes back with the next sign-in.
        runDetached(api().logout(false), "test sign out");
        QTRY_VERIFY(m_shell->signInView());
        QVERIFY(!m_shell->debugPanel());
        // No gesture this time: the panel has to be back by the time sign-in is done, as its
        // switch is kept apart from the session.
        signInNow();
        QVERIFY(m_shell->debugPanel());
        QTest::mouseClick(m_shell->debugPanel()->findChild<QAbstractButton *>(QStringLiteral("closePanel")),
                          Qt::LeftButton);
        QVERIFY(!m_shell->debugPanel());
    }

    // The debug panel open at the window's minimum size leaves the sidebar too low for its
    // items: they keep their heights (the sections scroll), the account card stays whole and in
    // view, and its two lines, squeezed beside the update button, end in "…" rather than in half
    // a character.
    void sidebarKeepsItsLayoutInALowWindow()
    {
        m_shell->setAccountCardAction([](QWidget *parent) {
            return new AppUpdateButton(
                QStringLiteral("1.0.1"), [] {}, parent);
        });
        signInNow();
        QVERIFY(openPasswordPrompt());
        typePassword(QStringLiteral("s3cret"));
        QTRY_VERIFY(m_shell->debugPanel());
        // As the app's window: its minimum is set, not taken from the layout.
        m_window->setMinimumSize(1120, 720);
        m_window->resize(1120, 720);
        QTRY_COMPARE(m_shell->height(), 720);
        // Rows count from 0, so the last one in a shell 720 high is 719. With a panel height of
        // 280, as the debug lock test checks, 440 rows are left above it.
        QTRY_COMPARE(m_shell->debugPanel()->geometry().bottom(), 719);

        QWidget *sidebar = m_shell->sidebar();
        auto *card = sidebar->findChild<QWidget *>(QStringLiteral("accountCard"));
        // At least the minimum hint, or the card would have been squeezed by the low sidebar; the
        // next two checks keep it inside the sidebar and the avatar inside the card.
        QVERIFY(card->height() >= card->minimumSizeHint().height());
        QVERIFY(sidebar->rect().contains(card->geometry()));
        QVERIFY(card->rect().contains(avatar()->geometry()));
        for (auto *nav : sidebar->findChildren<QAbstractButton *>()) {
            // Compared with the size hint exactly: the buttons may be scrolled out of view but
            // neither shrunk nor stretched.
            if (nav->objectName().startsWith(QLatin1String("nav-")))
                QCOMPARE(nav->height(), nav->sizeHint().height());
        }
        auto *name = sidebar->findChild<ElidedLabel *>(QStringLiteral("accountName"));
        auto *tagline = sidebar->findChild<ElidedLabel *>(QStringLiteral("accountTagline"));
        QVERIFY(name->geometry().bottom() < tagline->geometry().top());
        QVERIFY(tagline->isElided());
        // U+2026 is the ellipsis. text() is the line as shortened for display, while fullText(),
        // checked at the end, still has to give the whole tagline.
        QVERIFY(tagline->text().endsWith(QChar(0x2026)));
        for (ElidedLabel *line : {name, tagline}) {
            QVERIFY(line->height() >= line->sizeHint().height());
            QVERIFY(line->fontMetrics().horizontalAdvance(line->text()) <= line->contentsRect().width());
        }
        QCOMPARE(tagline->fullText(), QStringLiteral("童书漫游家"));
    }

    void siteLinkThatCannotOpenSaysSo()
    {
        InstallationSettings::set(
            InstallationSettings::fromJson(QJsonObject{{"site_url", "https://www.example.com/"}}));
        // The fake now reports that the link could not be opened, which is what calls up the
        // notice. It is put back at the end, since later tests share the fake.
        m_fakes.links->result = false;
        signInNow();
        auto *link = m_shell->sidebar()->findChild<QLabel *>(QStringLiteral("siteLink"));
        QCOMPARE(link->text(), QStringLiteral("www.example.com"));
        QTest::mouseClick(link, Qt::LeftButton);
        // The configured address loses its trailing slash before it is opened, and the label
        // leaves out the scheme too. value(0) yields an empty QUrl if nothing was opened, so the
        // comparison fails instead of reading past the end.
        QCOMPARE(m_fakes.links->opened.value(0), QUrl(QStringLiteral("https://www.example.com")));
        QVERIFY(SnackBar::current(m_shell));
        QCOMPARE(SnackBar::current(m_shell)->text(), QStringLiteral("打不开 www.example.com，请手动访问"));
        QCOMPARE(SnackBar::current(m_shell)->durationMs(), 4000);
        m_fakes.links->result = true;
    }

    // Return and Space act only on a control whose ring shows. Signed in, the window's focus
    // is Qt's pick (the head of its chain: the site link); after a click on a section, a tab and a
    // quiz mode that replaces its view, none of it rests on the link, and the quiz takes its keys.
    void keysAfterClicksNeverReachTheSiteLink()
    {
        InstallationSettings::set(
            InstallationSettings::fromJson(QJsonObject{{"site_url", "https://www.example.com/"}}));
        // The fake is shared between the tests, and the one before has left an entry in this list.
        m_fakes.links->opened.clear();
        m_server->on(QStringLiteral("POST"), QStringLiteral("/api/v1/poetry/quiz/sessions"),
                     Reply::data("{\"id\":7}"));
        m_server->on(QStringLiteral("GET"), QStringLiteral("/api/v1/poetry/quiz/sessions/7"),
                     Reply::data("{\"mode\":\"random\",\"questions\":["
                                 "{\"seq\":1,\"type\":\"fill\",\"prompt\":\"床前明□光\","
                                 "\"options\":[\"月\",\"日\"],\"poem_slug\":\"jing-ye-si\"},"
                                 "{\"seq\":2,\"type\":\"fill\",\"prompt\":\"疑是地上□\","
                                 "\"options\":[\"霜\",\"雪\"],\"poem_slug\":\"jing-ye-si\"}]}"));
        m_server->on(QStringLiteral("GET"), QStringLiteral("/api/v1/poetry/quiz/types"), Reply::data("[]"));
        m_server->on(QStringLiteral("POST"), QStringLiteral("/api/v1/poetry/quiz/sessions/7/answers"),
                     Reply::data("{\"correct\":true,\"answer\":\"月\",\"poem_slug\":\"jing-ye-si\"}"));
        signInNow();
        // Back from another window: the shell has no focus widget yet, so Qt picks one.
        {
            // This window takes the activation and is destroyed at the end of the block, so the
            // main window then has to be activated anew and Qt settles its focus at that moment.
            QWidget other;
            other.show();
            other.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&other));
        }
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        // The keys go to the window handle, so Qt chooses the receiver by focus as it does for
        // real input. Sending them to a widget would bypass what is being tested.
        const auto keys = [this] {
            for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Enter})
                QTest::keyClick(m_window->windowHandle(), key);
        };
        keys();
        QVERIFY(m_fakes.links->opened.isEmpty());

        clickOnWindow(m_shell->sidebar()->findChild<QAbstractButton *>(QStringLiteral("nav-poetry")));
        QTRY_VERIFY(m_shell->currentPage()->findChild<QAbstractButton *>(QStringLiteral("poetryTab-quiz")));
        keys();
        clickOnWindow(m_shell->currentPage()->findChild<QAbstractButton *>(QStringLiteral("poetryTab-quiz")));
        QTRY_VERIFY(m_shell->currentPage()->findChild<PoetryCard *>(QStringLiteral("quizModeRandom")));
        clickOnWindow(m_shell->currentPage()->findChild<PoetryCard *>(QStringLiteral("quizModeRandom")));
        PoetryQuizPlayView *quiz = nullptr;
        // The view is looked up on each try, because choosing the mode brings it in place of the
        // old one, and its questions must have loaded before it can take an answer.
        QTRY_VERIFY((quiz = m_shell->currentPage()->findChild<PoetryQuizPlayView *>()) && !quiz->isLoading());
        QTest::keyClick(m_window->windowHandle(), Qt::Key_A);
        // The posted answer has to be judged before the keys below can lead on to the next
        // question.
        QTRY_VERIFY(quiz->play().judgement());
        keys();
        // Three keys were sent, yet the index goes only from 0 to 1: the second question has no
        // answer yet, so the others must not lead past it.
        QTRY_COMPARE(quiz->play().index(), 1);
        QVERIFY(m_fakes.links->opened.isEmpty());

        // Tab shows where the keyboard is; there Return opens the site.
        for (int i = 0; i < 40 && QApplication::focusWidget() !=
                                      m_shell->sidebar()->findChild<QWidget *>(QStringLiteral("siteLink"));
             ++i)
            QTest::keyClick(m_window->windowHandle(), Qt::Key_Tab);
        // The loop ends at the link or after 40 Tabs, so a link that Tab cannot reach fails here
        // instead of looping for ever.
        QVERIFY(FocusRing::current());
        QCOMPARE(FocusRing::current()->widget()->objectName(), QStringLiteral("siteLink"));
        QTest::keyClick(m_window->windowHandle(), Qt::Key_Return);
        // Exactly one entry: the earlier keys opened nothing and this Return opened the site once.
        QCOMPARE(m_fakes.links->opened, QList<QUrl>{QUrl(QStringLiteral("https://www.example.com"))});
    }

    void firstFrameIsSignalledOnce()
    {
        // A shell of its own, because the one from init was shown before a spy could be connected
        // to it.
        auto shell = std::make_unique<AppShell>();
        QSignalSpy spy(shell.get(), &AppShell::firstFrameDrawn);
        shell->show();
        QTRY_COMPARE(spy.count(), 1);
        shell->hide();
        shell->show();
        QVERIFY(testenv::handleQueued()); // what the second show queued has run
        QCOMPARE(spy.count(), 1);
    }

    void accountCardActionSurvivesTheSidebar()
    {
        // Hiding the sidebar destroys it together with the button, and going back builds both
        // again, so the function given to the shell has to be called at least twice and must stay
        // valid between sidebars.
        int made = 0;
        m_shell->setAccountCardAction([&made](QWidget *parent) {
            ++made;
            auto *button = new QPushButton(QStringLiteral("升级"), parent);
            button->setObjectName(QStringLiteral("updateButton"));
            return button;
        });
        signInNow();
        QVERIFY(m_shell->sidebar()->findChild<QPushButton *>(QStringLiteral("updateButton")));
        m_factory->home.open(routes::reader, routes::readerOn(1));
        m_factory->reader.hideSidebar(true);
        QVERIFY(!m_shell->sidebar());
        m_factory->reader.back();
        QVERIFY(m_shell->sidebar()->findChild<QPushButton *>(QStringLiteral("updateButton")));
        m_shell->setAccountCardAction(nullptr);
        // The old button may only be marked for deletion by now, and findChild would still see it
        // without this flush.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!m_shell->sidebar()->findChild<QPushButton *>(QStringLiteral("updateButton")));
        QVERIFY(made >= 2);
    }

private:
    // Ends with page and sidebar in place. The QtTest macros return from the function they stand
    // in, so a failed check ends this helper while its caller goes on with the next line.
    void signInNow()
    {
        runDetached(signIn(), "test sign in");
        QTRY_VERIFY(m_shell->currentPage());
        QVERIFY(m_shell->sidebar());
    }

    // A click at the centre of `target`, found by the window's own hit-testing.
    void clickOnWindow(QWidget *target)
    {
        QVERIFY(target && target->isVisible());
        // The layouts settle first, or the centre would be taken from a geometry that is about to
        // change. mapTo then turns it into the window's coordinates, which a click on the window
        // handle needs.
        QVERIFY(testenv::settleLayouts());
        QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {},
                          target->mapTo(m_window.get(), target->rect().center()));
    }

    void clickSection(const QString &key)
    {
        // Needs the sidebar, so the user must be signed in and no ebook may have hidden it. The
        // click goes to the button itself, without the hit-testing of clickOnWindow.
        auto *button = m_shell->sidebar()->findChild<QAbstractButton *>(QStringLiteral("nav-") + key);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Reads the highlight from a Qt property; a button without it gives an invalid QVariant, which
    // counts as false. The button itself must not be null.
    static bool isActive(QAbstractButton *button) { return button->property("active").toBool(); }

    shell_detail::Avatar *avatar() const
    {
        // Looked up on each call, since a sign-in or the way back from an ebook builds a new
        // sidebar with a new avatar. Needs the sidebar to be there.
        return m_shell->sidebar()->findChild<shell_detail::Avatar *>(QStringLiteral("accountAvatar"));
    }

    void doubleTapAvatar()
    {
        // The arming half of the gesture; the long press is the other. A cancelled prompt disarms
        // the lock, so this is needed again before the next one.
        QWidget *target = avatar();
        QTest::mouseClick(target, Qt::LeftButton);
        QTest::mouseDClick(target, Qt::LeftButton);
    }

    // Held until the avatar reports the long press, on a hold shortened for the test. The
    // sidebar has handled the press by then: whatever it opens is already there.
    void longPressAvatar()
    {
        shell_detail::Avatar *target = avatar();
        target->setLongPressInterval(std::chrono::milliseconds(5));
        // Connected before the press, so that the signal cannot be missed. wait() runs the event
        // loop, without which the hold's timer would not fire, and gives up after its default of
        // five seconds.
        QSignalSpy held(target, &shell_detail::Avatar::longPressed);
        QTest::mousePress(target, Qt::LeftButton);
        QVERIFY(held.wait());
        QTest::mouseRelease(target, Qt::LeftButton);
    }

    // Arms the lock and holds the avatar; true once the password prompt is open.
    bool openPasswordPrompt()
    {
        doubleTapAvatar();
        longPressAvatar();
        // False once qWaitFor's timeout has passed without a dialog, so callers put the whole call
        // into QVERIFY.
        return QTest::qWaitFor([this] { return passwordDialog() != nullptr; });
    }

    QWidget *passwordDialog() const
    {
        // Null when there is no prompt; the tests take that as the sign that it has closed.
        // Callers that go on to use the result make sure first that the prompt is open.
        return m_window->findChild<QWidget *>(QStringLiteral("debugPasswordDialog"));
    }

    void typePassword(const QString &text)
    {
        auto *field = passwordDialog()->findChild<QLineEdit *>(QStringLiteral("passwordField"));
        QVERIFY(field);
        field->setFocus();
        // What is typed replaces the text of an earlier attempt; otherwise a second password would
        // be added to the first.
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::mouseClick(passwordDialog()->findChild<QPushButton *>(QStringLiteral("confirmButton")),
                          Qt::LeftButton);
    }

    FakePlatform m_fakes{};
    std::unique_ptr<LoopbackServer> m_server;
    std::shared_ptr<RecordingFactory> m_factory;
    std::unique_ptr<QMainWindow> m_window;
    // Owned by m_window, which deletes it as its central widget; not to be used after
    // m_window.reset() until init has made the next one.
    AppShell *m_shell = nullptr;
};

QTEST_MAIN(TestShell)
#include "test_shell.moc"
