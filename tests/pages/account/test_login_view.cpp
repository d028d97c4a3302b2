/*
 * Drives a LoginView with simulated keys and clicks, then checks what its widgets show and what
 * reached a loopback HTTP server. For each test, init() sets up the platform, the server, an Api
 * bound to it and a shown window, in that order, and cleanup() takes the window down first. A test
 * scripts replies with on(), acts through the field(), button() and label() lookups and waits with
 * the QTRY macros, because answers arrive through the event loop. Where the time between request
 * and answer matters, a Gate holds the reply until open() is called.
 */
#include "pages/account/login_view.h"

#include "pages/account/auth_fixtures.h"
#include "support/environment.h"
#include "support/exchange_watch.h"
#include "support/fake_platform.h"
#include "support/task_wait.h"
#include "widgets/snack_bar.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace authfixtures;

using namespace authfixtures::loginpaths;

// The sign-in view as a user meets it: keyboard and mouse on the real widgets, a real server on
// loopback, the fake preferences and credential store for the stored session.
class TestLoginView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    // Qt Test runs this before each test function and again before each data row, so every row of
    // tabFollowsTheScreen() starts in a new view in login mode.
    void init()
    {
        m_platform = installFakePlatform();
        m_server = std::make_unique<LoopbackServer>();
        installApi(*m_server);
        m_window = std::make_unique<QWidget>();
        m_window->resize(1360, 860);
        m_view = new LoginView(m_window.get());
        m_view->resize(m_window->size());
        // With a tick of one hour the countdown stays at its first value while a test runs, so the
        // exact text with 60s can be compared without racing the timer.
        m_view->logic().setCountdownInterval(std::chrono::hours(1));
        m_window->show();
        m_window->activateWindow();
        // QApplication::focusWidget() is null while no window of the application is active, and
        // several tests send keys straight to it.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }

    void cleanup()
    {
        // The window owns the view, so it goes while the Api and the server are still there. The
        // connections are dropped before the server object is destroyed.
        m_window.reset();
        dropConnections();
        m_server.reset();
    }

    void focusStartsInTheEmailField() { QCOMPARE(QApplication::focusWidget(), field("email")); }

    // Each row names the link that leads to the mode, empty for the login mode the view opens in,
    // and the object names of the widgets in the order Tab must reach them.
    void tabFollowsTheScreen_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("login") << "" << QStringList{"email", "password", "submit", "toRegister", "toReset"};
        QTest::newRow("register") << "toRegister" << QStringList{"email",   "code",   "sendCode", "password",
                                                                 "confirm", "submit", "toLogin"};
        QTest::newRow("reset") << "toReset" << QStringList{"back",     "email",   "code",  "sendCode",
                                                           "password", "confirm", "submit"};
    }
    void tabFollowsTheScreen()
    {
        QFETCH(QString, link);
        QFETCH(QStringList, order);
        if (!link.isEmpty())
            QTest::mouseClick(button(link), Qt::LeftButton);
        // A click on the link may leave the focus elsewhere, so the walk starts from a fixed
        // widget. The lookup uses QWidget because the first stop can be a line edit or, for the
        // reset mode, the back button.
        m_view->findChild<QWidget *>(order.first())->setFocus(Qt::TabFocusReason);
        // Starts at 1 because the first widget already has the focus. The login row presses Tab
        // four times, to password, submit, toRegister and toReset; wrapping round from the last
        // widget is not covered.
        for (qsizetype i = 1; i < order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), order[i]);
        }
    }

    void signInWithTheKeyboard()
    {
        // The held reply keeps the request running for as long as the test needs, so the busy
        // state can be examined without depending on timing.
        Gate answer;
        m_server->on("POST", Login, answer.holding(Reply::data(sessionData())));
        QSignalSpy sessionChanged(&api(), &Api::changed);

        QCOMPARE(QApplication::focusWidget(), field("email"));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("reader@example.com"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), field("password"));
        // Eight spaces show that the password is neither trimmed nor taken for empty: trimming
        // would leave nothing to send, while the server must receive all eight.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("        "));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

        // While the request runs the button shows the ring and takes no second press.
        QTRY_COMPARE(m_server->requestsTo("POST", Login).size(), 1);
        QVERIFY(!button("submit")->isEnabled());
        // Return in the field is another way to submit besides the button. This press falls while
        // the first request is held, and the count of one request further down shows that it sent
        // nothing.
        QTest::keyClick(field("password"), Qt::Key_Return);
        answer.open();
        QTRY_VERIFY(api().isSignedIn());
        QTRY_VERIFY(button("submit")->isEnabled());
        // At least one signal is required, not exactly one, so the test does not fix how many
        // times a sign-in announces itself.
        QVERIFY(sessionChanged.count() >= 1);

        // Read only after the sign-in has finished, so a second request caused by the extra Return
        // would be in the list too.
        const auto sent = m_server->requestsTo("POST", Login);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(body(sent[0]).value("email").toString(), QStringLiteral("reader@example.com"));
        QCOMPARE(body(sent[0]).value("password").toString(), QStringLiteral("        ")); // as typed
    }

    void theSessionSurvivesARestart()
    {
        m_server->on("POST", Login, Reply::data(sessionData("access-9", "refresh-9", 42)));
        QTest::keyClicks(field("email"), QStringLiteral("reader@example.com"));
        QTest::keyClicks(field("password"), QStringLiteral("12345678"));
        QTest::mouseClick(button("submit"), Qt::LeftButton);
        QTRY_VERIFY(api().isSignedIn());
        // Both stores are waited for, not just isSignedIn(): the session entry in the preferences
        // and the refresh token among the credentials. Otherwise the new client below could start
        // before everything it reads has been written.
        QTRY_VERIFY(m_platform.preferences->values.contains(QStringLiteral("velmora_session")));
        QTRY_VERIFY(m_platform.credentials->secrets.values().contains(QStringLiteral("refresh-9")));

        // A new start: a fresh client reads what the sign-in left behind.
        installApi(*m_server);
        // The new client must begin signed out. That proves the tokens and the user id 42 checked
        // below come from restore() and not from state left in memory.
        QVERIFY(!api().isSignedIn());
        testenv::waitTask(api().restore());
        QCOMPARE(api().accessToken(), std::optional<QString>(QStringLiteral("access-9")));
        QCOMPARE(api().refreshToken(), std::optional<QString>(QStringLiteral("refresh-9")));
        QCOMPARE(api().user().value_or(QJsonObject()).value("id").toInt(), 42);
    }

    void onlyTheFirstFailingCheckShows()
    {
        // Both inputs are wrong here: the address has no @ and the password has five characters.
        // Only the message about the address may appear, so the checks run in order and stop at
        // the first failure.
        const testenv::ExchangeWatch exchanges;
        QTest::keyClicks(field("email"), QStringLiteral("reader.example.com"));
        QTest::keyClicks(field("password"), QStringLiteral("short"));
        QTest::keyClick(field("password"), Qt::Key_Return);
        QVERIFY(label("error")->isVisible());
        QCOMPARE(label("error")->text(), QStringLiteral("请输入正确的邮箱地址"));
        // Plain text makes the label show markup in a message as characters instead of rendering
        // it.
        QCOMPARE(label("error")->textFormat(), Qt::PlainText);
        QVERIFY(!label("info")->isVisible());
        // The server alone could still count 0 while a request is on its way, so the exchanges
        // begun on the client side are checked as well.
        QCOMPARE(exchanges.begun(), 0);
        QCOMPARE(m_server->requestCount(), 0);
    }

    void registerWithACode()
    {
        m_server->on("POST", SendCode, Reply::data("null"));
        m_server->on("POST", Register, Reply::data(sessionData()));
        QTest::mouseClick(button("toRegister"), Qt::LeftButton);
        QCOMPARE(label("title")->text(), QStringLiteral("注册账号"));
        QCOMPARE(button("submit")->text(), QStringLiteral("注册并登录"));

        QTest::keyClicks(field("email"), QStringLiteral("new@example.com"));
        QTest::mouseClick(button("sendCode"), Qt::LeftButton);
        QTRY_COMPARE(button("sendCode")->text(), QStringLiteral("已发送(60s)"));
        QVERIFY(!button("sendCode")->isEnabled());
        QVERIFY(SnackBar::current(m_view));
        QCOMPARE(SnackBar::current(m_view)->text(), QStringLiteral("验证码已发送，请查收邮箱"));
        // Registering and resetting ask for codes at the same path; the purpose field in the body
        // tells the server which one is meant.
        QCOMPARE(body(m_server->requestsTo("POST", SendCode).first()).value("purpose").toString(),
                 QStringLiteral("register"));

        // The spaces are typed on purpose: the code must arrive as 246810, trimmed, unlike the
        // password. A field limited to six characters would keep only " 24681" and lose the last
        // digit.
        QTest::keyClicks(field("code"), QStringLiteral(" 246810 "));
        QTest::keyClicks(field("password"), QStringLiteral("password1"));
        QTest::keyClicks(field("confirm"), QStringLiteral("password1"));
        QTest::mouseClick(button("submit"), Qt::LeftButton);
        QTRY_VERIFY(api().isSignedIn());
        const auto sent = m_server->requestsTo("POST", Register);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(body(sent[0]).value("email").toString(), QStringLiteral("new@example.com"));
        QCOMPARE(body(sent[0]).value("code").toString(), QStringLiteral("246810"));
        QCOMPARE(body(sent[0]).value("password").toString(), QStringLiteral("password1"));
    }

    // The reset answer carries no session, so success leads back to the login mode, still signed
    // out, with the address and the new password kept for the next press of submit.
    void resetAPasswordAndSignInAtOnce()
    {
        m_server->on("POST", SendCode, Reply::data("null"));
        m_server->on("POST", Reset, Reply::data("null"));
        m_server->on("POST", Login, Reply::data(sessionData()));
        QTest::mouseClick(button("toReset"), Qt::LeftButton);
        QCOMPARE(label("title")->text(), QStringLiteral("重置密码"));
        QVERIFY(button("back")->isVisible());

        QTest::keyClicks(field("email"), QStringLiteral("reader@example.com"));
        QTest::mouseClick(button("sendCode"), Qt::LeftButton);
        QTRY_VERIFY(!button("sendCode")->isEnabled());
        QTest::keyClicks(field("code"), QStringLiteral("135790"));
        QTest::keyClicks(field("password"), QStringLiteral("new-password"));
        QTest::keyClicks(field("confirm"), QStringLiteral("new-password"));
        QTest::keyClick(field("confirm"), Qt::Key_Return);

        // The title changes back only after the reset answer has been handled, so the checks that
        // follow can read the widgets without waiting.
        QTRY_COMPARE(label("title")->text(), QStringLiteral("登录"));
        QVERIFY(!api().isSignedIn());
        QVERIFY(label("info")->isVisible());
        QCOMPARE(label("info")->text(), QStringLiteral("密码重置成功，请用新密码登录"));
        QVERIFY(!label("error")->isVisible());
        QCOMPARE(field("email")->text(), QStringLiteral("reader@example.com"));
        QCOMPARE(field("password")->text(), QStringLiteral("new-password"));
        // The code and the confirmation belong to the finished reset and are emptied, while email
        // and password stay because the login mode uses them too.
        QCOMPARE(field("code")->text(), QString());
        QCOMPARE(field("confirm")->text(), QString());
        QVERIFY(!field("code")->isVisible());
        QVERIFY(!button("back")->isVisible());
        QCOMPARE(body(m_server->requestsTo("POST", Reset).first()).value("password").toString(),
                 QStringLiteral("new-password"));

        // The kept fields sign in straight away.
        QTest::mouseClick(button("submit"), Qt::LeftButton);
        QTRY_VERIFY(api().isSignedIn());
        QCOMPARE(body(m_server->requestsTo("POST", Login).first()).value("password").toString(),
                 QStringLiteral("new-password"));
    }

    // The countdown belongs to the view and not to one mode: a code requested while registering
    // also blocks the button when resetting.
    void theCountdownSurvivesModeSwitches()
    {
        m_server->on("POST", SendCode, Reply::data("null"));
        QTest::mouseClick(button("toRegister"), Qt::LeftButton);
        QTest::keyClicks(field("email"), QStringLiteral("reader@example.com"));
        QTest::mouseClick(button("sendCode"), Qt::LeftButton);
        QTRY_COMPARE(button("sendCode")->text(), QStringLiteral("已发送(60s)"));

        // The way leads through the login mode because the register mode offers toLogin but no
        // toReset, as its Tab order above shows.
        QTest::mouseClick(button("toLogin"), Qt::LeftButton);
        QTest::mouseClick(button("toReset"), Qt::LeftButton);
        QCOMPARE(label("title")->text(), QStringLiteral("重置密码"));
        QCOMPARE(button("sendCode")->text(), QStringLiteral("已发送(60s)"));
        QVERIFY(!button("sendCode")->isEnabled());
        QCOMPARE(field("email")->text(), QStringLiteral("reader@example.com"));
    }

    // An answer for an address that is no longer in the field must not start the countdown, or the
    // user would have to wait before asking for a code for the new address.
    void editingTheAddressDropsALateCodeAnswer()
    {
        const testenv::ExchangeWatch exchanges;
        Gate answer;
        m_server->on("POST", SendCode, answer.holding(Reply::data("null")));
        QTest::mouseClick(button("toRegister"), Qt::LeftButton);
        QTest::keyClicks(field("email"), QStringLiteral("old@example.com"));
        QTest::mouseClick(button("sendCode"), Qt::LeftButton);
        QTRY_COMPARE(m_server->requestsTo("POST", SendCode).size(), 1);
        QTest::keyClick(field("email"), Qt::Key_Backspace);
        QTest::keyClicks(field("email"), QStringLiteral("n"));
        answer.open();
        // Waits until the client has finished the exchange. Reading the button earlier would find
        // it idle simply because the late answer had not arrived yet.
        QTRY_COMPARE(exchanges.finished("POST", SendCode), 1);
        QCOMPARE(button("sendCode")->text(), QStringLiteral("获取验证码"));
        QVERIFY(button("sendCode")->isEnabled());
    }

    void aSignInOutlivingTheViewLeavesItAlone()
    {
        Gate answer;
        m_server->on("POST", Login, answer.holding(Reply::data(sessionData())));
        QTest::keyClicks(field("email"), QStringLiteral("reader@example.com"));
        QTest::keyClicks(field("password"), QStringLiteral("12345678"));
        QTest::keyClick(field("password"), Qt::Key_Return);
        QTRY_COMPARE(m_server->requestsTo("POST", Login).size(), 1);
        // Deleting the child also removes it from the window, so cleanup() does not delete it
        // twice, and the QPointer becomes null. From here on field(), button() and label() must
        // not be used.
        delete m_view; // the shell takes the view down
        answer.open();
        // The request belongs to the Api and not to the view, so the sign-in still completes;
        // handling its answer must not touch the deleted widgets.
        QTRY_VERIFY(api().isSignedIn());
    }

private:
    // The lookups match both object name and widget type and give null when either differs, so
    // renaming a widget in the view means changing the names used here.
    QLineEdit *field(const char *name) const { return m_view->findChild<QLineEdit *>(QLatin1String(name)); }
    QPushButton *button(const QString &name) const { return m_view->findChild<QPushButton *>(name); }
    QLabel *label(const char *name) const { return m_view->findChild<QLabel *>(QLatin1String(name)); }

    FakePlatform m_platform{};
    std::unique_ptr<LoopbackServer> m_server;
    std::unique_ptr<QWidget> m_window;
    // The window owns the view; this pointer only watches it and turns null when the view is
    // deleted.
    QPointer<LoginView> m_view;
};

// Real widgets need a QApplication, which this macro creates.
QTEST_MAIN(TestLoginView)
#include "test_login_view.moc"
