/*
 * Drives the quiz part of a wordbook page from outside, with real widgets in a window and a test
 * server answering the requests. Each test first tells the server what to reply, then opens the
 * page through showPage() or openQuiz(), works the controls, and checks labels, the session behind
 * the view and the requests the server recorded. Those replies have to be in place before the page
 * opens, because the helpers wait for the book to load. Right answers are read from the view's
 * session, so no test depends on which word is asked first. The fixture and the window are shared
 * by the helpers and made anew for each test.
 */
#include "pages/vocabulary/wordbook_quiz_page.h"

#include "pages/rank/rank_page.h"
#include "pages/vocabulary/wordbook_detail_logic.h"
#include "pages/vocabulary/wordbook_detail_page.h"
#include "pages/vocabulary/wordbook_quiz_logic.h"
#include "services/api_test_support.h"
#include "services/async.h"
#include "support/environment.h"
#include "support/long_texts.h"
#include "widgets/one_gesture.h"
#include "widgets/overlay_route.h"
#include "widgets/snack_bar.h"
#include "widgets/text_beginning.h"
#include "widgets/word_meaning.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace apitest;

namespace {

// The 7 here has to agree with the id in book() and with the one showPage() gives the page;
// otherwise the page's request would not meet the reply registered for it.
const QString kBook = QStringLiteral("/api/v1/study/wordbooks/7");
const QString kAttempts = QStringLiteral("/api/v1/study/quiz-attempts");

// One usable entry: a term and a Chinese meaning to ask about, and an English gloss derived from
// the key, so "cat" gets "cat in English". Each starts as "new", so any other mastery seen later
// came from a reply.
QJsonObject word(const QString &key, const QString &cn)
{
    return QJsonObject{
        {"normalized_word", key},
        {"mastery", "new"},
        {"snapshot", QJsonObject{{"term", key}, {"cn", cn}, {"en", key + QStringLiteral(" in English")}}}};
}

// Wraps the words as the server's reply for the book. The name holds an ampersand, a character Qt
// can take for a mnemonic mark, and the first test compares the name as a whole.
QByteArray book(const QJsonArray &words)
{
    return compact(QJsonObject{{"id", 7}, {"name", "动物 & 朋友"}, {"words", words}});
}

// The label must exist under root, since the result of the search is used at once. Names that
// belong to a question are looked up from card(view), not from the view, because an earlier card
// may still be among the view's children.
QString labelText(const QWidget *root, const char *name)
{
    return root->findChild<QLabel *>(QLatin1String(name))->text();
}

} // namespace

// Qt Test calls init() before and cleanup() after every test function, and once more for every
// data row, so no test sees the window or the server state of another.
class TestWordbookQuizPage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        installOneGestureRule(); // as the app does
    }

    // The fixture comes up and is signed in before a window exists, so a page made later finds a
    // session and a server ready. The size is set before the window is shown.
    void init()
    {
        m_fx.setUp();
        m_fx.signIn();
        m_window = std::make_unique<QWidget>();
        m_window->resize(1280, 900);
    }

    void cleanup()
    {
        m_window.reset();
        // The page stops the pronouncer on its way out, and the quiz's reports may still be on
        // their way: both end before the next test.
        QTRY_COMPARE(runningDetachedTasks(), 0);
        // Last, because a report still under way would need the server that goes away here.
        m_fx.tearDown();
    }

    // From the wordbook page through the settings, a choice, a written and a wrong answer, to
    // the result and back to the page, which shows what the server said of each word.
    void aTestToItsResult()
    {
        m_fx.server->on("GET", kBook,
                        Reply::data(book({word("cat", "猫"), word("dog", "狗"), word("hen", "母鸡")})));
        // Answers whatever is not the book itself. A mastery update gets its own value back, so
        // what the page's records show at the end is what the quiz sent for each word; the other
        // requests get a bare id.
        m_fx.server->fallback([](const RecordedRequest &request) {
            if (request.method == QLatin1String("PUT") && request.path.endsWith(QLatin1String("/mastery"))) {
                const QJsonObject body = parsedBody(request).toObject();
                return Reply::data(compact(QJsonObject{{"mastery", body.value("mastery")},
                                                       {"review_due_at", "2030-01-01T00:00:00Z"},
                                                       {"interval_days", 2}}));
            }
            return Reply::data(R"({"id":1})");
        });
        WordbookDetailPage *page = showPage();
        // A real click at a point inside the entry, near its corner, so the way into the quiz is
        // tested too; openQuiz() skips this step for the other tests.
        QTest::mouseClick(page->findChild<QWidget *>("modeQuiz"), Qt::LeftButton, {}, QPoint(20, 20));
        auto *view = qobject_cast<WordbookQuizView *>(page->modeView());
        QVERIFY(view);
        QWidget *layer = view->settingsLayer();
        QTRY_VERIFY(layer->isVisible());
        QCOMPARE(layer->geometry(), view->rect());
        QCOMPARE(layer->findChild<QLabel *>("layerBookName")->text(), QStringLiteral("动物 & 朋友"));
        QVERIFY(!layer->findChild<QLabel *>("runningNote")->isVisible());
        // The preset is 4 questions although the book has 3 words. The session then holds min(4,
        // 3) = 3, as checked after the start.
        QCOMPARE(layer->findChild<QComboBox *>("questionCount")->currentText(), QStringLiteral("4 题"));

        // Both kinds: choice, written, choice.
        layer->findChild<QAbstractButton *>("writtenSwitch")->click();
        QVERIFY(view->session()->settings().writtenOn);
        layer->findChild<QPushButton *>("startButton")->click();
        QTRY_VERIFY(!layer->isVisible());
        QCOMPARE(view->session()->questions().size(), 3);
        QCOMPARE(labelText(view, "modeTitle"), QStringLiteral("选择正确答案"));
        QCOMPARE(labelText(view, "headerElapsed"), QStringLiteral("用时 00:00"));
        QCOMPARE(labelText(card(view), "questionCounter"), QStringLiteral("1 / 3"));
        QTRY_VERIFY(view->findChild<QWidget *>("summaryCards")->isVisible());
        QCOMPARE(labelText(view, "summaryRemaining"), QStringLiteral("3"));
        // A choice is answered by the tile itself, so there is nothing to confirm and the button
        // stays hidden until a tile has been chosen.
        QVERIFY(!card(view)->findChild<QPushButton *>("primaryButton")->isVisible());

        // 1: the right tile.
        const QString first = view->session()->expectedAnswer();
        QTest::mouseClick(tile(view, first), Qt::LeftButton);
        QCOMPARE(tile(view, first)->property("look").toString(), QStringLiteral("right"));
        QCOMPARE(labelText(card(view), "feedback"), QStringLiteral("回答正确"));
        QCOMPARE(labelText(view, "summaryCorrect"), QStringLiteral("1"));
        auto *primary = card(view)->findChild<QPushButton *>("primaryButton");
        QVERIFY(primary->isVisible());
        QCOMPARE(primary->text(), QStringLiteral("下一题"));
        // An answered question can't be skipped as well, which would count it twice.
        QVERIFY(!card(view)->findChild<QPushButton *>("skipButton")->isEnabled());
        primary->click();

        // 2: written, typed and sent with Enter.
        QCOMPARE(labelText(view, "modeTitle"), QStringLiteral("拼写正确单词"));
        QVERIFY(view->findChild<WordMeaningPanel *>());
        QLineEdit *field = view->answerField();
        QVERIFY(field);
        // Focus may arrive only after the new card is shown, so this waits for it; the key events
        // that follow are those of a user who types without clicking first.
        QTRY_VERIFY(field->hasFocus());
        // Looked up again, since the earlier pointer belongs to the first question's card.
        primary = card(view)->findChild<QPushButton *>("primaryButton");
        QVERIFY(!primary->isEnabled());
        // Two leading spaces and capitals: for "cat" the field holds "  CAT", which must still
        // count as right. Typing also enables the button that was off while the field was empty.
        QTest::keyClicks(field, QStringLiteral("  ") + view->session()->expectedAnswer().toUpper());
        QVERIFY(primary->isEnabled());
        QCOMPARE(primary->text(), QStringLiteral("确认答案"));
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(view->session()->isAnswered());
        // The field is closed once the answer is in, so the text that was judged can't be edited
        // afterwards.
        QVERIFY(!field->isEnabled());
        QCOMPARE(labelText(card(view), "feedback"), QStringLiteral("回答正确"));
        primary->click();

        // 3: a wrong tile, the last question.
        QString wrong;
        for (const QString &option : view->session()->currentOptions())
            if (option != view->session()->expectedAnswer())
                wrong = option;
        QTest::mouseClick(tile(view, wrong), Qt::LeftButton);
        QCOMPARE(tile(view, wrong)->property("look").toString(), QStringLiteral("wrong"));
        // The right tile stays plain after a miss because showAnswerSwitch was not touched here.
        // longServerTextsAreCut() turns it on and finds the answer in the feedback.
        QCOMPARE(tile(view, view->session()->expectedAnswer())->property("look").toString(),
                 QStringLiteral("plain"));
        QCOMPARE(labelText(card(view), "feedback"), QStringLiteral("回答错误"));
        primary = card(view)->findChild<QPushButton *>("primaryButton");
        QCOMPARE(primary->text(), QStringLiteral("查看结果"));
        primary->click();

        QTRY_VERIFY(view->findChild<QWidget *>("resultCard")->isVisible());
        QCOMPARE(labelText(view, "statTotal"), QStringLiteral("3"));
        QCOMPARE(labelText(view, "statCorrect"), QStringLiteral("2"));
        QCOMPARE(labelText(view, "statWrong"), QStringLiteral("1"));
        // Two of three right is 66.7 percent, shown rounded to 67.
        QCOMPARE(view->findChild<QWidget *>("scoreRing")->accessibleName(), QStringLiteral("67%"));
        QCOMPARE(labelText(view, "resultMessage"),
                 QStringLiteral("本次错题已记录，回到单词本复习后再试一次吧。"));
        // The seconds are left open; only a time under one minute is required.
        QVERIFY(labelText(view, "resultTime").startsWith(QStringLiteral("用时 00:")));
        // The report is sent in the background, so its arrival is waited for. The count of one
        // also means the attempt was not reported twice.
        QTRY_COMPARE(m_fx.server->requestsTo("POST", kAttempts).size(), 1);
        const QJsonObject attempt = parsedBody(m_fx.server->requestsTo("POST", kAttempts).first()).toObject();
        // The mode names the choice kind even though the second question was a written one.
        QCOMPARE(attempt.value("mode").toString(), QStringLiteral("en_cn_choose"));
        QCOMPARE(attempt.value("correct_count").toInt(), 2);

        // The page's own records carry the server's answers.
        QTRY_COMPARE(masteries(page), (QStringList{"learning", "mastered", "mastered"}));

        // Forgets the first load of the book, so the single GET counted below is the reload made
        // on the way back.
        m_fx.server->clearRequests();
        view->findChild<QPushButton *>("backToDetailButton")->click();
        QVERIFY(!page->modeView());
        QTRY_COMPARE(m_fx.server->requestsTo("GET", kBook).size(), 1);
    }

    // "查看检测排行榜" pushes the quiz board; "重新测试" goes back to the settings.
    void theResultsButtons()
    {
        m_fx.server->on("GET", kBook, Reply::data(book({word("cat", "猫"), word("dog", "狗")})));
        m_fx.server->fallback([](const RecordedRequest &) { return Reply::data(R"({})"); });
        WordbookQuizView *view = openQuiz();
        view->settingsLayer()->findChild<QPushButton *>("startButton")->click();
        // card(view) is asked again for the second skip, because the first one puts a new card on
        // screen. Two skips use up the two questions and leave none correct.
        card(view)->findChild<QPushButton *>("skipButton")->click();
        card(view)->findChild<QPushButton *>("skipButton")->click();
        QTRY_VERIFY(view->findChild<QWidget *>("resultCard")->isVisible());
        QCOMPARE(labelText(view, "statCorrect"), QStringLiteral("0"));

        auto *board = view->findChild<QPushButton *>("openQuizBoard");
        QCOMPARE(board->text(), QStringLiteral("查看检测排行榜"));
        board->click();
        PushedScreen *screen = nullptr;
        // The search is repeated inside the wait, so screen holds the route as soon as it exists,
        // and the null check comes before its visibility is read.
        QTRY_VERIFY((screen = m_window->findChild<PushedScreen *>()) && screen->isVisible());
        QCOMPARE(screen->findChild<RankPage *>()->board(), RankBoard::Quiz);
        popRoute(screen->findChild<RankPage *>());
        // A popped route may already be deleted or merely hidden while it waits for that; either
        // one counts as gone.
        QTRY_VERIFY(!m_window->findChild<PushedScreen *>() ||
                    !m_window->findChild<PushedScreen *>()->isVisible());

        // Starting over leads to the welcome screen with the settings open above it, not straight
        // into a new set of questions.
        view->findChild<QPushButton *>("restartButton")->click();
        QTRY_VERIFY(view->settingsLayer()->isVisible());
        QVERIFY(view->findChild<QWidget *>("welcomeCard")->isVisible());
    }

    // Follows the settings layer through its three situations: before a test, where it decides
    // whether one can start; over a running test, where closing it must change nothing; and on the
    // welcome screen, where closing it leaves the quiz. The third word has a snapshot without term
    // or meaning, so 3 words give only 2 questions.
    void theSettingsLayer()
    {
        m_fx.server->on("GET", kBook,
                        Reply::data(book({word("cat", "猫"), word("dog", "狗"),
                                          QJsonObject{{"normalized_word", "hen"}, {"snapshot", "{}"}}})));
        m_fx.server->fallback([](const RecordedRequest &) { return Reply::data(R"({})"); });
        WordbookQuizView *view = openQuiz();
        QWidget *layer = view->settingsLayer();

        // Neither kind: no start, and the note says why.
        layer->findChild<QAbstractButton *>("choiceSwitch")->click();
        QVERIFY(!layer->findChild<QPushButton *>("startButton")->isEnabled());
        QVERIFY(layer->findChild<QLabel *>("startNote")->isVisible());
        layer->findChild<QAbstractButton *>("choiceSwitch")->click();
        QVERIFY(layer->findChild<QPushButton *>("startButton")->isEnabled());
        QVERIFY(!layer->findChild<QLabel *>("startNote")->isVisible());

        // The direction from its dropdown.
        auto *direction = layer->findChild<QComboBox *>("direction");
        direction->setCurrentIndex(1);
        // Setting the index from code does not emit activated(), which Qt keeps for a user's
        // choice, so the signal is sent by hand.
        Q_EMIT direction->activated(1);
        QCOMPARE(view->session()->settings().direction, quiz::Direction::ToEnglish);

        layer->findChild<QPushButton *>("startButton")->click();
        QTRY_VERIFY(!layer->isVisible());
        QCOMPARE(view->session()->questions().size(), 2);
        QCOMPARE(labelText(card(view), "promptLabel"), QStringLiteral("请选择对应的英文单词"));
        // Kept so that, after the layer has been opened and closed, the same position can be
        // demanded.
        const qsizetype index = view->session()->index();

        // Open over the test: a note says changes wait; closing returns to the same question.
        view->findChild<QToolButton *>("headerSettings")->click();
        QTRY_VERIFY(layer->isVisible());
        QVERIFY(layer->findChild<QLabel *>("runningNote")->isVisible());
        layer->findChild<QToolButton *>("layerClose")->click();
        QTRY_VERIFY(!layer->isVisible());
        QCOMPARE(view->session()->index(), index);
        QCOMPARE(view->session()->screen(), quiz::Screen::Question);

        // Closing it on the welcome screen leaves the quiz.
        view->session()->restart();
        QTRY_VERIFY(layer->isVisible());
        // openQuiz() hands out only the view, and the view is what goes away next, so the page is
        // fetched first to be asked afterwards.
        WordbookDetailPage *page = m_window->findChild<WordbookDetailPage *>();
        layer->findChild<QToolButton *>("layerClose")->click();
        QVERIFY(!page->modeView());
    }

    // A double-click on 下一题 goes on by one question: its second press lands on the next
    // question's 跳过 or an option, which has just come under the pointer, and does nothing there;
    // on 查看结果 it leaves the results shown.
    void doubleClickGoesOnByOne()
    {
        m_fx.server->on("GET", kBook,
                        Reply::data(book({word("cat", "猫"), word("dog", "狗"), word("hen", "母鸡"),
                                          word("fox", "狐狸")})));
        m_fx.server->fallback([](const RecordedRequest &request) {
            if (request.path.endsWith(QLatin1String("/mastery")))
                return Reply::data(R"({"mastery":"mastered"})");
            return Reply::data(R"({"id":1})");
        });
        // The clock stands still: the test takes no time.
        m_fx.fakes.clock->monotonic = 1000;
        // Short enough that the card stands at the top, as every question's card does, so the
        // next question's 跳过 comes where 下一题 was.
        m_window->resize(1280, 600);
        WordbookQuizView *view = openQuiz();
        view->settingsLayer()->findChild<QPushButton *>("startButton")->click();
        QTRY_VERIFY(!view->settingsLayer()->isVisible());
        QCOMPARE(view->session()->questions().size(), 4);
        // Collects the detail part of the expected report in the order the questions are asked,
        // since that order is the session's and not the book's.
        QByteArray detail;
        for (int question = 0; question < 4; ++question) {
            // This is where a double step would show: after the first question's double-click the
            // counter must read "2 / 4", while a second press that skipped would make it "3 / 4".
            QCOMPARE(labelText(card(view), "questionCounter"), QStringLiteral("%1 / 4").arg(question + 1));
            detail +=
                (question ? "," : "") + QByteArray("{\"word\":\"") +
                view->session()->questions().at(question)->value("normalized_word").toString().toUtf8() +
                "\",\"correct\":true}";
            // Sent to the window at a position, not to the tile, so Qt itself decides which widget
            // lies under the pointer, as it does for the double-click below.
            QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {},
                              inWindow(tile(view, view->session()->expectedAnswer())));
            QVERIFY(view->session()->isAnswered());
            auto *primary = card(view)->findChild<QPushButton *>("primaryButton");
            // The button appears only with the answer, and its position is needed next, so it has
            // to be visible first.
            QTRY_VERIFY(primary->isVisible());
            doubleClick(primary);
        }
        QTRY_VERIFY(view->findChild<QWidget *>("resultCard")->isVisible());
        // The second press on the last button lands on the results. Had it started the quiz over,
        // the settings layer would be open here.
        QVERIFY(!view->settingsLayer()->isVisible());
        QCOMPARE(labelText(view, "statCorrect"), QStringLiteral("4"));
        QTRY_COMPARE(m_fx.server->requestsTo("POST", kAttempts).size(), 1);
        // Compared byte for byte, so the order of the keys counts too. The duration is 0 because
        // the clock was held at 1000, and each of the four words is listed as correct.
        QCOMPARE(m_fx.server->requestsTo("POST", kAttempts).first().body,
                 R"({"wordbook_id":7,"mode":"en_cn_choose","total_questions":4,"correct_count":4,)"
                 R"("duration_ms":0,"detail":[)" +
                     detail + "]}");
    }

    // The prompt, its reading, the options and the answer shown after a miss are the server's
    // words at any length: each label lays out a bounded beginning, which still reads as the
    // server's text.
    void longServerTextsAreCut_data() { longtexts::addRows(); }
    void longServerTextsAreCut()
    {
        QFETCH(QString, text);
        QJsonArray words;
        // The key comes after the long text, so the three words share their beginning and differ
        // only at the end. Right and wrong options are therefore told apart by their whole text,
        // not by what the labels show of it.
        for (const QString key : {"cat", "dog", "hen"})
            words << QJsonObject{
                {"normalized_word", key},
                {"mastery", "new"},
                {"snapshot", QJsonObject{{"term", text + key}, {"cn", text + key}, {"ipa", text}}}};
        m_fx.server->on("GET", kBook, Reply::data(book(words)));
        m_fx.server->fallback([](const RecordedRequest &) { return Reply::data(R"({"id":1})"); });
        WordbookQuizView *view = openQuiz();
        // With this on, a miss names the right answer in the feedback, which puts a fourth kind of
        // server text on screen.
        view->settingsLayer()->findChild<QAbstractButton *>("showAnswerSwitch")->click();
        view->settingsLayer()->findChild<QPushButton *>("startButton")->click();
        QTRY_VERIFY(!view->settingsLayer()->isVisible());
        QString wrong;
        for (const QString &option : view->session()->currentOptions())
            if (option != view->session()->expectedAnswer())
                wrong = option;
        QTest::mouseClick(tile(view, wrong), Qt::LeftButton);
        QCOMPARE(tile(view, wrong)->property("look").toString(), QStringLiteral("wrong"));

        QList<QLabel *> labels{card(view)->findChild<QLabel *>("prompt"),
                               card(view)->findChild<QLabel *>("phoneticLine")};
        for (QAbstractButton *option : view->optionTiles())
            labels << option->findChild<QLabel *>();
        // The prompt, the reading and three option labels. A label that was not found would still
        // be counted, as a null pointer, which the loop checks before using it.
        QCOMPARE(labels.size(), 5);
        for (QLabel *label : labels) {
            QVERIFY(label);
            // The limit is for the text itself; the one extra character is the ellipsis.
            QVERIFY2(label->text().size() <= kLongestBeginning + 1, qPrintable(label->objectName()));
            QVERIFY2(label->text().endsWith(QStringLiteral("…")), qPrintable(label->objectName()));
            // Without its ellipsis the label must be a true beginning of the server's text, and
            // more than a token few characters of it.
            QVERIFY2(label->text().size() > 8 && text.startsWith(label->text().chopped(1)),
                     qPrintable(label->objectName()));
        }
        const QString feedback = labelText(card(view), "feedback");
        const QString answerLead = QStringLiteral("正确答案：");
        // The limit covers the lead and the answer together, so the five characters of the lead
        // are part of the bounded length. The next check wants the lead followed directly by the
        // first 8 characters of the text.
        QVERIFY(feedback.size() <= kLongestBeginning + 1);
        QVERIFY(feedback.startsWith(answerLead + text.left(8)));
        QVERIFY(feedback.endsWith(QStringLiteral("…")));
    }

    // The second word has no snapshot and can't be asked, which leaves one usable word where two
    // are needed. The start is refused with a message, and the settings stay open over the welcome
    // screen.
    void tooFewUsableWords()
    {
        m_fx.server->on("GET", kBook,
                        Reply::data(book({word("cat", "猫"), QJsonObject{{"normalized_word", "dog"}}})));
        WordbookQuizView *view = openQuiz();
        view->settingsLayer()->findChild<QPushButton *>("startButton")->click();
        QVERIFY(SnackBar::current(view));
        QCOMPARE(SnackBar::current(view)->text(), QStringLiteral("可用于测试的单词不足 2 个"));
        QVERIFY(view->settingsLayer()->isVisible());
        QCOMPARE(view->session()->screen(), quiz::Screen::Welcome);
    }

private:
    QPoint inWindow(QWidget *control) const
    {
        // A card just put in place may not have its final geometry yet; the centre is worked out
        // only once the layouts have settled.
        testenv::settleLayouts();
        return control->mapTo(m_window.get(), control->rect().center());
    }

    // A double-click as a hand makes one, on the window: the first click has been handled and
    // laid out before the second press comes, at the same place within the double-click interval.
    // (QTest::mouseDClick sends both at once, before the first click's effect is laid out.)
    void doubleClick(QWidget *control)
    {
        QWindow *window = m_window->windowHandle();
        const QPoint at = inWindow(control);
        const QPointF global = window->mapToGlobal(QPointF(at));
        // Moves the shared mouse clock on by a full interval, so the first press can't pair up
        // with an earlier click. With a last stamp of 1000 and an interval of 500, the presses
        // come at 1500 and 1650 and the last release at 1710.
        const int start = QTest::lastMouseTimestamp += QTest::mouseDoubleClickInterval;
        const auto send = [&](QEvent::Type type, int ms) {
            // The buttons held are those after the event: the left one for a press, none for a
            // release.
            const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
            qt_handleMouseEvent(window, at, global, held, Qt::LeftButton, type, {}, start + ms);
        };
        send(QEvent::MouseButtonPress, 0);
        send(QEvent::MouseButtonRelease, 60);
        // Lets the first click take effect, so that the second press meets whatever now lies at
        // the same point.
        QCoreApplication::processEvents();
        send(QEvent::MouseButtonPress, 150);
        send(QEvent::MouseButtonRelease, 210);
        QCoreApplication::processEvents();
        // Leaves the clock an interval past the last release, so the next simulated click counts
        // as a new one.
        QTest::lastMouseTimestamp = start + 210 + QTest::mouseDoubleClickInterval;
    }

    // Puts the page for book 7 into the window, which owns it, and returns once the book has
    // loaded. To be called once per test, as it gives the window its layout. It warns instead of
    // failing because QVERIFY returns without a value and can't be used in a function that returns
    // one.
    WordbookDetailPage *showPage()
    {
        auto *page = new WordbookDetailPage(
            7, [] {}, m_window.get());
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            qWarning("window not exposed");
        if (!QTest::qWaitFor([page] { return !page->detail()->isLoading(); }))
            qWarning("the wordbook did not load");
        return page;
    }

    // Opens the quiz directly through the page and waits for its settings, the state in which the
    // tests using it begin. The result is null if the page shows something other than a quiz view.
    WordbookQuizView *openQuiz()
    {
        WordbookDetailPage *page = showPage();
        page->openMode(StudyMode::Quiz);
        auto *view = qobject_cast<WordbookQuizView *>(page->modeView());
        if (view && !QTest::qWaitFor([view] { return view->settingsLayer()->isVisible(); }))
            qWarning("the settings did not show");
        return view;
    }

    // The question on screen (the one before may still wait for its deletion).
    static QWidget *card(WordbookQuizView *view)
    {
        for (QWidget *card : view->findChildren<QWidget *>(QStringLiteral("questionCard")))
            if (card->isVisible())
                return card;
        // No question is showing. Callers use the result directly, so they ask only while one is
        // on screen.
        return nullptr;
    }

    // Finds a tile by the whole option as the session gives it, not by the shortened label inside
    // it, so it works for long texts too. Null if no tile carries that option.
    static QAbstractButton *tile(WordbookQuizView *view, const QString &option)
    {
        for (QAbstractButton *tile : view->optionTiles())
            if (tile->text() == option)
                return tile;
        return nullptr;
    }

    static QStringList masteries(WordbookDetailPage *page)
    {
        QStringList out;
        for (const WordRecord &w : page->detail()->words())
            out << w->value("mastery").toString();
        // Sorting makes the comparison independent of the order of the words and of which one was
        // missed.
        out.sort();
        return out;
    }

    Fixture m_fx;
    // Declared after the fixture, so it is destroyed before it, the same order cleanup() keeps.
    std::unique_ptr<QWidget> m_window;
};

// Supplies main() with an application object for the widgets. The moc file is included after it
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestWordbookQuizPage)
#include "test_wordbook_quiz_page.moc"
