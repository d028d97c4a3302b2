/*
 * Drives the logic behind an e-mail binding form through its public calls and checks three sides:
 * its own state, its signals, and the requests a local HTTP server recorded. Each test scripts the
 * server's answers first, then edits fields, starts sendCode() or bind() detached, and lets the Qt
 * event loop run until a signal or state shows the answer has come. A Gate holds an answer back
 * wherever the state between request and answer matters. The server's reply to the code request
 * decides whether a password is needed, so binding stays off until that reply is in.
 */
#include "pages/account/email_binding_logic.h"

#include "pages/account/auth_fixtures.h"
#include "services/async.h"
#include "support/environment.h"
#include "support/exchange_watch.h"
#include "support/fake_platform.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace authfixtures;
using namespace authfixtures::bindpaths;

namespace {
// Both are scripted as the data of the code answer. The flag alone decides whether the password
// fields show and whether canBind() looks at them.
const QByteArray NoPassword = R"({"requires_password":false})";
const QByteArray WithPassword = R"({"requires_password":true})";
} // namespace

// The binding dialog's decisions against a real server on loopback, with a signed-in session.
class TestEmailBindingLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    // Builds a new server, session and logic for each test, so no field, countdown or recorded
    // request carries over. The session comes before the logic because binding acts on an account
    // that is already signed in.
    void init()
    {
        m_platform = installFakePlatform();
        m_server = std::make_unique<LoopbackServer>();
        installApi(*m_server);
        QVERIFY(signIn(*m_server));
        m_logic = std::make_unique<EmailBindingLogic>();
        // With a tick an hour long the countdown stands still at 60, so tests can compare it
        // exactly. A test that needs it to run sets a short interval itself.
        m_logic->setCountdownInterval(std::chrono::hours(1));
    }

    // Takes things down in the reverse order of use: the logic that sends requests, then the
    // client's connections, then the server they lead to.
    void cleanup()
    {
        m_logic.reset();
        dropConnections();
        m_server.reset();
    }

    void addressTest_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain") << "reader@example.com" << true;
        QTest::newRow("shortest") << "a@b.c" << true;
        QTest::newRow("@ first") << "@example.com" << false;
        QTest::newRow("two after @") << "a@b." << false;
        QTest::newRow("dot right after @") << "a@.com" << false;
        QTest::newRow("no dot") << "a@bcdef" << false;
        QTest::newRow("no @") << "reader.example.com" << false;
        QTest::newRow("empty") << "" << false;
    }
    void addressTest()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QCOMPARE(EmailBindingLogic::looksLikeEmail(text), accepted);
    }

    // Checks both ends: the client began no exchange and the server received none. The zero
    // request count also relies on signIn() in init() leaving no request on this server.
    void badAddressSendsNothing()
    {
        const testenv::ExchangeWatch exchanges;
        m_logic->editEmail(QStringLiteral("@example.com"));
        runDetached(m_logic->sendCode(), "send code");
        // Read without running the event loop, so the check has to happen inside the sendCode()
        // call itself, before it first waits for anything.
        QCOMPARE(m_logic->emailError(), std::optional<QString>(QStringLiteral("请输入正确的电子邮箱")));
        QCOMPARE(exchanges.begun(), 0);
        QCOMPARE(m_server->requestCount(), 0);
    }

    // Address and code are filled in from the start, so the one thing missing for canBind() is the
    // server's word on the password. The gate keeps that answer back long enough to see the button
    // in its sending state.
    void bindWaitsForTheCodeAnswer()
    {
        Gate gate;
        m_server->on("POST", SendCode, gate.holding(Reply::data(NoPassword)));
        m_logic->editEmail(QStringLiteral(" reader@example.com "));
        m_logic->editCode(QStringLiteral("123456"));
        QVERIFY(!m_logic->canBind());

        QSignalSpy focus(m_logic.get(), &EmailBindingLogic::codeFocusRequested);
        runDetached(m_logic->sendCode(), "send code");
        QVERIFY(m_logic->sending());
        QCOMPARE(m_logic->sendButtonText(), QStringLiteral("发送中"));
        QVERIFY(!m_logic->sendButtonEnabled());
        QVERIFY(!m_logic->canBind());

        gate.open();
        // QSignalSpy::wait() counts signals that arrive after it starts. That works here because
        // the answer needs the event loop, which does not run between opening the gate and this
        // line.
        QVERIFY(focus.wait(5000));
        QVERIFY(!m_logic->sending());
        QCOMPARE(m_logic->requiresPassword(), std::optional<bool>(false));
        QCOMPARE(m_logic->countdown(), 60);
        QCOMPARE(m_logic->sendButtonText(), QStringLiteral("60s"));
        QVERIFY(!m_logic->sendButtonEnabled());
        QVERIFY(m_logic->canBind());
        const auto sent = m_server->requestsTo("POST", SendCode);
        QCOMPARE(sent.size(), 1);
        // The whole object is compared, so an extra field would fail the test too. The spaces
        // typed around the address must be gone.
        QCOMPARE(body(sent[0]), QJsonObject({{"email", "reader@example.com"}}));
        QVERIFY(sent[0].header("authorization").startsWith("Bearer "));
    }

    // Sixty ticks of 5 ms take about 0.3 s, well inside the five seconds QTRY_COMPARE waits by
    // default.
    void countdownRunsOutAndFreesTheButton()
    {
        m_server->on("POST", SendCode, Reply::data(NoPassword));
        m_logic->setCountdownInterval(std::chrono::milliseconds(5));
        m_logic->editEmail(QStringLiteral("reader@example.com"));
        QSignalSpy focus(m_logic.get(), &EmailBindingLogic::codeFocusRequested);
        runDetached(m_logic->sendCode(), "send code");
        QVERIFY(focus.wait(5000));
        QTRY_COMPARE(m_logic->countdown(), 0);
        QVERIFY(!m_logic->countdownRunning());
        QCOMPARE(m_logic->sendButtonText(), QStringLiteral("获取验证码"));
        QVERIFY(m_logic->sendButtonEnabled());
    }

    // The code, the passwords and the password question all belong to the address the code was
    // sent to. Changing one character therefore discards them and stops the countdown, so the new
    // address can ask for a code at once.
    void editingTheAddressStartsOver()
    {
        m_server->on("POST", SendCode, Reply::data(WithPassword));
        m_logic->editEmail(QStringLiteral("reader@example.com"));
        QSignalSpy focus(m_logic.get(), &EmailBindingLogic::codeFocusRequested);
        runDetached(m_logic->sendCode(), "send code");
        QVERIFY(focus.wait(5000));
        m_logic->editCode(QStringLiteral("123456"));
        m_logic->editPassword(QStringLiteral("12345678"));
        m_logic->editConfirm(QStringLiteral("12345678"));
        QVERIFY(m_logic->canBind());
        QVERIFY(m_logic->showsPasswordFields());

        // Created after the first editEmail(), so the count of 1 covers this edit alone.
        QSignalSpy reset(m_logic.get(), &EmailBindingLogic::fieldsReset);
        m_logic->editEmail(QStringLiteral("reader@example.co"));
        QCOMPARE(reset.count(), 1);
        QCOMPARE(m_logic->countdown(), 0);
        QVERIFY(!m_logic->countdownRunning());
        QCOMPARE(m_logic->code(), QString());
        QCOMPARE(m_logic->password(), QString());
        QCOMPARE(m_logic->confirm(), QString());
        QCOMPARE(m_logic->requiresPassword(), std::nullopt);
        QVERIFY(!m_logic->showsPasswordFields());
        QVERIFY(m_logic->sendButtonEnabled());
        QVERIFY(!m_logic->canBind());
    }

    // Each outcome would leave a different trace if it were taken for the new address: an
    // acceptance would start the countdown and ask for a password, a refusal would show an error.
    void staleCodeAnswerIsDropped_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::newRow("accepted") << Reply::data(WithPassword);
        QTest::newRow("refused") << Reply::error(400, QStringLiteral("该邮箱已被其他账号绑定"));
    }
    void staleCodeAnswerIsDropped()
    {
        QFETCH(Reply, reply);
        const testenv::ExchangeWatch exchanges;
        Gate oldAnswer;
        m_server->on("POST", SendCode, oldAnswer.holding(reply));
        m_logic->editEmail(QStringLiteral("old@example.com"));
        runDetached(m_logic->sendCode(), "send code");
        // The edit below must come while the request is under way, so wait until the server has
        // it.
        QTRY_COMPARE(m_server->requestsTo("POST", SendCode).size(), 1);

        // The address changes while its request runs: the button is free for the new one.
        m_logic->editEmail(QStringLiteral("new@example.com"));
        QVERIFY(!m_logic->sending());
        QVERIFY(m_logic->sendButtonEnabled());

        oldAnswer.open();
        // A dropped answer changes nothing in the logic that could be waited for. The exchange
        // watch tells when the client has finished with it, and the checks below mean something
        // from then on.
        QTRY_COMPARE(exchanges.finished("POST", SendCode), 1);
        QCOMPARE(m_logic->countdown(), 0);
        QCOMPARE(m_logic->requiresPassword(), std::nullopt);
        QCOMPARE(m_logic->emailError(), std::nullopt);
        QVERIFY(!m_logic->canBind());

        // The new address gets its own answer.
        m_server->on("POST", SendCode, Reply::data(NoPassword));
        QSignalSpy focus(m_logic.get(), &EmailBindingLogic::codeFocusRequested);
        runDetached(m_logic->sendCode(), "send code");
        QVERIFY(focus.wait(5000));
        QCOMPARE(m_logic->countdown(), 60);
        QCOMPARE(m_logic->requiresPassword(), std::optional<bool>(false));
        // The server still remembers the request for the old address, hence last().
        QCOMPARE(body(m_server->requestsTo("POST", SendCode).last()).value("email").toString(),
                 QStringLiteral("new@example.com"));
    }

    // Two requests are in flight at once and the older one is answered first. Its end must not
    // switch off sending(), which by then stands for the newer request.
    void staleAnswerDoesNotEndANewerRequest()
    {
        const testenv::ExchangeWatch exchanges;
        Gate oldAnswer;
        Gate newAnswer;
        // One handler serves both requests and picks the gate by the address in the body, so each
        // answer can be released on its own whatever order the requests arrive in.
        m_server->on("POST", SendCode,
                     [old = oldAnswer.holding(Reply::data(WithPassword)),
                      fresh = newAnswer.holding(Reply::data(NoPassword))](const RecordedRequest &r) {
                         return authfixtures::body(r).value("email").toString().startsWith("old") ? old(r)
                                                                                                  : fresh(r);
                     });
        m_logic->editEmail(QStringLiteral("old@example.com"));
        runDetached(m_logic->sendCode(), "old");
        QTRY_COMPARE(m_server->requestsTo("POST", SendCode).size(), 1);
        m_logic->editEmail(QStringLiteral("new@example.com"));
        runDetached(m_logic->sendCode(), "new");
        QTRY_COMPARE(m_server->requestsTo("POST", SendCode).size(), 2);

        oldAnswer.open();
        QTRY_COMPARE(exchanges.finished("POST", SendCode), 1);
        QVERIFY(m_logic->sending()); // still waiting for the new address
        QCOMPARE(m_logic->requiresPassword(), std::nullopt);

        QSignalSpy focus(m_logic.get(), &EmailBindingLogic::codeFocusRequested);
        newAnswer.open();
        QVERIFY(focus.wait(5000));
        QCOMPARE(m_logic->requiresPassword(), std::optional<bool>(false));
    }

    void failedCodeRequestShowsUnderTheAddress()
    {
        m_server->on("POST", SendCode, Reply::error(400, QStringLiteral("该邮箱已被其他账号绑定")));
        m_logic->editEmail(QStringLiteral("reader@example.com"));
        runDetached(m_logic->sendCode(), "send code");
        // sending() is already true when sendCode() returns, so this waits for the real answer and
        // cannot pass too early.
        QTRY_VERIFY(!m_logic->sending());
        QCOMPARE(m_logic->emailError(), std::optional<QString>(QStringLiteral("该邮箱已被其他账号绑定")));
        QCOMPARE(m_logic->countdown(), 0);
        QVERIFY(m_logic->sendButtonEnabled());
        QCOMPARE(m_logic->requiresPassword(), std::nullopt);
    }

    // Without a password request the body holds the address and the trimmed code and no password
    // key. The tokens in the answer replace those of the session that init() signed in.
    void bindWithoutPasswordSavesTheSession()
    {
        m_server->on("POST", SendCode, Reply::data(NoPassword));
        m_server->on("POST", Bind, Reply::data(sessionData("access-2", "refresh-2")));
        codeAnswered("reader@example.com");
        m_logic->editCode(QStringLiteral(" 654321 "));
        QVERIFY(m_logic->canBind());

        QSignalSpy bound(m_logic.get(), &EmailBindingLogic::bound);
        QSignalSpy sessionChanged(&api(), &Api::changed);
        runDetached(m_logic->bind(), "bind");
        QVERIFY(m_logic->binding());
        QVERIFY(!m_logic->canBind());
        QVERIFY(bound.wait(5000));
        QVERIFY(m_logic->binding()); // stays on until the dialog has closed
        QVERIFY(sessionChanged.count() >= 1);
        QCOMPARE(api().accessToken(), std::optional<QString>(QStringLiteral("access-2")));

        const auto sent = m_server->requestsTo("POST", Bind);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(body(sent[0]), QJsonObject({{"email", "reader@example.com"}, {"code", "654321"}}));
    }

    // The accepted length runs from 8 to 72, with both limits tested from either side: 7 and 73
    // are refused, 8 and 72 pass. Spaces count like other characters, and the confirmation must
    // match exactly.
    void passwordRules_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("seven") << "1234567"
                               << "1234567" << false;
        QTest::newRow("eight") << "12345678"
                               << "12345678" << true;
        QTest::newRow("eight spaces") << "        "
                                      << "        " << true;
        QTest::newRow("72") << QString(72, 'x') << QString(72, 'x') << true;
        QTest::newRow("73") << QString(73, 'x') << QString(73, 'x') << false;
        QTest::newRow("confirmation differs") << "12345678"
                                              << "12345679" << false;
        QTest::newRow("no confirmation") << "12345678"
                                         << "" << false;
    }
    void passwordRules()
    {
        QFETCH(QString, password);
        QFETCH(QString, confirm);
        QFETCH(bool, allowed);
        m_server->on("POST", SendCode, Reply::data(WithPassword));
        codeAnswered("reader@example.com");
        QVERIFY(m_logic->showsPasswordFields());
        m_logic->editCode(QStringLiteral("123456"));
        m_logic->editPassword(password);
        m_logic->editConfirm(confirm);
        QCOMPARE(m_logic->canBind(), allowed);
        QCOMPARE(m_logic->passwordError(), std::nullopt); // the button shows no message, it stays off
    }

    // Unlike the address and the code, the password keeps its outer spaces. " secret 1 " has ten
    // characters and would still have eight when trimmed, so the length rule would not reveal a
    // trim; the sent body does.
    void bindSendsThePasswordWhenAsked()
    {
        m_server->on("POST", SendCode, Reply::data(WithPassword));
        m_server->on("POST", Bind, Reply::data(sessionData("access-2", "refresh-2")));
        codeAnswered("reader@example.com");
        m_logic->editCode(QStringLiteral("123456"));
        m_logic->editPassword(QStringLiteral(" secret 1 "));
        m_logic->editConfirm(QStringLiteral(" secret 1 "));
        QSignalSpy bound(m_logic.get(), &EmailBindingLogic::bound);
        runDetached(m_logic->bind(), "bind");
        QVERIFY(bound.wait(5000));
        const auto sent = m_server->requestsTo("POST", Bind);
        QCOMPARE(body(sent[0]).value("password").toString(), QStringLiteral(" secret 1 "));
    }

    // The server first says no password is needed and then refuses the bind for lack of one. The
    // refusal wins: the password fields appear and hold the message, and canBind() goes off
    // because they are still empty.
    void passwordFailureShowsThePasswordStep()
    {
        m_server->on("POST", SendCode, Reply::data(NoPassword));
        m_server->on("POST", Bind, Reply::error(400, QStringLiteral("请先设置登录密码")));
        codeAnswered("reader@example.com");
        QVERIFY(!m_logic->showsPasswordFields());
        m_logic->editCode(QStringLiteral("123456"));
        runDetached(m_logic->bind(), "bind");
        QTRY_VERIFY(!m_logic->binding());

        QVERIFY(m_logic->showsPasswordFields());
        QCOMPARE(m_logic->passwordError(), std::optional<QString>(QStringLiteral("请先设置登录密码")));
        QCOMPARE(m_logic->codeError(), std::nullopt);
        QVERIFY(!m_logic->canBind());
        // Typing in the field clears its message, even though the confirmation is still missing.
        m_logic->editPassword(QStringLiteral("12345678"));
        QCOMPARE(m_logic->passwordError(), std::nullopt);
        m_logic->editConfirm(QStringLiteral("12345678"));
        QVERIFY(m_logic->canBind());
    }

    // Same status 400 and same input as in the password failure above, so the message text is what
    // sends the error to one field or the other.
    void otherFailureShowsUnderTheCode()
    {
        m_server->on("POST", SendCode, Reply::data(NoPassword));
        m_server->on("POST", Bind, Reply::error(400, QStringLiteral("验证码错误")));
        codeAnswered("reader@example.com");
        m_logic->editCode(QStringLiteral("123456"));
        runDetached(m_logic->bind(), "bind");
        QTRY_VERIFY(!m_logic->binding());
        QCOMPARE(m_logic->codeError(), std::optional<QString>(QStringLiteral("验证码错误")));
        QVERIFY(!m_logic->showsPasswordFields());
        QCOMPARE(m_logic->code(), QStringLiteral("123456"));
        QVERIFY(m_logic->canBind()); // the user may try again
        // An edit removes the message even when the new code is too short to bind with.
        m_logic->editCode(QStringLiteral("12345"));
        QCOMPARE(m_logic->codeError(), std::nullopt);
    }

private:
    // Brings the logic to the point where the code has been sent and the password question is
    // answered. The caller must script the SendCode reply beforehand, since that reply decides
    // whether password fields show.
    void codeAnswered(const QString &email)
    {
        m_logic->editEmail(email);
        QSignalSpy focus(m_logic.get(), &EmailBindingLogic::codeFocusRequested);
        runDetached(m_logic->sendCode(), "send code");
        QVERIFY(focus.wait(5000));
    }

    FakePlatform m_platform{};
    // Declared before the logic, so that the logic is also destroyed first when members go in
    // reverse order.
    std::unique_ptr<LoopbackServer> m_server;
    std::unique_ptr<EmailBindingLogic> m_logic;
};

// Runs on a QCoreApplication, which gives the event loop the waits need without a display. The
// .moc include below is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestEmailBindingLogic)
#include "test_email_binding_logic.moc"
