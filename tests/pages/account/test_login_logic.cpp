/*
 * Drives the logic behind a sign-in form with three modes, login, register and reset, and checks
 * its texts, its flags and the requests a local HTTP server received. Input passes a fixed chain
 * of local checks first; a request goes out when all of them pass, and its answer either signs the
 * session in, returns to login after a reset, or fills the error line. Code requests run beside
 * this with their own countdown. The client's network log, shared by the whole process, tells the
 * tests whether something was sent and whether its answer has come back, which is why it is
 * cleared before each test.
 */
#include "pages/account/login_logic.h"

#include "pages/account/auth_fixtures.h"
#include "services/async.h"
#include "services/network_logger.h"
#include "support/environment.h"
#include "support/fake_platform.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <mutex>

using Mode = LoginLogic::Mode;
using namespace authfixtures;

using namespace authfixtures::loginpaths;

// The sign-in view's decisions against a real server on loopback: the checks in their order, what
// is sent, the reset flow and the code countdown.
class TestLoginLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    // Starts each test signed out, with a new server and a new logic in login mode. The log must
    // be emptied because nothingSent() and answered() read it and records of the previous test
    // would mislead them.
    void init()
    {
        installFakePlatform();
        NetworkLogger::instance().clear();
        m_server = std::make_unique<LoopbackServer>();
        installApi(*m_server);
        m_logic = std::make_unique<LoginLogic>();
    }

    // The logic goes before the connections and the server it uses. One test has already destroyed
    // it by then; resetting an empty unique_ptr does nothing.
    void cleanup()
    {
        m_logic.reset();
        dropConnections();
        m_server.reset();
    }

    // The order is address, password length, missing confirmation, differing confirmation, code.
    // Rows that break two rules at once pin it down: "123" with no confirmation must report the
    // short password, and "87654321" with no code must report the mismatch. Login stops after the
    // password length.
    void checksInOrder_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message"); // empty: every check passes

        const QString badEmail = QStringLiteral("请输入正确的邮箱地址");
        const QString shortPassword = QStringLiteral("密码至少 8 位");
        const QString noConfirm = QStringLiteral("请再次输入密码");
        const QString mismatch = QStringLiteral("两次输入的密码不一致，请重新输入");
        const QString badCode = QStringLiteral("请输入 6 位邮箱验证码");

        // Both fields are wrong here, and the expected text names just the address.
        QTest::newRow("no @ and short password: only the e-mail message") << Mode::Login << "user.example.com"
                                                                          << "short"
                                                                          << ""
                                                                          << "" << badEmail;
        QTest::newRow("blank e-mail") << Mode::Login << "   "
                                      << "12345678"
                                      << ""
                                      << "" << badEmail;
        // "a@b" is enough for an address on this form, while the binding dialog also wants a dot
        // after the @.
        QTest::newRow("seven characters") << Mode::Login << "a@b"
                                          << "1234567"
                                          << ""
                                          << "" << shortPassword;
        // Eight spaces are a valid password because it is measured as typed, not trimmed. The
        // address is treated the other way: one made of spaces counts as missing.
        QTest::newRow("eight spaces pass") << Mode::Login << "a@b"
                                           << "        "
                                           << ""
                                           << ""
                                           << "";
        QTest::newRow("eight CJK characters pass") << Mode::Login << "a@b"
                                                   << "晴川阅晴川阅晴川"
                                                   << ""
                                                   << ""
                                                   << "";
        QTest::newRow("login asks no confirmation nor code") << Mode::Login << " a@b "
                                                             << "12345678"
                                                             << ""
                                                             << ""
                                                             << "";
        QTest::newRow("register: short password before missing confirmation") << Mode::Register << "a@b"
                                                                              << "123"
                                                                              << ""
                                                                              << "" << shortPassword;
        QTest::newRow("register: missing confirmation") << Mode::Register << "a@b"
                                                        << "12345678"
                                                        << ""
                                                        << "" << noConfirm;
        // The code is valid in this row, so the trailing space is the one thing that can fail. It
        // shows that the confirmation is compared untrimmed.
        QTest::newRow("register: confirmation with a trailing space differs") << Mode::Register << "a@b"
                                                                              << "12345678"
                                                                              << "12345678 "
                                                                              << "123456" << mismatch;
        QTest::newRow("register: mismatch before a missing code") << Mode::Register << "a@b"
                                                                  << "12345678"
                                                                  << "87654321"
                                                                  << "" << mismatch;
        QTest::newRow("register: five-digit code") << Mode::Register << "a@b"
                                                   << "12345678"
                                                   << "12345678"
                                                   << "12345" << badCode;
        // Only the length of the code is checked, so letters pass as well as digits.
        QTest::newRow("register: six letters pass") << Mode::Register << "a@b"
                                                    << "12345678"
                                                    << "12345678"
                                                    << "abcdef"
                                                    << "";
        QTest::newRow("reset: code with spaces around is trimmed") << Mode::Reset << "a@b"
                                                                   << "12345678"
                                                                   << "12345678"
                                                                   << "  123456 "
                                                                   << "";
        // Trimming takes spaces from the ends only. "123 456" therefore stays seven characters
        // long and is refused, while "  123456 " shrinks to six and passes.
        QTest::newRow("reset: spaces inside the code count") << Mode::Reset << "a@b"
                                                             << "12345678"
                                                             << "12345678"
                                                             << "123 456" << badCode;
        QTest::newRow("reset: seven-digit code") << Mode::Reset << "a@b"
                                                 << "12345678"
                                                 << "12345678"
                                                 << "1234567" << badCode;
    }
    void checksInOrder()
    {
        QFETCH(Mode, mode);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, confirm);
        QFETCH(QString, code);
        QFETCH(QString, message);

        // The mode has to be set first, because switching clears the confirmation and the code.
        m_logic->switchMode(mode);
        m_logic->setEmail(email);
        m_logic->setPassword(password);
        m_logic->setConfirm(confirm);
        m_logic->setCode(code);
        // No failing check comes back as an empty optional, which value_or() turns into the empty
        // text the passing rows expect.
        QCOMPARE(m_logic->firstFailingCheck().value_or(QString()), message);

        // Rows that pass stop here, since submitting them would start a real request.
        if (message.isEmpty())
            return;
        // A failing check shows alone and sends nothing.
        runDetached(m_logic->submit(), "submit");
        // Read straight after submit() without running the event loop: a failing check reports
        // inside the call and does not turn busy() on.
        QCOMPARE(m_logic->errorText(), std::optional<QString>(message));
        QVERIFY(!m_logic->busy());
        QVERIFY(nothingSent());
    }

    // The address loses its outer spaces on the way out but the password does not, or the eight
    // spaces would arrive as an empty text. A login carries no authorization header, as there is
    // no session yet.
    void loginSendsPasswordAsTyped()
    {
        m_server->on("POST", Login, Reply::data(sessionData()));
        QSignalSpy sessionChanged(&api(), &Api::changed);
        m_logic->setEmail(QStringLiteral("  reader@example.com "));
        m_logic->setPassword(QStringLiteral("        "));

        runDetached(m_logic->submit(), "submit");
        // busy() is on as soon as submit() returns, so the wait on the next line cannot end before
        // the answer has come.
        QVERIFY(m_logic->busy());
        QTRY_VERIFY(!m_logic->busy());

        QVERIFY(api().isSignedIn());
        QVERIFY(sessionChanged.count() >= 1);
        QCOMPARE(m_logic->errorText(), std::nullopt);
        const auto sent = m_server->requestsTo("POST", Login);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(body(sent[0]).value("email").toString(), QStringLiteral("reader@example.com"));
        QCOMPARE(body(sent[0]).value("password").toString(), QStringLiteral("        "));
        QVERIFY(!sent[0].hasHeader("authorization"));
    }

    void failedRequestShowsItsMessage_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("message");
        QTest::newRow("server message")
            << Reply::error(401, QStringLiteral("邮箱或密码错误")) << QStringLiteral("邮箱或密码错误");
        // An answer without a message still needs a text for the user, so the status code is put
        // into a general one: 500 becomes "请求失败 (500)".
        QTest::newRow("no message") << Reply::json("{}", 500) << QStringLiteral("请求失败 (500)");
    }
    // Address and password stay in their fields after a failure, so the user can correct them
    // instead of typing both again.
    void failedRequestShowsItsMessage()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, message);
        m_server->on("POST", Login, reply);
        m_logic->setEmail(QStringLiteral("reader@example.com"));
        m_logic->setPassword(QStringLiteral("wrong-password"));

        runDetached(m_logic->submit(), "submit");
        QTRY_VERIFY(!m_logic->busy());
        QCOMPARE(m_logic->errorText(), std::optional<QString>(message));
        QVERIFY(!api().isSignedIn());
        QCOMPARE(m_logic->email(), QStringLiteral("reader@example.com"));
        QCOMPARE(m_logic->password(), QStringLiteral("wrong-password"));
    }

    // The code is pasted with a space in front and a tab behind, and both are removed: " 246810\t"
    // is sent as "246810". The space inside the password is kept.
    void registerSendsTrimmedCode()
    {
        m_server->on("POST", Register, Reply::data(sessionData()));
        m_logic->switchMode(Mode::Register);
        m_logic->setEmail(QStringLiteral("new@example.com"));
        m_logic->setPassword(QStringLiteral("pass word"));
        m_logic->setConfirm(QStringLiteral("pass word"));
        m_logic->setCode(QStringLiteral(" 246810\t"));

        runDetached(m_logic->submit(), "submit");
        QTRY_VERIFY(!m_logic->busy());
        QVERIFY(api().isSignedIn());
        const auto sent = m_server->requestsTo("POST", Register);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(body(sent[0]).value("code").toString(), QStringLiteral("246810"));
        QCOMPARE(body(sent[0]).value("password").toString(), QStringLiteral("pass word"));
    }

    // A reset does not sign the user in. It goes back to login with the address and the new
    // password still filled in, ready to submit, while the code and the confirmation are cleared
    // because login has no use for them.
    void resetReturnsToLoginWithFieldsKept()
    {
        m_server->on("POST", Reset, Reply::data("null"));
        m_logic->switchMode(Mode::Reset);
        m_logic->setEmail(QStringLiteral("reader@example.com"));
        m_logic->setPassword(QStringLiteral("new-password"));
        m_logic->setConfirm(QStringLiteral("new-password"));
        m_logic->setCode(QStringLiteral("135790"));
        // Created after the switch to reset mode, so it counts signals from the submit onwards.
        QSignalSpy reset(m_logic.get(), &LoginLogic::fieldsReset);

        runDetached(m_logic->submit(), "submit");
        QTRY_VERIFY(!m_logic->busy());

        QCOMPARE(m_logic->mode(), Mode::Login);
        QCOMPARE(m_logic->infoText(), std::optional<QString>(QStringLiteral("密码重置成功，请用新密码登录")));
        QCOMPARE(m_logic->errorText(), std::nullopt);
        QCOMPARE(m_logic->email(), QStringLiteral("reader@example.com"));
        QCOMPARE(m_logic->password(), QStringLiteral("new-password"));
        QCOMPARE(m_logic->code(), QString());
        QCOMPARE(m_logic->confirm(), QString());
        QVERIFY(reset.count() >= 1);
        QVERIFY(!api().isSignedIn());
        const auto sent = m_server->requestsTo("POST", Reset);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(body(sent[0]).value("code").toString(), QStringLiteral("135790"));

        // A failing check afterwards keeps the green line and adds the red one.
        m_logic->setPassword(QStringLiteral("short"));
        runDetached(m_logic->submit(), "submit");
        QCOMPARE(m_logic->infoText(), std::optional<QString>(QStringLiteral("密码重置成功，请用新密码登录")));
        // "short" has five characters and so fails the length check, which applies in login mode
        // too.
        QCOMPARE(m_logic->errorText(), std::optional<QString>(QStringLiteral("密码至少 8 位")));
    }

    // All five inputs are valid for registering, so the submit gets past the local checks and the
    // error comes from the server. Switching must then clear that error along with the
    // confirmation and the code.
    void switchModeKeepsEmailAndPassword()
    {
        m_logic->switchMode(Mode::Register);
        m_logic->setEmail(QStringLiteral("a@b"));
        m_logic->setPassword(QStringLiteral("12345678"));
        m_logic->setConfirm(QStringLiteral("12345678"));
        m_logic->setCode(QStringLiteral("123456"));
        runDetached(m_logic->submit(), "submit"); // unscripted: the 404 fills the error line
        QTRY_VERIFY(m_logic->errorText().has_value());

        m_logic->switchMode(Mode::Login);
        QCOMPARE(m_logic->mode(), Mode::Login);
        QCOMPARE(m_logic->errorText(), std::nullopt);
        QCOMPARE(m_logic->email(), QStringLiteral("a@b"));
        QCOMPARE(m_logic->password(), QStringLiteral("12345678"));
        QCOMPARE(m_logic->confirm(), QString());
        QCOMPARE(m_logic->code(), QString());
    }

    // The mode chooses the purpose sent with the request, so the server can tell a code for a new
    // account from one for a reset.
    void sendCodeStartsCountdown_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QString>("purpose");
        QTest::newRow("register") << Mode::Register << "register";
        QTest::newRow("reset") << Mode::Reset << "reset";
    }
    void sendCodeStartsCountdown()
    {
        QFETCH(Mode, mode);
        QFETCH(QString, purpose);
        m_server->on("POST", SendCode, Reply::data("null"));
        // Sixty ticks of 5 ms run the whole countdown in about 0.3 s.
        m_logic->setCountdownInterval(std::chrono::milliseconds(5));
        m_logic->switchMode(mode);
        m_logic->setEmail(QStringLiteral(" reader@example.com "));
        QSignalSpy sent(m_logic.get(), &LoginLogic::codeSent);
        QList<int> seen;
        // Ticks this close together could be missed by polling, so the value is taken on each
        // change signal instead.
        connect(m_logic.get(), &LoginLogic::changed, this, [&] { seen << m_logic->countdown(); });

        runDetached(m_logic->sendCode(), "send code");
        QVERIFY(m_logic->sendCodeEnabled()); // no busy state while the request runs
        QVERIFY(sent.wait(5000));
        QVERIFY(!m_logic->sendCodeEnabled());
        QTRY_COMPARE(m_logic->countdown(), 0);
        QVERIFY(!m_logic->countdownRunning());
        QCOMPARE(m_logic->sendCodeText(), QStringLiteral("获取验证码"));
        QVERIFY(m_logic->sendCodeEnabled());

        // 已发送(60s) down to 已发送(1s), then the button is free again.
        QList<int> expected;
        for (int s = 60; s >= 0; --s)
            expected << s;
        // Changes before the start, such as setting the address, may have put other values at the
        // front, so the comparison begins at the first 60. From there the list must be exactly 60,
        // 59 and so on to 0, 61 values: a skipped tick or a second signal for the same value would
        // fail.
        QCOMPARE(seen.mid(seen.indexOf(60)), expected);

        const auto requests = m_server->requestsTo("POST", SendCode);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(body(requests[0]).value("email").toString(), QStringLiteral("reader@example.com"));
        QCOMPARE(body(requests[0]).value("purpose").toString(), purpose);
    }

    // The hour-long interval keeps the first tick away, so the text can be compared while it still
    // shows the full 60 seconds.
    void countdownTextShowsSecondsLeft()
    {
        m_server->on("POST", SendCode, Reply::data("null"));
        m_logic->setCountdownInterval(std::chrono::hours(1));
        m_logic->switchMode(Mode::Register);
        m_logic->setEmail(QStringLiteral("reader@example.com"));
        QSignalSpy sent(m_logic.get(), &LoginLogic::codeSent);
        runDetached(m_logic->sendCode(), "send code");
        QVERIFY(sent.wait(5000));
        QCOMPARE(m_logic->sendCodeText(), QStringLiteral("已发送(60s)"));
    }

    // The countdown is not tied to the mode that started it. Otherwise switching to reset and back
    // would free the button and allow another code at once.
    void countdownSurvivesModeSwitch()
    {
        m_server->on("POST", SendCode, Reply::data("null"));
        m_logic->setCountdownInterval(std::chrono::hours(1));
        m_logic->switchMode(Mode::Register);
        m_logic->setEmail(QStringLiteral("reader@example.com"));
        QSignalSpy sent(m_logic.get(), &LoginLogic::codeSent);
        runDetached(m_logic->sendCode(), "send code");
        QVERIFY(sent.wait(5000));

        m_logic->switchMode(Mode::Reset);
        QCOMPARE(m_logic->countdown(), 60);
        QVERIFY(m_logic->countdownRunning());
        QVERIFY(!m_logic->sendCodeEnabled());
        m_logic->switchMode(Mode::Login);
        m_logic->switchMode(Mode::Register);
        QCOMPARE(m_logic->countdown(), 60);

        // The button is disabled; a stray call sends nothing either.
        NetworkLogger::instance().clear();
        runDetached(m_logic->sendCode(), "send code");
        // The log was emptied just before the call because it still held the first request;
        // otherwise this would fail whatever the call did. The server's count, still 1, confirms
        // it from the other side.
        QVERIFY(nothingSent());
        QCOMPARE(m_server->requestsTo("POST", SendCode).size(), 1);
    }

    // Two requests can overlap because the button stays enabled until the first answer starts the
    // countdown. The later success must set the running countdown back to 60 rather than leave it
    // where it is.
    void secondSuccessRestartsCountdown()
    {
        // The first request is answered at once, the second only when the test says so.
        Gate second;
        // Counts the requests the handler has seen, so it knows which one to answer at once.
        // Within this test the name hides the method answered().
        int answered = 0;
        std::mutex mutex;
        m_server->on("POST", SendCode,
                     [&, held = second.holding(Reply::data("null"))](const RecordedRequest &r) {
                         {
                             // The mutex keeps the count right if handler calls overlap. The inner
                             // block releases it before held(r) is called, so the held answer does
                             // not keep it locked.
                             std::lock_guard lock(mutex);
                             if (answered++ == 0)
                                 return Reply::data("null");
                         }
                         return held(r);
                     });
        // Ten milliseconds a tick gives a run of about 0.6 s: short enough to wait for, long
        // enough to be still going when the second answer comes.
        m_logic->setCountdownInterval(std::chrono::milliseconds(10));
        m_logic->switchMode(Mode::Register);
        m_logic->setEmail(QStringLiteral("reader@example.com"));
        QSignalSpy sent(m_logic.get(), &LoginLogic::codeSent);

        runDetached(m_logic->sendCode(), "first");
        runDetached(m_logic->sendCode(), "second");
        QVERIFY(sent.wait(5000));
        // Below 55 means at least six ticks have passed, so the first run is clearly under way and
        // a later 60 has to come from a restart.
        QTRY_VERIFY(m_logic->countdown() < 55);
        QCOMPARE(m_server->requestsTo("POST", SendCode).size(), 2);

        QList<int> seen;
        // Connected only now, so the 60 from the first start is not in the list.
        connect(m_logic.get(), &LoginLogic::changed, this, [&] { seen << m_logic->countdown(); });
        second.open();
        QTRY_COMPARE(sent.count(), 2);
        QVERIFY(seen.contains(60)); // back to the full minute
        QVERIFY(m_logic->countdownRunning());
    }

    // Both kinds of answer must be ignored. An acceptance would lock the button for an address
    // that got no code, and a refusal would show an error that does not concern the new address.
    void staleCodeAnswerForEditedAddressIsDropped_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::newRow("accepted") << Reply::data("null");
        QTest::newRow("refused") << Reply::error(429, QStringLiteral("发送太频繁"));
    }
    void staleCodeAnswerForEditedAddressIsDropped()
    {
        QFETCH(Reply, reply);
        Gate gate;
        m_server->on("POST", SendCode, gate.holding(reply));
        m_logic->switchMode(Mode::Register);
        m_logic->setEmail(QStringLiteral("old@example.com"));
        QSignalSpy sent(m_logic.get(), &LoginLogic::codeSent);

        runDetached(m_logic->sendCode(), "send code");
        // Without this wait the address might change before the request with the old one has
        // reached the server.
        QTRY_COMPARE(m_server->requestsTo("POST", SendCode).size(), 1);
        m_logic->setEmail(QStringLiteral("new@example.com"));
        gate.open();

        // A dropped answer sends no signal from the logic, so its arrival is read from the network
        // log. Checking the counts before that would prove nothing.
        QTRY_VERIFY(answered());
        QCOMPARE(sent.count(), 0);
        QCOMPARE(m_logic->countdown(), 0);
        QVERIFY(m_logic->sendCodeEnabled());
        QCOMPARE(m_logic->errorText(), std::nullopt);
    }

    // Password, confirmation and code are empty here as well, yet the message is about the
    // address: asking for a code depends on that field alone.
    void sendCodeNeedsAnAddress()
    {
        m_logic->switchMode(Mode::Reset);
        m_logic->setEmail(QStringLiteral("reader.example.com"));
        runDetached(m_logic->sendCode(), "send code");
        QCOMPARE(m_logic->errorText(), std::optional<QString>(QStringLiteral("请输入正确的邮箱地址")));
        QVERIFY(nothingSent());
    }

    // The countdown starts on success only, so after a refusal the user can correct the address
    // and ask again without waiting.
    void failedCodeRequestLeavesButtonFree()
    {
        m_server->on("POST", SendCode, Reply::error(400, QStringLiteral("该邮箱已注册")));
        m_logic->switchMode(Mode::Register);
        m_logic->setEmail(QStringLiteral("taken@example.com"));
        runDetached(m_logic->sendCode(), "send code");
        QTRY_COMPARE(m_logic->errorText(), std::optional<QString>(QStringLiteral("该邮箱已注册")));
        QCOMPARE(m_logic->countdown(), 0);
        QVERIFY(m_logic->sendCodeEnabled());
    }

    // The session belongs to the client, not to the view. A successful login therefore still signs
    // in after the view has gone, and a refused one leaves no trace.
    void requestOutlivingTheViewTouchesNothing_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("refused") << Reply::error(401, QStringLiteral("邮箱或密码错误")) << false;
        QTest::newRow("signed in") << Reply::data(sessionData()) << true;
    }
    void requestOutlivingTheViewTouchesNothing()
    {
        QFETCH(Reply, reply);
        QFETCH(bool, accepted);
        Gate gate;
        m_server->on("POST", Login, gate.holding(reply));
        m_logic->setEmail(QStringLiteral("reader@example.com"));
        m_logic->setPassword(QStringLiteral("12345678"));
        runDetached(m_logic->submit(), "submit");
        QTRY_COMPARE(m_server->requestsTo("POST", Login).size(), 1);
        // Set up once the request is under way, so it counts changes caused by the answer.
        QSignalSpy sessionChanged(&api(), &Api::changed);
        // Destroys the logic while its submit() is still waiting for the held answer, as closing
        // the view would.
        m_logic.reset();

        // Whatever reaches the gone view is dropped quietly: a failure that escaped the sign-in
        // would be logged as a warning.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        gate.open();
        QTRY_VERIFY(answered());
        QCOMPARE(api().isSignedIn(), accepted);
        // Exactly one change for a sign-in and none for a refusal.
        QCOMPARE(sessionChanged.count(), accepted ? 1 : 0);
    }

private:
    // Nothing went out: the client logs a request before it sends it, in the same call.
    static bool nothingSent() { return NetworkLogger::instance().records().isEmpty(); }

    // The answer to the latest request reached the client, and so every caller waiting for it.
    static bool answered()
    {
        // An empty log counts as not answered, so a wait on this cannot end before the request has
        // been logged. It looks at the first record only, which suits its two callers, as each
        // sends a single request.
        const auto records = NetworkLogger::instance().records();
        return !records.isEmpty() && !records.first()->isPending();
    }

    // Declared first so that it outlives the logic when members are destroyed in reverse order.
    std::unique_ptr<LoopbackServer> m_server;
    std::unique_ptr<LoginLogic> m_logic;
};

// A QCoreApplication is enough, as the logic is tested without widgets; its event loop drives the
// timers and the network. The .moc include has to stay because the Q_OBJECT class is defined in
// this source file.
QTEST_GUILESS_MAIN(TestLoginLogic)
#include "test_login_logic.moc"
