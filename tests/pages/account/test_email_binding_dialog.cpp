/*
 * Drives the e-mail binding dialog with key presses and clicks while a loopback server gives
 * scripted answers. Every test starts signed in, with its own server, client and window, and opens
 * the dialog as a coroutine that runs alongside the test. The QTRY macros turn the event loop
 * until focus, visibility or text shows how far the dialog has come. The shared result tells the
 * ending: empty while the dialog is open, false when it closed without binding, true once bound.
 */
#include "pages/account/email_binding_dialog.h"

#include "pages/account/auth_fixtures.h"
#include "support/environment.h"
#include "support/exchange_watch.h"
#include "support/fake_platform.h"
#include "widgets/overlay_route.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace authfixtures;
using namespace authfixtures::bindpaths;

namespace {

// Runs the dialog to its end and keeps the answer where the test can see it.
QCoro::Task<> openDialog(QWidget *context, QString email, std::shared_ptr<std::optional<bool>> result)
{
    *result = co_await showEmailBindingDialog(context, email);
}

} // namespace

// The binding dialog through its real widgets, against a real server on loopback, signed in.
class TestEmailBindingDialog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    void init()
    {
        m_platform = installFakePlatform();
        m_server = std::make_unique<LoopbackServer>();
        installApi(*m_server);
        // The sign-in also clears the server's recorded requests, so counts in the tests start
        // from zero.
        QVERIFY(signIn(*m_server));
        m_window = std::make_unique<QWidget>();
        m_window->resize(1360, 860);
        m_window->show();
        m_window->activateWindow();
        // QApplication::focusWidget() is null while no window of the application is active, so the
        // focus checks depend on this wait.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        // A new object for each test: a coroutine left over from an earlier one holds its own
        // pointer and cannot write into this result.
        m_result = std::make_shared<std::optional<bool>>();
    }

    // The window goes first and takes an open dialog with it. The connections are dropped before
    // the server, whose stop would otherwise wait for idle ones to time out.
    void cleanup()
    {
        m_window.reset();
        dropConnections();
        m_server.reset();
    }

    void noticeGivesFalse_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("button") << "button";
        QTest::newRow("tap outside") << "outside";
    }
    void noticeGivesFalse()
    {
        QFETCH(QString, how);
        // The address contains markup on purpose: a label that detected rich text would show
        // "reader" in bold and hide the tags.
        const QString bound = QStringLiteral("<b>reader</b>@example.com");
        // A non-empty address brings up the notice with that address and no e-mail field; the
        // other tests pass an empty one to get the form.
        openDialog(m_window.get(), bound, m_result);
        QTRY_VERIFY(route());
        auto *address = route()->findChild<QLabel *>(QStringLiteral("boundEmail"));
        QCOMPARE(address->text(), bound);
        QCOMPARE(address->textFormat(), Qt::PlainText);
        QVERIFY(!route()->findChild<QLineEdit *>(QStringLiteral("email")));

        // The tap is delivered to the route itself, near its corner, and not to a widget inside
        // it.
        if (how == "button")
            QTest::mouseClick(route()->findChild<QPushButton *>(QStringLiteral("acknowledge")),
                              Qt::LeftButton);
        else
            QTest::mouseClick(route(), Qt::LeftButton, {}, QPoint(10, 10));
        QTRY_VERIFY(m_result->has_value());
        QCOMPARE(**m_result, false);
        QCOMPARE(m_server->requestCount(), 0);
    }

    void bindWithoutAPassword()
    {
        m_server->on("POST", SendCode, Reply::data(R"({"requires_password":false})"));
        m_server->on("POST", Bind, Reply::data(sessionData("access-2", "refresh-2")));
        openDialog(m_window.get(), QString(), m_result);
        QTRY_COMPARE(QApplication::focusWidget(), field("email"));
        QVERIFY(!field("password")->isVisible());

        // The leading space is deliberate: the request body checked below has the address without
        // it.
        QTest::keyClicks(field("email"), QStringLiteral(" reader@example.com"));
        // Return in this field sends the code, and focus reaching the code field shows that the
        // dialog has moved on.
        QTest::keyClick(field("email"), Qt::Key_Return);
        QTRY_COMPARE(QApplication::focusWidget(), field("code"));
        QCOMPARE(button("sendCode")->text(), QStringLiteral("60s"));
        QVERIFY(!field("password")->isVisible());

        QTest::keyClicks(field("code"), QStringLiteral("654321"));
        QVERIFY(button("bind")->isEnabled());
        QTest::keyClick(field("code"), Qt::Key_Return);
        QTRY_VERIFY(m_result->has_value());
        QCOMPARE(**m_result, true);

        // The session the server returned is the one held and stored now.
        QCOMPARE(api().accessToken(), std::optional<QString>(QStringLiteral("access-2")));
        // Polled, since the token may reach the credential store only after the dialog has given
        // its answer.
        QTRY_VERIFY(m_platform.credentials->secrets.values().contains(QStringLiteral("refresh-2")));
        QVERIFY(m_platform.preferences->values.contains(QStringLiteral("velmora_session")));
        QCOMPARE(body(m_server->requestsTo("POST", SendCode).first()),
                 QJsonObject({{"email", "reader@example.com"}}));
        // The whole body is compared, so a password key, even an empty one, would fail the test.
        QCOMPARE(body(m_server->requestsTo("POST", Bind).first()),
                 QJsonObject({{"email", "reader@example.com"}, {"code", "654321"}}));
    }

    void thePasswordStepComesWhenTheServerAsks()
    {
        m_server->on("POST", SendCode, Reply::data(R"({"requires_password":true})"));
        m_server->on("POST", Bind, Reply::data(sessionData("access-2", "refresh-2")));
        openDialog(m_window.get(), QString(), m_result);
        QTRY_COMPARE(QApplication::focusWidget(), field("email"));
        QTest::keyClicks(field("email"), QStringLiteral("reader@example.com"));
        QVERIFY(!field("password")->isVisible());
        // The click sends the code. The password fields were hidden until now, and it is the
        // server's requires_password that brings them out.
        QTest::mouseClick(button("sendCode"), Qt::LeftButton);
        QTRY_VERIFY(field("password")->isVisible());
        QVERIFY(field("confirm")->isVisible());

        QTest::keyClicks(field("code"), QStringLiteral("654321"));
        QTest::keyClick(field("code"), Qt::Key_Return); // on to the password, no bind yet
        // Checked without waiting: the key press moves the focus before keyClick returns.
        QCOMPARE(QApplication::focusWidget(), field("password"));
        // Seven matching characters are too short. An eighth in the first field alone leaves
        // "12345678" against "1234567", a mismatch, so the button stays off until the confirmation
        // has its eighth as well.
        QTest::keyClicks(field("password"), QStringLiteral("1234567"));
        QTest::keyClicks(field("confirm"), QStringLiteral("1234567"));
        QVERIFY(!button("bind")->isEnabled());
        QTest::keyClicks(field("password"), QStringLiteral("8"));
        QVERIFY(!button("bind")->isEnabled());
        QTest::keyClicks(field("confirm"), QStringLiteral("8"));
        QVERIFY(button("bind")->isEnabled());
        QTest::keyClick(field("confirm"), Qt::Key_Return);
        QTRY_VERIFY(m_result->has_value());
        QCOMPARE(**m_result, true);
        QCOMPARE(body(m_server->requestsTo("POST", Bind).first()).value("password").toString(),
                 QStringLiteral("12345678"));
        // The password step goes on with the code already sent and does not request another.
        QVERIFY(m_server->requestsTo("POST", SendCode).size() == 1);
    }

    void nothingDismissesTheDialogWhileBinding()
    {
        // Holds back the server's answer to the bind request, which keeps the dialog in its
        // binding state until open() is called.
        Gate answer;
        m_server->on("POST", SendCode, Reply::data(R"({"requires_password":false})"));
        m_server->on("POST", Bind, answer.holding(Reply::data(sessionData("access-2", "refresh-2"))));
        openDialog(m_window.get(), QString(), m_result);
        QTRY_COMPARE(QApplication::focusWidget(), field("email"));
        QTest::keyClicks(field("email"), QStringLiteral("reader@example.com"));
        QTest::mouseClick(button("sendCode"), Qt::LeftButton);
        QTRY_COMPARE(QApplication::focusWidget(), field("code"));
        QTest::keyClicks(field("code"), QStringLiteral("654321"));
        QTest::mouseClick(button("bind"), Qt::LeftButton);
        QTRY_COMPARE(button("bind")->text(), QStringLiteral("正在绑定…"));

        QVERIFY(!route()->findChild<QToolButton *>(QStringLiteral("close"))->isEnabled());
        QVERIFY(!field("email")->isEnabled());
        QVERIFY(!field("code")->isEnabled());
        // Watches the route from here on, so a close caused by the key, the tap or maybePop()
        // below would be counted.
        QSignalSpy closed(route(), &OverlayRoute::closed);
        QTest::keyClick(route(), Qt::Key_Escape);
        QTest::mouseClick(route(), Qt::LeftButton, {}, QPoint(10, 10));
        // False means the route refused to close.
        QVERIFY(!route()->maybePop());
        // Lets queued events run before the checks, so a close that was merely posted would show
        // up too.
        QVERIFY(testenv::handleQueued());
        QCOMPARE(closed.size(), 0);
        QVERIFY(route());
        QVERIFY(!m_result->has_value());

        // Once the answer is released the same dialog finishes normally, so the refused attempts
        // did it no harm.
        answer.open();
        QTRY_VERIFY(m_result->has_value());
        QCOMPARE(**m_result, true);
    }

    void aTapOutsideNeverClosesIt()
    {
        openDialog(m_window.get(), QString(), m_result);
        QTRY_VERIFY(route());
        QSignalSpy closed(route(), &OverlayRoute::closed);
        QTest::mouseClick(route(), Qt::LeftButton, {}, QPoint(10, 10));
        // Nor does Escape in a field.
        QTRY_COMPARE(QApplication::focusWidget(), field("email"));
        // Sent to the field that has focus, as a user's key would be, whereas the binding test
        // sends Escape to the route.
        QTest::keyClick(field("email"), Qt::Key_Escape);
        QVERIFY(testenv::handleQueued());
        QCOMPARE(closed.size(), 0);
        QVERIFY(route());
        QVERIFY(!m_result->has_value());

        // The close button still works after the ignored tap and key, and gives false just as the
        // notice does.
        QTest::mouseClick(route()->findChild<QToolButton *>(QStringLiteral("close")), Qt::LeftButton);
        QTRY_VERIFY(m_result->has_value());
        QCOMPARE(**m_result, false);
    }

    // Here the server asks for no password when it sends the code, then refuses the bind for want
    // of one. The dialog has to open the password step from that refusal and show the server's
    // message there.
    void aPasswordFailureOpensThePasswordStep()
    {
        m_server->on("POST", SendCode, Reply::data(R"({"requires_password":false})"));
        m_server->on("POST", Bind, Reply::error(400, QStringLiteral("该账号需要先设置登录密码")));
        openDialog(m_window.get(), QString(), m_result);
        QTRY_COMPARE(QApplication::focusWidget(), field("email"));
        QTest::keyClicks(field("email"), QStringLiteral("reader@example.com"));
        QTest::keyClick(field("email"), Qt::Key_Return);
        QTRY_COMPARE(QApplication::focusWidget(), field("code"));
        QTest::keyClicks(field("code"), QStringLiteral("654321"));
        QTest::mouseClick(button("bind"), Qt::LeftButton);

        QTRY_VERIFY(field("password")->isVisible());
        auto *error = route()->findChild<QLabel *>(QStringLiteral("passwordError"));
        QVERIFY(error->isVisible());
        QCOMPARE(error->text(), QStringLiteral("该账号需要先设置登录密码"));
        // The code is still filled in, but the new password fields are empty, so binding cannot be
        // tried again yet.
        QVERIFY(!button("bind")->isEnabled());
        // A refused bind is not an ending: the dialog stays open and the coroutine has not
        // answered.
        QVERIFY(!m_result->has_value());
    }

private:
    // Searched for on each call, because the route exists only while a dialog is open; null
    // otherwise.
    OverlayRoute *route() const { return m_window->findChild<OverlayRoute *>(); }
    // Null when no dialog is open or no line edit has that object name, so wait for the dialog
    // before using the result.
    QLineEdit *field(const char *name) const
    {
        return route() ? route()->findChild<QLineEdit *>(QLatin1String(name)) : nullptr;
    }
    QPushButton *button(const char *name) const
    {
        return route() ? route()->findChild<QPushButton *>(QLatin1String(name)) : nullptr;
    }

    // Keeps hold of the fake credential and preference stores, so a test can look at what the
    // client saved.
    FakePlatform m_platform{};
    std::unique_ptr<LoopbackServer> m_server;
    std::unique_ptr<QWidget> m_window;
    // Shared with the coroutine in openDialog, which may still write its answer after the test
    // function has returned.
    std::shared_ptr<std::optional<bool>> m_result;
};

// Supplies main() with a QApplication and runs init() and cleanup() around every test. The moc
// file is included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestEmailBindingDialog)
#include "test_email_binding_dialog.moc"
