/*
 * Plays quiz sessions through the real view while a loopback server returns scripted replies.
 * Tests script the routes, build the view, wait for its load, then click or type and check both
 * what is shown and what the server recorded. Each test gets a new server and a sign-in from
 * init(), and cleanup() takes the connections down before the server. Replies arrive through the
 * event loop, so checks that depend on one poll with QTRY macros. Widgets of a replaced question
 * may outlive it for a while, which is why the lookup helpers skip hidden ones.
 */
#include "pages/poetry/poetry_quiz_play_view.h"

#include "pages/account/auth_fixtures.h"
#include "pages/poetry/poetry_page.h"
#include "pages/poetry/poetry_theme.h"
#include "services/async.h"
#include "support/environment.h"
#include "support/fake_platform.h"
#include "support/loopback_server.h"
#include "widgets/focus_ring.h"
#include "widgets/snack_bar.h"
#include "widgets/tappable.h"

#include <QAbstractButton>
#include <QJsonDocument>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace authfixtures;

namespace {

// The 7 in these paths is the session id that the tests hand to the view; the two must agree or
// the requests find no scripted reply.
const QString sessionPath = QStringLiteral("/api/v1/poetry/quiz/sessions/7");
const QString answerPath = QStringLiteral("/api/v1/poetry/quiz/sessions/7/answers");
const QString finishPath = QStringLiteral("/api/v1/poetry/quiz/sessions/7/finish");
const QString typesPath = QStringLiteral("/api/v1/poetry/quiz/types");

// QJsonDocument has separate constructors for arrays and objects, so the value is sorted by kind
// first. A plain number or string would come out as an empty object.
QByteArray json(const QJsonValue &value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// The prompt carries the number, and there are six options so that lettering runs past E. As long
// as `correct` is undefined the key is absent and the question is open.
QJsonObject question(int seq, const QString &type, const QJsonValue &correct = QJsonValue::Undefined,
                     const QString &picked = {})
{
    QJsonObject q{{"seq", seq},
                  {"type", type},
                  {"prompt", QStringLiteral("第%1题").arg(seq)},
                  {"options", QJsonArray{"月", "日", "星", "灯", "云", "风"}},
                  {"poem_slug", "jing-ye-si"}};
    if (!correct.isUndefined())
        q.insert("correct", correct);
    if (!picked.isEmpty())
        q.insert("picked", picked);
    return q;
}

// The options shown now (those of a replaced question are already hidden).
QList<QAbstractButton *> options(const QWidget &view)
{
    QList<QAbstractButton *> shown;
    // The tests use positions in this list as option numbers, 0 for 月 up to 5 for 风, so it must
    // keep the order of the options.
    for (QAbstractButton *option : view.findChildren<QAbstractButton *>("quizOption"))
        if (option->isVisibleTo(&view))
            shown << option;
    return shown;
}

// Returns an empty string both for an empty label and for one that is absent or hidden, so a
// comparison with QString() accepts either.
QString labelText(const QWidget &view, const char *name)
{
    for (QLabel *label : view.findChildren<QLabel *>(name))
        if (label->isVisibleTo(&view))
            return label->text();
    return {};
}

// Gives null when no button is showing; callers use the result directly once the view has loaded.
QPushButton *nextButton(const QWidget &view)
{
    for (QPushButton *button : view.findChildren<QPushButton *>("quizNext"))
        if (button->isVisibleTo(&view))
            return button;
    return nullptr;
}

} // namespace

// Playing a session against a scripted server, with the steady clock in the test's hands.
class TestPoetryQuizPlayView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        m_fakes = installFakePlatform();
    }

    void init()
    {
        // The fakes are installed once for the whole class, so a time advanced by one test would
        // carry over to the next without this reset.
        m_fakes.clock->monotonic = 100000;
        m_server = std::make_unique<LoopbackServer>();
        installApi(*m_server);
        // The sign-in talks to the new server, so the API has to be set up on it first.
        QVERIFY(signIn(*m_server));
        // Just one form is named here. "fill" therefore shows its built-in instruction as the
        // chip, and an unknown form shows an empty chip.
        m_server->on("GET", typesPath,
                     Reply::data(json(QJsonArray{QJsonObject{{"type", "next_line"}, {"name", "接下一句"}}})));
    }

    void cleanup()
    {
        // Connections go first, while the server they lead to still exists.
        dropConnections();
        m_server.reset();
    }

    void resumesAndPlaysToTheResult()
    {
        // Two answered (one right), three not; no total: the questions count.
        m_server->on("GET", sessionPath,
                     Reply::data(json(QJsonObject{
                         {"mode", "random"},
                         {"questions", QJsonArray{question(1, "fill", true, "月"),
                                                  question(2, "fill", false, "日"), question(3, "next_line"),
                                                  question(4, "riddle"), question(5, "fill")}}})));
        // The server is the judge: 月 is right and anything else is wrong. Its slug differs from
        // the question's "jing-ye-si", so the poem opened later shows which of the two is used.
        m_server->on("POST", answerPath, [](const RecordedRequest &r) {
            const QString picked = body(r).value("picked").toString();
            return Reply::data(
                json(QJsonObject{{"correct", picked == "月"}, {"answer", "月"}, {"poem_slug", "chu-sai"}}));
        });
        m_server->on("POST", finishPath, Reply::data(json(QJsonObject{{"accuracy", 40}})));
        // Declared before the view because its callbacks refer to them; locals are destroyed in
        // reverse order, so they outlive it.
        QList<qint64> finished;
        QStringList opened;
        PoetryQuizPlayView view(
            7, [&](qint64 id) { finished << id; }, [&](const QString &slug) { opened << slug; });
        view.resize(900, 1200);
        view.show();
        QTRY_VERIFY(!view.isLoading());

        QCOMPARE(labelText(view, "quizNumber"), QStringLiteral("第 3 / 5 题"));
        QCOMPARE(labelText(view, "quizScore"), QStringLiteral("10 分"));
        QCOMPARE(labelText(view, "quizChip"), QStringLiteral("接下一句"));
        QCOMPARE(labelText(view, "quizHint"), QStringLiteral("选择答案后自动提交"));
        // Two of five questions are answered: 2 / 5 = 0.4.
        QCOMPARE(view.findChild<QWidget *>("quizProgress")->property("value").toDouble(), 0.4);
        QVERIFY(!view.findChild<QWidget *>("quizVerdict"));
        // The button stays disabled until the shown question is judged.
        QVERIFY(!nextButton(view)->isEnabled());
        // Six options: the sixth keeps lettering.
        QCOMPARE(options(view).size(), 6);
        QCOMPARE(options(view).at(5)->findChild<QLabel *>("optionLetter")->text(), QStringLiteral("F"));

        // A wrong pick: judged by the server, shown with the right answer; no second answer.
        options(view).at(1)->click();
        QTRY_VERIFY(view.play().judgement());
        // The request names the question by its `seq`, 3, not by its index, 2.
        QCOMPARE(body(m_server->requestsTo("POST", answerPath).at(0)),
                 QJsonObject({{"seq", 3}, {"picked", "日"}}));
        QCOMPARE(labelText(view, "verdictTitle"), QStringLiteral("答错了"));
        QCOMPARE(labelText(view, "verdictAnswer"), QStringLiteral("正确答案：月"));
        QCOMPARE(labelText(view, "quizHint"), QString());
        QCOMPARE(options(view).at(0)->property("look").toInt(), int(poetry_quiz::OptionLook::Right));
        QCOMPARE(options(view).at(1)->property("look").toInt(), int(poetry_quiz::OptionLook::Wrong));
        QCOMPARE(options(view).at(2)->property("look").toInt(), int(poetry_quiz::OptionLook::Faded));
        // Calls pick() directly, past the cards, to show that the view itself refuses a second
        // answer. The request count below would be one higher if it did not.
        runDetached(view.pick(QStringLiteral("月")), "late pick"); // judged already: nothing is sent
        for (QPushButton *poem : view.findChildren<QPushButton *>("verdictPoem"))
            if (poem->isVisibleTo(&view))
                poem->click();
        // The slug is the one from the reply, not the question's own.
        QCOMPARE(opened, QStringList{"chu-sai"});

        // An unknown form: an empty chip and the general instruction; then a right pick.
        nextButton(view)->click();
        QTRY_COMPARE(labelText(view, "quizNumber"), QStringLiteral("第 4 / 5 题"));
        QCOMPARE(labelText(view, "quizChip"), QString());
        QCOMPARE(labelText(view, "quizInstruction"), QStringLiteral("选出正确的一项"));
        options(view).at(0)->click();
        QTRY_COMPARE(labelText(view, "verdictTitle"), QStringLiteral("答对了"));
        // Questions 1 and 4 are right, at 10 each; the wrong answer to question 3 adds nothing.
        QCOMPARE(labelText(view, "quizScore"), QStringLiteral("20 分"));
        // One request for question 3 and one for question 4: the late pick sent none.
        QCOMPARE(m_server->requestsTo("POST", answerPath).size(), 2);

        nextButton(view)->click();
        QTRY_COMPARE(nextButton(view)->text(), QStringLiteral("查看成绩"));
        // The scripted types do not name "fill", so the chip falls back to the instruction.
        QCOMPARE(labelText(view, "quizChip"), QStringLiteral("选出空缺处应填的字"));
        options(view).at(3)->click();
        // The button is enabled once the reply is in; clicking it earlier would not finish the
        // session.
        QTRY_VERIFY(nextButton(view)->isEnabled());

        // The time spent runs on the steady clock from the load.
        m_fakes.clock->advance(42500);
        nextButton(view)->click();
        QTRY_COMPARE(finished, QList<qint64>{7});
        // The clock stood at 100000 during the load and at 142500 on finishing, so 42500 is sent.
        // No real waiting goes into the figure.
        QCOMPARE(body(m_server->requestsTo("POST", finishPath).at(0)), QJsonObject({{"elapsed_ms", 42500}}));
    }

    // A pick and the next question change the shown question in place: the option cards, the
    // score and the next button stay the same widgets and show the new state.
    void questionsUpdateInPlace()
    {
        m_server->on("GET", sessionPath,
                     Reply::data(json(QJsonObject{
                         {"mode", "random"},
                         {"questions", QJsonArray{question(1, "fill"), question(2, "next_line")}}})));
        m_server->on("POST", answerPath, Reply::data(json(QJsonObject{{"correct", true}, {"answer", "月"}})));
        PoetryQuizPlayView view(7, {}, {});
        view.resize(900, 1200);
        view.show();
        // The clicks below go to the native window, which has to be on screen to receive them.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(!view.isLoading());
        // A QPointer turns null when its widget is deleted, so the checks further down fail if a
        // card, the score or the button is rebuilt instead of updated.
        const QPointer<QAbstractButton> first = options(view).at(0);
        const QPointer<QAbstractButton> second = options(view).at(1);
        const QPointer<QLabel> score = view.findChild<QLabel *>("quizScore");
        const QPointer<QPushButton> next = nextButton(view);
        QVERIFY(first && second && score && next);
        // The click is sent to the window and Qt finds the widget under it, as with a real mouse.
        // The layout must have settled for the point to be right, and childAt() makes sure that
        // nothing else would take the click there.
        const auto click = [&](QWidget *target) {
            QVERIFY(testenv::settleLayouts());
            const QPoint centre = target->mapTo(&view, target->rect().center());
            QCOMPARE(view.childAt(centre), target);
            QTest::mouseClick(view.windowHandle(), Qt::LeftButton, {}, centre);
        };

        click(first);
        QTRY_VERIFY(view.play().judgement());
        // Widgets given to deleteLater() live on until this event is handled. Without the flush
        // the pointers would still look valid, and a rebuild would go unnoticed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(first && second && score && next);
        QCOMPARE(first->property("look").toInt(), int(poetry_quiz::OptionLook::Right));
        QCOMPARE(second->property("look").toInt(), int(poetry_quiz::OptionLook::Faded));
        // A judged card lets the mouse through, so it cannot be picked again.
        QVERIFY(second->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(score->text(), QStringLiteral("10 分"));
        QVERIFY(next->isEnabled());

        click(next);
        QTRY_COMPARE(labelText(view, "quizNumber"), QStringLiteral("第 2 / 2 题"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(first && second && score && next);
        // The second position is held by the very same widget, now showing the next question's
        // option.
        QCOMPARE(options(view).at(1), second.data());
        QCOMPARE(second->property("look").toInt(), int(poetry_quiz::OptionLook::Plain));
        // The reused card must take clicks again, or the next question could not be answered.
        QVERIFY(!second->testAttribute(Qt::WA_TransparentForMouseEvents));
        // This lookup ignores visibility, so the verdict has to be deleted, not just hidden. The
        // flush above makes that certain to have happened.
        QVERIFY(!view.findChild<QWidget *>("quizVerdict"));
        QVERIFY(!next->isEnabled());
        QCOMPARE(next->text(), QStringLiteral("查看成绩"));
    }

    void aFullyAnsweredSessionFinishesAtOnce()
    {
        // The last answer was wrong and the session does not say the right one.
        m_server->on(
            "GET", sessionPath,
            Reply::data(json(QJsonObject{{"mode", "recite"},
                                         {"total_questions", 2},
                                         {"questions", QJsonArray{question(1, "fill", true, "月"),
                                                                  question(2, "fill", false, "日")}}})));
        // The first attempt to finish is refused; the route gets a good reply later in the test.
        m_server->on("POST", finishPath, Reply::error(503, QStringLiteral("稍后再交卷")));
        QList<qint64> finished;
        PoetryQuizPlayView view(7, [&](qint64 id) { finished << id; }, {});
        view.resize(900, 1200);
        view.show();
        QTRY_VERIFY(!view.isLoading());
        QCOMPARE(labelText(view, "quizModeTitle"), QStringLiteral("背诵测试"));
        QCOMPARE(labelText(view, "quizNumber"), QStringLiteral("第 2 / 2 题"));
        QCOMPARE(labelText(view, "verdictTitle"), QStringLiteral("答错了"));
        // The session gives no right answer, so the verdict shows a dash while the wrong pick is
        // still marked.
        QCOMPARE(labelText(view, "verdictAnswer"), QStringLiteral("正确答案：—"));
        QCOMPARE(options(view).at(1)->property("look").toInt(), int(poetry_quiz::OptionLook::Wrong));
        QVERIFY(nextButton(view)->isEnabled());
        QCOMPARE(nextButton(view)->text(), QStringLiteral("查看成绩"));

        // A failed finish keeps the judgement; pressing again finishes.
        nextButton(view)->click();
        QTRY_VERIFY(SnackBar::current(&view));
        QCOMPARE(SnackBar::current(&view)->text(), QStringLiteral("稍后再交卷"));
        QVERIFY(nextButton(view)->isEnabled());
        // The finish callback runs after the server has accepted, not when the button is pressed.
        QVERIFY(finished.isEmpty());
        m_server->on("POST", finishPath, Reply::data(json(QJsonObject{})));
        nextButton(view)->click();
        QTRY_COMPARE(finished, QList<qint64>{7});
        // The refused request and the repeated one. No answers are posted, because both came with
        // the session.
        QCOMPARE(m_server->requestsTo("POST", finishPath).size(), 2);
        QCOMPARE(m_server->requestsTo("POST", answerPath).size(), 0);
    }

    void failuresAndTheEmptySession()
    {
        // The session cannot be read: the reason and a retry.
        m_server->on("GET", sessionPath, Reply::error(404, QStringLiteral("这场测试不存在")));
        PoetryQuizPlayView view(7, {}, {});
        view.resize(900, 1200);
        view.show();
        QTRY_VERIFY(view.findChild<PoetryState *>());
        // The view puts its own words before the server's message.
        QTRY_COMPARE(view.findChild<PoetryState *>()->message(),
                     QStringLiteral("这场测试读不到：这场测试不存在"));

        // A session without questions says so instead of showing a question.
        m_server->on("GET", sessionPath,
                     Reply::data(json(QJsonObject{{"mode", "random"}, {"total_questions", 5}})));
        // The retry asks the same path again and now gets the session without questions. The route
        // had to be changed before the click.
        view.findChild<PoetryState *>()->retryButton()->click();
        QTRY_VERIFY(!view.isLoading());
        // The state shown for the failed load may still be a child awaiting deletion, so the
        // newest one, last in the list, is read.
        QTRY_COMPARE(view.findChildren<PoetryState *>().constLast()->message(),
                     QStringLiteral("这场测试还没有题目"));
        QVERIFY(options(view).isEmpty());

        // A failed answer leaves the question open.
        m_server->on("GET", sessionPath,
                     Reply::data(json(QJsonObject{{"questions", QJsonArray{question(1, "fill")}}})));
        // Both routes are scripted before the reload below, which is started without waiting; the
        // polling after it picks up the result.
        m_server->on("POST", answerPath, Reply::error(500, QStringLiteral("判题失败")));
        runDetached(view.load(), "reload");
        QTRY_COMPARE(options(view).size(), 6);
        options(view).at(0)->click();
        QTRY_VERIFY(SnackBar::current(&view));
        QCOMPARE(SnackBar::current(&view)->text(), QStringLiteral("判题失败"));
        QVERIFY(!view.play().judgement());
        // A busy flag left set after the failure would block the second try, so it is checked
        // before the option is clicked again.
        QVERIFY(!view.isBusy());
        m_server->on("POST", answerPath, Reply::data(json(QJsonObject{{"correct", true}, {"answer", "月"}})));
        options(view).at(0)->click();
        QTRY_VERIFY(view.play().judgement());
    }

    // The quiz in the poetry page, reached with the mouse from the test tab or back from a
    // poem, takes its letters and Return from the keyboard, and no key reaches a link that a
    // click or a vanished control left the focus on (the sidebar's site link, in the app).
    void keysWorkHoweverTheQuizWasEntered()
    {
        installFocusRing();
        // Starting a quiz from the page yields id 7, which leads the view to the session path
        // scripted next.
        m_server->on("POST", QStringLiteral("/api/v1/poetry/quiz/sessions"),
                     Reply::data(json(QJsonObject{{"id", 7}})));
        m_server->on("GET", sessionPath,
                     Reply::data(json(QJsonObject{
                         {"mode", "random"},
                         {"questions", QJsonArray{question(1, "fill"), question(2, "next_line")}}})));
        QStringList picked;
        // The reply names the pick itself as the answer, so any option is right, and the list
        // keeps the order in which the picks arrived.
        m_server->on("POST", answerPath, [&picked](const RecordedRequest &r) {
            picked << body(r).value("picked").toString();
            return Reply::data(json(
                QJsonObject{{"correct", true}, {"answer", picked.constLast()}, {"poem_slug", "jing-ye-si"}}));
        });

        QWidget window;
        window.resize(1100, 900);
        auto *column = new QVBoxLayout(&window);
        int linkTaps = 0;
        auto *link = new QLabel(QStringLiteral("www.example.com"), &window);
        // Counts the taps that reach the link. It must stay at 0 while keys are pressed, whichever
        // widget held the focus before.
        TapHandler::attach(link, [&linkTaps] { ++linkTaps; });
        column->addWidget(link);
        auto *page = new PoetryPage(std::nullopt, std::nullopt, {}, &window);
        column->addWidget(page, 1);
        window.show();
        window.activateWindow();
        // Keys go to the focused widget of the active window, so activation has to be complete
        // before the first one.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const auto click = [&window](QWidget *target) {
            QVERIFY(target && target->isVisible());
            QVERIFY(testenv::settleLayouts());
            QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                              target->mapTo(&window, target->rect().center()));
        };
        // Sent to the window, not to the view. Naming a target widget would hide a focus that had
        // ended up elsewhere, which is what this test looks for.
        const auto key = [&window](Qt::Key key) { QTest::keyClick(window.windowHandle(), key); };
        // Null while the view is absent, hidden or still loading, so one helper serves for waiting
        // both until the quiz is ready and until it is gone.
        const auto playView = [page]() -> PoetryQuizPlayView * {
            auto *view = page->findChild<PoetryQuizPlayView *>();
            return view && view->isVisible() && !view->isLoading() ? view : nullptr;
        };

        click(page->findChild<QAbstractButton *>("poetryTab-quiz"));
        QTRY_VERIFY(page->findChild<PoetryCard *>("quizModeRandom"));
        click(page->findChild<PoetryCard *>("quizModeRandom"));
        QTRY_VERIFY(playView());
        // Nothing inside the quiz has been clicked yet; the key must work straight after the click
        // on the mode card.
        key(Qt::Key_A);
        QTRY_COMPARE(picked, QStringList{"月"});
        // Return is pressed only after the reply has enabled the button, since an unjudged
        // question cannot be left.
        QTRY_VERIFY(nextButton(*playView()) && nextButton(*playView())->isEnabled());
        key(Qt::Key_Return);
        QTRY_COMPARE(labelText(*playView(), "quizNumber"), QStringLiteral("第 2 / 2 题"));
        QCOMPARE(linkTaps, 0);

        // To the poem and back: the quiz is shown afresh and takes the keys again.
        key(Qt::Key_B);
        QTRY_COMPARE(picked.size(), 2);
        QTRY_VERIFY(playView()->findChild<QPushButton *>("verdictPoem"));
        // The verdict button leads to the poem and hides the quiz, so the control that was clicked
        // last disappears from view.
        click(playView()->findChild<QPushButton *>("verdictPoem"));
        QTRY_VERIFY(!playView());
        QTRY_VERIFY(page->findChild<QAbstractButton *>("poetryBack")->isVisible());
        click(page->findChild<QAbstractButton *>("poetryBack"));
        QTRY_VERIFY(playView());
        // The scripted session still has no answers in it, so the returning quiz starts again at
        // question 1. C is its third option, 星.
        key(Qt::Key_C);
        QTRY_COMPARE(picked.size(), 3);
        QCOMPARE(picked.constLast(), QStringLiteral("星"));
        QTRY_VERIFY(nextButton(*playView())->isEnabled());
        key(Qt::Key_Return);
        // Question 2 is still open, so Space must neither move on nor tap the link: the number
        // stays at 2 / 2 and the count at 0.
        key(Qt::Key_Space);
        QTRY_COMPARE(labelText(*playView(), "quizNumber"), QStringLiteral("第 2 / 2 题"));
        QCOMPARE(linkTaps, 0);
    }

private:
    // Filled once by initTestCase() and kept so that tests can move the clock.
    FakePlatform m_fakes{};
    // Replaced for every test, so recorded requests and scripted routes do not leak from one into
    // the next.
    std::unique_ptr<LoopbackServer> m_server;
};

QTEST_MAIN(TestPoetryQuizPlayView)
#include "test_poetry_quiz_play_view.moc"
