/*
 * Plays whole verse duels through the widget against a scripted loopback server, with a fake wall
 * clock and a fake steady clock. Showing the view posts a start request; the game record in the
 * reply sets the moves, the round and the countdown, and each later reply to a submitted line
 * brings a new record. Time moves only when a test advances the fake clock, and the tests then
 * call tick() themselves to have the view take notice. Replies still arrive through the event
 * loop, so their effects are awaited with the QTRY macros.
 */
#include "pages/poetry/poetry_feihualing_view.h"

#include "pages/account/auth_fixtures.h"
#include "pages/poetry/poetry_theme.h"
#include "services/async.h"
#include "support/environment.h"
#include "support/fake_platform.h"
#include "support/loopback_server.h"

#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace authfixtures;

namespace {

const QString startPath = QStringLiteral("/api/v1/poetry/feihualing/sessions");
// The 7 in this path and the next is the id that game() puts into each record.
const QString submitPath = QStringLiteral("/api/v1/poetry/feihualing/sessions/7/submit");
const QString finishPath = QStringLiteral("/api/v1/poetry/feihualing/sessions/7/finish");

const QDateTime kNow = QDateTime::fromString(QStringLiteral("2025-03-03T12:00:03Z"), Qt::ISODate);

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Milliseconds are kept, as the tests look at the countdown down to its last one.
QString iso(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// An empty author or title is left out of the move rather than sent as an empty string.
QJsonObject move(const QString &side, const QString &text, const QString &author = {},
                 const QString &title = {})
{
    QJsonObject m{{"side", side}, {"text", text}};
    if (!author.isEmpty())
        m.insert("source_author", author);
    if (!title.isEmpty())
        m.insert("source_title", title);
    return m;
}

// A game record: `deadline` after `serverNow`, when given.
QJsonObject game(const QString &state, const QJsonArray &moves, std::optional<QDateTime> serverNow,
                 std::optional<qint64> deadlineAfterMs, int round = 1)
{
    QJsonObject g{{"id", 7},
                  {"state", state},
                  {"round", round},
                  {"keyword", "月"},
                  {"used_count", moves.size()},
                  {"moves", moves},
                  {"score", 10 * (round - 1)}};
    // The deadline is an offset from the server's time when there is one, and from kNow otherwise,
    // so 15000 means a 15 s turn either way.
    const QDateTime base = serverNow.value_or(kNow);
    if (serverNow)
        g.insert("server_now", iso(*serverNow));
    if (deadlineAfterMs)
        g.insert("deadline_at", iso(base.addMSecs(*deadlineAfterMs)));
    return g;
}

const QJsonArray kOpening{move("system", "床前明月光，疑是地上霜", "李白", "静夜思")};

QString digits(const QWidget &view)
{
    return view.findChild<QLabel *>("duelDigits")->text();
}

// Reads the dynamic property on the countdown widget; if it was never set, this gives false.
bool urgent(const QWidget &view)
{
    return view.findChild<QWidget *>("duelCountdown")->property("urgent").toBool();
}

} // namespace

// The verse duel against a scripted server, with both clocks in the test's hands.
class TestPoetryFeihualingView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        // Installed once for all tests, so init() has to put the clocks back each time.
        m_fakes = installFakePlatform();
    }

    void init()
    {
        m_fakes.clock->current = kNow;
        // Starting above zero makes a countdown that takes the steady clock's reading for elapsed
        // time show up as wrong.
        m_fakes.clock->monotonic = 1000;
        m_server = std::make_unique<LoopbackServer>();
        installApi(*m_server);
        QVERIFY(signIn(*m_server));
    }

    void cleanup()
    {
        // The client's connections go first, while the server they lead to is still alive.
        dropConnections();
        m_server.reset();
    }

    void countsDownFromTheServersDeadlineAndTimesOut()
    {
        // The server's clock is 3 s behind ours and gives 15 s.
        m_server->on("POST", startPath,
                     Reply::data(json(game("playing", kOpening, kNow.addSecs(-3), 15000))));
        // Scripted before the view exists, because the view sends this request by itself once time
        // runs out.
        m_server->on("POST", finishPath, Reply::data(json(game("lost", kOpening, kNow, std::nullopt))));
        PoetryFeihualingView view;
        view.resize(900, 800);
        view.show();
        QTRY_VERIFY(view.game());
        // The first start names no character and leaves the choice to the server.
        QCOMPARE(body(m_server->requestsTo("POST", startPath).at(0)), QJsonObject());
        // The deadline is kNow - 3 s + 15 s, only 12 s ahead of our wall clock; showing 15 proves
        // that server_now was used.
        QCOMPARE(digits(view), QStringLiteral("15"));
        QVERIFY(view.isClockRunning());
        QCOMPARE(view.findChild<QLabel *>("duelRound")->text(), QStringLiteral("第 1 回合"));
        QCOMPARE(view.findChild<QLabel *>("duelKeyword")->text(), QStringLiteral("月"));

        m_fakes.clock->advance(9800);
        view.tick();
        // 15000 - 9800 leaves 5200 ms, which rounds up to 06.
        QCOMPARE(digits(view), QStringLiteral("06"));
        QVERIFY(!urgent(view));
        m_fakes.clock->advance(200);
        view.tick();
        QCOMPARE(digits(view), QStringLiteral("05"));
        // Exactly 5000 ms are left, the point where the urgent look begins.
        QVERIFY(urgent(view));
        // Setting the computer's clock does not move the countdown.
        m_fakes.clock->current = m_fakes.clock->current.addSecs(-3600);
        view.tick();
        QCOMPARE(digits(view), QStringLiteral("05"));
        m_fakes.clock->advance(4999);
        view.tick();
        // A single millisecond is left and still shows as 01, so the turn is not over and no
        // finish request may go out.
        QCOMPARE(digits(view), QStringLiteral("01"));
        QCOMPARE(m_server->requestsTo("POST", finishPath).size(), 0);

        // The last millisecond: the turn is over and the server finishes the game.
        m_fakes.clock->advance(1);
        // The advances now add up to 9800 + 200 + 4999 + 1 = 15000 ms, the whole turn.
        view.tick();
        QCOMPARE(digits(view), QStringLiteral("00"));
        QVERIFY(!view.isClockRunning());
        // The result card comes with the server's reply to the finish request, so it has to be
        // awaited, unlike the digits.
        QTRY_VERIFY(view.findChild<PoetryCard *>("duelResult"));
        QCOMPARE(m_server->requestsTo("POST", finishPath).size(), 1);
        QCOMPARE(view.findChild<QLabel *>("duelResultTitle")->text(), QStringLiteral("这局告负"));
        QCOMPARE(view.findChild<PoetryGlyph *>("duelResultGlyph")->glyph(), QStringLiteral("负"));
        QVERIFY(!view.findChild<QWidget *>("duelComposer")->isVisibleTo(&view));
        // A further tick after the end must not finish the game a second time.
        view.tick();
        QCOMPARE(m_server->requestsTo("POST", finishPath).size(), 1);
    }

    // Follows one game through a blank line, a rejected line, an accepted line and an accepted
    // line whose record has an unreadable deadline. The steps build on each other, since each
    // starts from the record and clock the previous one left.
    void linesAcceptedAndRejected()
    {
        m_server->on("POST", startPath, Reply::data(json(game("playing", kOpening, std::nullopt, 15000))));
        PoetryFeihualingView view;
        view.resize(900, 800);
        view.show();
        QTRY_VERIFY(view.game());
        QCOMPARE(view.hint(), QStringLiteral("仅限唐诗、宋词 · 请在 15 秒内应令"));

        // Nothing to send.
        view.lineField()->setText(QStringLiteral("   "));
        // A line of spaces returns without a request, so the view does not become busy.
        runDetached(view.submit(), "blank line");
        QVERIFY(!view.isBusy());

        // Rejected: the server's word in red, the line kept, and the new deadline counts.
        m_fakes.clock->advance(8000);
        // 8 s of the 15 s turn have passed, so 07 is shown.
        view.tick();
        QCOMPARE(digits(view), QStringLiteral("07"));
        // Holds the reply back until open() is called, which gives the test time to look at the
        // view while the line is pending.
        Gate gate;
        m_server->on("POST", submitPath,
                     gate.holding(Reply::data(
                         json(QJsonObject{{"accepted", false},
                                          {"message", "这一联里没有“月”字"},
                                          {"session", game("playing", kOpening, kNow.addSecs(8), 15000)}}))));
        view.lineField()->setText(QStringLiteral("  春眠不觉晓，处处闻啼鸟 "));
        QTest::keyClick(view.lineField(), Qt::Key_Return);
        QVERIFY(view.isBusy());
        QVERIFY(!view.lineField()->isEnabled());
        // A second submit during the first is dropped; the single request counted below proves it.
        runDetached(view.submit(), "while busy");
        gate.open();
        QTRY_VERIFY(!view.isBusy());
        QCOMPARE(m_server->requestsTo("POST", submitPath).size(), 1);
        // The line is sent without its outer spaces, while the field keeps exactly what was typed
        // so that the player can correct it.
        QCOMPARE(body(m_server->requestsTo("POST", submitPath).at(0)),
                 QJsonObject({{"text", "春眠不觉晓，处处闻啼鸟"}}));
        QCOMPARE(view.hint(), QStringLiteral("这一联里没有“月”字"));
        QVERIFY(view.isHintError());
        QCOMPARE(view.lineField()->text(), QStringLiteral("  春眠不觉晓，处处闻啼鸟 "));
        // The rejection carries a new deadline, 15 s after the server's kNow + 8 s, so the
        // countdown goes from 07 back to 15.
        QCOMPARE(digits(view), QStringLiteral("15"));

        // Accepted: the field empties and the moves follow the record, shown as plain text.
        const QJsonArray moves{kOpening.at(0), move("user", "举头望明月，<b>低头思故乡</b>", "", "静夜思"),
                               move("system", "明月松间照，清泉石上流", "王维")};
        m_server->on(
            "POST", submitPath,
            Reply::data(json(QJsonObject{{"accepted", true},
                                         {"message", "接得好！"},
                                         {"session", game("playing", moves, std::nullopt, 15000, 2)}})));
        view.lineField()->setText(QStringLiteral("举头望明月，低头思故乡"));
        // The button takes the same path as the Return key used above.
        view.findChild<QPushButton *>("duelSend")->click();
        QTRY_COMPARE(view.lineField()->text(), QString());
        QCOMPARE(view.hint(), QStringLiteral("接得好！"));
        QVERIFY(!view.isHintError());
        QCOMPARE(view.findChild<QLabel *>("duelRound")->text(), QStringLiteral("第 2 回合"));
        QTRY_COMPARE(view.findChildren<QWidget *>("duelUserMove").size(), 1);
        // The opening line and the system's answer to the player's line.
        QCOMPARE(view.findChildren<QWidget *>("duelSystemMove").size(), 2);
        const QWidget *user = view.findChild<QWidget *>("duelUserMove");
        // The tags were in the server's record but not in the typed text, so the couplet comes
        // from the record and its markup is kept as literal characters.
        QCOMPARE(user->findChild<QWidget *>("duelCouplet")->accessibleName(),
                 QStringLiteral("举头望明月，<b>低头思故乡</b>"));
        // This move has no author, so the source is the title alone.
        QCOMPARE(user->findChild<QLabel *>("duelSource")->text(), QStringLiteral("《静夜思》"));
        QCOMPARE(user->findChild<QLabel *>("duelSource")->textFormat(), Qt::PlainText);
        QCOMPARE(view.findChild<PoetrySectionHead *>("duelMovesHead")->action()->accessibleName(),
                 QStringLiteral("系统先手 · 已用 3 联"));

        // A record whose deadline cannot be read: kept, the clock stopped, the reason shown.
        QJsonObject broken = game("playing", moves, std::nullopt, std::nullopt, 3);
        // The text is no date at all, so the record's deadline cannot be turned into a time.
        broken.insert("deadline_at", "soon");
        m_server->on(
            "POST", submitPath,
            Reply::data(json(QJsonObject{{"accepted", true}, {"message", "接得好！"}, {"session", broken}})));
        view.lineField()->setText(QStringLiteral("明月几时有，把酒问青天"));
        view.findChild<QPushButton *>("duelSend")->click();
        // The format error takes the place of the server's praise as the hint, although the line
        // itself was accepted.
        QTRY_COMPARE(view.hint(), QStringLiteral("对局时间格式不正确"));
        QVERIFY(view.isHintError());
        QVERIFY(!view.isClockRunning());
        // The round moves on to 3, so the new record was kept even though its deadline failed.
        QCOMPARE(view.findChild<QLabel *>("duelRound")->text(), QStringLiteral("第 3 回合"));
    }

    void aFailedLateSubmitStillEndsTheGame()
    {
        m_server->on("POST", startPath, Reply::data(json(game("playing", kOpening, kNow, 15000))));
        m_server->on("POST", finishPath, Reply::data(json(game("lost", kOpening, kNow, std::nullopt))));
        Gate gate;
        // The 502 is held back too, so that the deadline can pass before the failure arrives.
        m_server->on("POST", submitPath, gate.holding(Reply::error(502, QStringLiteral("网关开小差了"))));
        PoetryFeihualingView view;
        view.resize(900, 800);
        view.show();
        QTRY_VERIFY(view.game());
        view.lineField()->setText(QStringLiteral("举头望明月，低头思故乡"));
        runDetached(view.submit(), "late line");
        // Waits until the server has the line; only then is it certain that the time runs out
        // during a pending request.
        QTRY_COMPARE(m_server->requestsTo("POST", submitPath).size(), 1);

        // The deadline passes while the line is on its way: the clock stops, and the turn
        // cannot end while the line is pending.
        m_fakes.clock->advance(15000);
        view.tick();
        QCOMPARE(digits(view), QStringLiteral("00"));
        QVERIFY(!view.isClockRunning());
        // The pending line could still be accepted, so the view must not finish the game on its
        // own yet.
        QCOMPARE(m_server->requestsTo("POST", finishPath).size(), 0);

        // The line fails: its reason shows, and the game is finished rather than left at 00.
        gate.open();
        // The failed submit is what triggers the finish now: the clock has already stopped, and
        // this test makes no further tick.
        QTRY_COMPARE(m_server->requestsTo("POST", finishPath).size(), 1);
        QTRY_VERIFY(view.findChild<PoetryCard *>("duelResult"));
        QCOMPARE(view.findChild<QLabel *>("duelResultTitle")->text(), QStringLiteral("这局告负"));
        // By the time the result card is up, the hint gives the timeout and no longer the
        // gateway's message.
        QCOMPARE(view.hint(), QStringLiteral("本回合已超时"));
    }

    void aWonGameAndAnotherRound()
    {
        // No server time: the deadline is counted against our own clock.
        m_server->on("POST", startPath, Reply::data(json(game("playing", kOpening, std::nullopt, 10000))));
        PoetryFeihualingView view;
        view.resize(900, 800);
        view.show();
        QTRY_VERIFY(view.game());
        // The deadline is kNow + 10 s and the wall clock stands at kNow.
        QCOMPARE(digits(view), QStringLiteral("10"));

        // The system runs out: won, no deadline, the clock stands at 00.
        const QJsonArray moves{kOpening.at(0), move("user", "举头望明月，低头思故乡", "李白", "静夜思")};
        // Round 2 gives a score of 10 * (2 - 1) = 10, which the result detail shows below.
        m_server->on("POST", submitPath,
                     Reply::data(json(QJsonObject{{"accepted", true},
                                                  {"message", "系统接不上了，你赢了！"},
                                                  {"session", game("won", moves, kNow, std::nullopt, 2)}})));
        view.lineField()->setText(QStringLiteral("举头望明月，低头思故乡"));
        runDetached(view.submit(), "winning line");
        QTRY_VERIFY(view.findChild<PoetryCard *>("duelResult"));
        QCOMPARE(view.findChild<QLabel *>("duelResultTitle")->text(), QStringLiteral("这局你赢了"));
        QCOMPARE(view.findChild<QLabel *>("duelResultDetail")->text(),
                 QStringLiteral("共 2 回合 · 得 10 分"));
        QCOMPARE(view.findChild<PoetryGlyph *>("duelResultGlyph")->glyph(), QStringLiteral("胜"));
        // A finished game has no deadline, so the digits drop to 00 although 10 s were left on the
        // clock.
        QCOMPARE(digits(view), QStringLiteral("00"));
        QVERIFY(!view.isClockRunning());
        // Submitting after the end sends nothing, so the request count stays at one.
        runDetached(view.submit(), "after the end");
        QCOMPARE(m_server->requestsTo("POST", submitPath).size(), 1);

        // "再来一局" plays the same character again.
        m_server->on("POST", startPath, Reply::data(json(game("playing", kOpening, std::nullopt, 15000))));
        view.findChild<QPushButton *>("duelAgain")->click();
        QTRY_COMPARE(m_server->requestsTo("POST", startPath).size(), 2);
        // Unlike the first start, whose body was empty, this one names the character of the game
        // just played.
        QCOMPARE(body(m_server->requestsTo("POST", startPath).at(1)), QJsonObject({{"keyword", "月"}}));
        // The request count rises as soon as the server receives the request, so the view needs
        // this extra wait before its texts are compared.
        QTRY_VERIFY(!view.isLoading());
        QCOMPARE(view.hint(), QStringLiteral("仅限唐诗、宋词 · 请在 15 秒内应令"));
        QVERIFY(!view.isHintError());
        QCOMPARE(digits(view), QStringLiteral("15"));
        // The composer, hidden while the result was shown, is back for the new game.
        QVERIFY(view.findChild<QWidget *>("duelComposer")->isVisibleTo(&view));
    }

    void aGameThatCannotStart()
    {
        m_server->on("POST", startPath, Reply::error(400, QStringLiteral("这个字暂时开不了局，换一个试试")));
        PoetryFeihualingView view;
        view.show();
        QTRY_VERIFY(!view.isLoading());
        // The last state widget in the view is taken, as there may be more than one.
        QCOMPARE(view.findChildren<PoetryState *>().constLast()->message(),
                 QStringLiteral("这局开不起来：这个字暂时开不了局，换一个试试"));

        // A deadline that cannot be read fails the start too; the retry sends no character.
        QJsonObject broken = game("playing", kOpening, std::nullopt, std::nullopt);
        // Well formed but impossible, as February has no 30th day; this must fail like any other
        // unreadable time.
        broken.insert("deadline_at", "2025-02-30T00:00:00Z");
        m_server->on("POST", startPath, Reply::data(json(broken)));
        view.findChildren<PoetryState *>().constLast()->retryButton()->click();
        QTRY_COMPARE(m_server->requestsTo("POST", startPath).size(), 2);
        // No game ever started, so there is no character to repeat and the body is empty again.
        QCOMPARE(body(m_server->requestsTo("POST", startPath).at(1)), QJsonObject());
        QTRY_VERIFY(!view.isLoading());
        QCOMPARE(view.startError(), QStringLiteral("对局时间格式不正确"));
        // A failed start leaves no countdown running that could later try to finish a game.
        QVERIFY(!view.isClockRunning());
    }

private:
    FakePlatform m_fakes{};
    // Created in init() and destroyed in cleanup(), so recorded requests never carry over between
    // tests.
    std::unique_ptr<LoopbackServer> m_server;
};

QTEST_MAIN(TestPoetryFeihualingView)
#include "test_poetry_feihualing_view.moc"
