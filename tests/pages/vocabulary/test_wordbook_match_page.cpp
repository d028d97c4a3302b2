/*
 * Plays the matching game through its real widgets, opened from the wordbook's detail page,
 * against the fixture's HTTP server. init() swaps the builder of the matching mode for one that
 * gives the view a hand-driven timeline and a seeded random generator; cleanup() puts the old
 * builder back. A test registers the wordbook's JSON, calls showPage() and open(), clicks cards
 * and buttons, and advances the timeline to end the pauses. It then reads labels by object name
 * and compares the requests that the server has recorded. Only the game's time is driven by hand:
 * network answers are still waited for.
 */
#include "pages/vocabulary/wordbook_match_page.h"

#include "pages/vocabulary/wordbook_detail_logic.h"
#include "pages/vocabulary/wordbook_detail_page.h"
#include "services/api_test_support.h"
#include "services/async.h"
#include "support/environment.h"
#include "support/long_texts.h"
#include "support/match_clock.h"
#include "widgets/pronunciation_button.h"
#include "widgets/text_beginning.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace apitest;
using wordmatchview::CardButton;

namespace {

// The 7 has to match the id that showPage() gives the page, or the page would ask for a path
// without a reply.
const QString kBook = QStringLiteral("/api/v1/study/wordbooks/7");
const QString kAttempts = QStringLiteral("/api/v1/study/quiz-attempts");

// The meaning holds a written \n, so a card has to show its first line only. A word that is not
// new gets a date long past, which makes it due on whatever day the test runs.
QJsonObject word(const QString &key, const QString &mastery)
{
    QJsonObject w{
        {"normalized_word", key},
        {"mastery", mastery},
        {"snapshot",
         QJsonObject{{"term", key}, {"cn", key + QStringLiteral("的释义\\n第二行")}, {"ipa", "/x/"}}}};
    if (mastery != QLatin1String("new"))
        w.insert("review_due_at", "2020-01-01T00:00:00Z");
    return w;
}

// For labels that are known to exist: the result of findChild() is used without a check.
QString text(const QWidget *root, const char *name)
{
    return root->findChild<QLabel *>(QLatin1String(name))->text();
}

} // namespace

class TestWordbookMatchPage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    void init()
    {
        m_fx.setUp();
        m_fx.signIn();
        m_pauses = std::make_unique<MatchTimeline>();
        // The builder captures plain pointers, not the members, so it has to be replaced before
        // the timeline and the generator it uses are gone.
        MatchTimeline *pauses = m_pauses.get();
        m_random = std::make_unique<QRandomGenerator>(42);
        QRandomGenerator *random = m_random.get();
        // setBuilder() hands back the builder it replaces. StudyModes is one shared instance, so
        // cleanup() must restore it, or the test's builder would stay in place.
        m_previous = StudyModes::instance().setBuilder(
            StudyMode::Matching, [pauses, random](const StudyModeContext &context, QWidget *parent) {
                // The words, the wordbook's id and the report are not set here; the view completes
                // the setup from its context.
                MatchSession::Setup setup;
                setup.scheduler = std::make_unique<ManualMatchScheduler>(pauses);
                setup.ticker = std::make_unique<ManualMatchTicker>(pauses);
                setup.steadyMs = [pauses] { return pauses->now; };
                setup.random = random;
                return new WordbookMatchView(context, std::move(setup), parent);
            });
        m_window = std::make_unique<QWidget>();
        m_window->resize(1100, 820);
    }

    void cleanup()
    {
        // The window goes first: it owns the page and the view, whose scheduler and ticker still
        // point to the timeline.
        m_window.reset();
        // The view stops the pronouncer on its way out; that ends before the next test.
        QTRY_COMPARE(runningDetachedTasks(), 0);
        StudyModes::instance().setBuilder(StudyMode::Matching, m_previous);
        m_fx.tearDown();
    }

    void aSeededRoundPlayedToTheEnd()
    {
        // Eight due words and one new one. The round starts in the Review scope, so it has 8 pairs
        // in two batches of 4 and leaves "fresh" out.
        QJsonArray words;
        for (int i = 0; i < 8; ++i)
            words << word(QStringLiteral("w%1").arg(i), "learning");
        words << word("fresh", "new");
        m_fx.server->on("GET", kBook,
                        Reply::data(compact(QJsonObject{{"id", 7}, {"name", "动物"}, {"words", words}})));
        m_fx.server->on("POST", kAttempts, Reply::data(R"({"id":1})"));
        WordbookDetailPage *page = showPage();
        WordbookMatchView *view = open(page);
        QVERIFY(view);

        QCOMPARE(view->findChild<QComboBox *>("scopeBox")->currentText(), QStringLiteral("今日复习单词"));
        QCOMPARE(text(view, "matchedStat"), QStringLiteral("0/8"));
        QCOMPARE(text(view, "clockStat"), QStringLiteral("00:00"));
        QCOMPARE(text(view, "batchCounter"), QStringLiteral("第 1 / 2 组"));
        QCOMPARE(view->englishCards().size(), 4);
        QCOMPARE(view->chineseCards().size(), 4);
        CardButton *english = view->englishCards().first();
        QCOMPARE(english->findChild<QLabel *>("cardText")->text(), english->card().term);
        QVERIFY(english->speaker());
        QCOMPARE(view->chineseCards().first()->findChild<QLabel *>("cardText")->text(),
                 view->chineseCards().first()->card().key + QStringLiteral("的释义"));

        // One wrong attempt, then every pair of both batches.
        click(view->englishCards().at(0));
        QCOMPARE(view->englishCards().at(0)->state(), MatchSession::CardState::Selected);
        // The partner of the second English card, while the first is selected, makes a wrong pair.
        click(partnerOf(view, view->englishCards().at(1)));
        QCOMPARE(view->englishCards().at(0)->state(), MatchSession::CardState::Wrong);
        QCOMPARE(text(view, "missStat"), QStringLiteral("1"));
        m_pauses->advance(wordmatch::wrongPauseMs);
        QCOMPARE(view->englishCards().at(0)->state(), MatchSession::CardState::Plain);

        for (int batch = 0; batch < 2; ++batch) {
            // The columns are read again on each pass because a pair leaves them when its pause
            // ends; `card` is used only up to that point.
            while (!view->englishCards().isEmpty()) {
                CardButton *card = view->englishCards().first();
                click(card);
                click(partnerOf(view, card));
                QCOMPARE(card->state(), MatchSession::CardState::Matched);
                m_pauses->advance(wordmatch::rightPauseMs);
            }
            if (batch == 0) {
                QCOMPARE(view->findChild<QLabel *>("matchToast")->text(),
                         QStringLiteral("很棒！继续第 2 / 2 组"));
                QVERIFY(view->findChild<QLabel *>("matchToast")->isVisible());
                QCOMPARE(text(view, "batchCounter"), QStringLiteral("第 2 / 2 组"));
                // Until this pause is over the columns are empty, and the second pass of the outer
                // loop would end without pairing a card.
                m_pauses->advance(wordmatch::nextBatchMs);
                QCOMPARE(view->englishCards().size(), 4);
                m_pauses->advance(61'000);
            }
        }
        QVERIFY(view->showsResult());
        QCOMPARE(text(view, "matchedStat"), QStringLiteral("8/8"));
        QCOMPARE(text(view, "resultSummary"), QStringLiteral("完成 8 组配对，错了 1 次，再练一轮会更熟练。"));
        QCOMPARE(text(view, "resultPairs"), QStringLiteral("8"));
        QCOMPARE(text(view, "resultMisses"), QStringLiteral("1"));
        // Eight right pauses of 480 ms, the 220 ms between the batches and the 61,000 ms make
        // 65,060 ms; the wrong pause on top stays within the same second.
        QCOMPARE(text(view, "resultTime"), QStringLiteral("01:05"));
        QVERIFY(view->findChild<QPushButton *>("openQuizBoard"));
        // The result shows at once, but the report travels over the network, so its arrival is
        // polled.
        QTRY_COMPARE(m_fx.server->requestsTo("POST", kAttempts).size(), 1);
        const QJsonObject attempt = parsedBody(m_fx.server->requestsTo("POST", kAttempts).first()).toObject();
        QCOMPARE(attempt.value("mode").toString(), QStringLiteral("match"));
        QCOMPARE(attempt.value("total_questions").toInt(), 8);
        // The wrong attempt touched two words, so 6 of 8 count as correct although the summary
        // speaks of one mistake.
        QCOMPARE(attempt.value("correct_count").toInt(), 6);
        // The timeline is new for each test and the first click came at 0, so the duration is the
        // whole timeline.
        QCOMPARE(attempt.value("duration_ms").toInteger(), m_pauses->now);
        QCOMPARE(attempt.value("detail").toObject().value("scope").toString(), QStringLiteral("review"));
        // Practice only: no word's schedule was touched.
        QCOMPARE(m_fx.server->requestsTo("PUT", kBook + "/words/w0/mastery").size(), 0);

        // Another round starts from zero.
        view->findChild<QPushButton *>("resultAgain")->click();
        QVERIFY(!view->showsResult());
        QCOMPARE(text(view, "matchedStat"), QStringLiteral("0/8"));
        QCOMPARE(text(view, "clockStat"), QStringLiteral("00:00"));

        // Back to the wordbook.
        m_fx.server->clearRequests();
        view->findChild<QToolButton *>("backButton")->click();
        QVERIFY(!page->modeView());
        QTRY_COMPARE(m_fx.server->requestsTo("GET", kBook).size(), 1);
    }

    // A card's term, reading and meaning come from the server at any length: each label lays
    // out a bounded beginning, which still reads as the server's text.
    void longServerTextsOnTheCardsAreCut_data() { longtexts::addRows(); }
    void longServerTextsOnTheCardsAreCut()
    {
        // This local hides the helper text(), so the labels below are read directly.
        QFETCH(QString, text);
        QJsonArray words;
        for (int i = 0; i < 4; ++i)
            words << QJsonObject{{"normalized_word", QStringLiteral("w%1").arg(i)},
                                 {"mastery", "learning"},
                                 {"review_due_at", "2020-01-01T00:00:00Z"},
                                 {"snapshot", QJsonObject{{"term", text}, {"cn", text}, {"ipa", text}}}};
        m_fx.server->on("GET", kBook,
                        Reply::data(compact(QJsonObject{{"id", 7}, {"name", "动物"}, {"words", words}})));
        WordbookMatchView *view = open(showPage());
        QVERIFY(view);
        QCOMPARE(view->englishCards().size(), 4);
        QList<QLabel *> labels;
        for (CardButton *card : view->englishCards() + view->chineseCards())
            labels << card->findChildren<QLabel *>();
        QCOMPARE(labels.size(),
                 12); // a term and a reading on each English card, a meaning on each Chinese one
        for (QLabel *label : labels) {
            // The one character more is the ellipsis after the cut.
            QVERIFY2(label->text().size() <= kLongestBeginning + 1, qPrintable(label->objectName()));
            QVERIFY2(label->text().endsWith(QStringLiteral("…")), qPrintable(label->objectName()));
            // Without the ellipsis the label has to be a true beginning of the server's text, and
            // more than 8 characters guard against a cut that leaves next to nothing.
            QVERIFY2(label->text().size() > 8 && text.startsWith(label->text().chopped(1)),
                     qPrintable(label->objectName()));
        }
    }

    // The round ends between two ticks: the toolbar's clock stops at the result's time.
    void toolbarClockStopsAtTheFinalTime()
    {
        m_fx.server->on("GET", kBook,
                        Reply::data(compact(QJsonObject{
                            {"id", 7},
                            {"name", "动物"},
                            {"words", QJsonArray{word("cat", "learning"), word("dog", "learning")}}})));
        m_fx.server->on("POST", kAttempts, Reply::data(R"({"id":1})"));
        WordbookMatchView *view = open(showPage());
        QVERIFY(view);
        CardButton *english = view->englishCards().first();
        // tap() sends the click through the window, so this round also shows that the cards can be
        // reached where they are drawn.
        tap(english);
        tap(partnerOf(view, english));
        m_pauses->advance(wordmatch::rightPauseMs);
        english = view->englishCards().first();
        tap(english);
        // The first pair used up 480 ms, so this brings the timeline to 900 ms, still inside the
        // first second.
        m_pauses->advance(900 - wordmatch::rightPauseMs);
        QCOMPARE(text(view, "clockStat"), QStringLiteral("00:00"));
        tap(partnerOf(view, english));
        // The round ends at 900 + 480 = 1380 ms. The result and the toolbar must both show that
        // second, not the 00:00 from before.
        m_pauses->advance(wordmatch::rightPauseMs);
        QVERIFY(view->showsResult());
        QCOMPARE(text(view, "resultTime"), QStringLiteral("00:01"));
        QCOMPARE(text(view, "clockStat"), QStringLiteral("00:01"));
        QTRY_COMPARE(m_fx.server->requestsTo("POST", kAttempts).size(), 1);
    }

    void scopeAndSettings()
    {
        // All three words are new, so the Review scope the round starts with has nothing to play;
        // `to_study` limits the Fresh scope to two.
        QJsonArray words{word("cat", "new"), word("dog", "new"), word("bird", "new")};
        m_fx.server->on("GET", kBook,
                        Reply::data(compact(
                            QJsonObject{{"id", 7}, {"name", "动物"}, {"to_study", 2}, {"words", words}})));
        WordbookDetailPage *page = showPage();
        WordbookMatchView *view = open(page);
        QVERIFY(view);

        // Nothing is due: the empty state, with nothing counted.
        QVERIFY(view->session()->isEmpty());
        QCOMPARE(text(view, "emptyLine"), QStringLiteral("今天没有到期需要复习的单词，换成新学或已学试试。"));
        QCOMPARE(text(view, "matchedStat"), QStringLiteral("0/0"));
        QVERIFY(view->findChild<QLabel *>("batchCounter")->isHidden());

        auto *scope = view->findChild<QComboBox *>("scopeBox");
        scope->setCurrentIndex(1);
        // Setting the index from code does not emit activated(), which Qt keeps for a choice by
        // the user, so the test emits it.
        Q_EMIT scope->activated(1);
        QCOMPARE(view->findChild<QLabel *>("matchToast")->text(), QStringLiteral("已切换到「今日新学单词」"));
        QCOMPARE(view->englishCards().size(), 2); // today's two new words
        QVERIFY(view->englishCards().first()->speaker());

        // Cancel keeps the round; save with the switch off restarts it without speakers.
        click(view->englishCards().first());
        view->findChild<QToolButton *>("settingsButton")->click();
        QVERIFY(view->showsSettings());
        view->findChild<QAbstractButton *>("speakerSwitch")->click();
        view->findChild<QPushButton *>("settingsCancel")->click();
        QVERIFY(!view->showsSettings());
        // The round is the same one as before: the card selected before the settings were opened
        // is still selected.
        QCOMPARE(view->englishCards().first()->state(), MatchSession::CardState::Selected);
        QVERIFY(view->session()->showSpeaker());

        view->findChild<QToolButton *>("settingsButton")->click();
        // One click turns the switch off only because cancelling dropped the earlier click. Had
        // the dialog kept it, this one would turn the speakers on again.
        view->findChild<QAbstractButton *>("speakerSwitch")->click();
        view->findChild<QPushButton *>("settingsSave")->click();
        QVERIFY(!view->showsSettings());
        QCOMPARE(view->findChild<QLabel *>("matchToast")->text(), QStringLiteral("已关闭发音"));
        QCOMPARE(view->englishCards().size(), 2);
        QVERIFY(!view->englishCards().first()->speaker());
        // Saving dealt a new round, so the selection is gone.
        QCOMPARE(view->englishCards().first()->state(), MatchSession::CardState::Plain);

        view->findChild<QToolButton *>("settingsButton")->click();
        view->findChild<QPushButton *>("countOption20")->click();
        view->findChild<QPushButton *>("settingsSave")->click();
        QCOMPARE(view->findChild<QLabel *>("matchToast")->text(), QStringLiteral("已切换为 20 组配对"));
        // This is the chosen size, not the number of pairs in play; the wordbook has far fewer
        // words.
        QCOMPARE(view->session()->pairCount(), 20);
        // The time has stood still up to here, so one full toast length is enough for the last
        // toast to go.
        m_pauses->advance(wordmatch::toastMs);
        QVERIFY(view->findChild<QLabel *>("matchToast")->isHidden());
    }

private:
    WordbookDetailPage *showPage()
    {
        // The window is the parent and deletes the page, so the pointer is good until cleanup().
        auto *page = new WordbookDetailPage(
            7, [] {}, m_window.get());
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
        m_window->show();
        // The waits only warn: QVERIFY returns without a value and cannot be used in a function
        // that has to return one. The checks in the calling test fail instead.
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            qWarning("window not exposed");
        if (!QTest::qWaitFor([page] { return !page->detail()->isLoading(); }))
            qWarning("the wordbook did not load");
        return page;
    }

    // Clicks the mode's tile as a user would. The result is null when no matching view has opened,
    // so each caller checks it first.
    static WordbookMatchView *open(WordbookDetailPage *page)
    {
        QWidget *mode = page->findChild<QWidget *>("modeMatching");
        QTest::mouseClick(mode, Qt::LeftButton, {}, mode->rect().center());
        return qobject_cast<WordbookMatchView *>(page->modeView());
    }

    // Through the window's own hit-testing, at the card's left (clear of its speaker).
    void tap(CardButton *card)
    {
        // A failed check ends this helper only, not the test that called it.
        QVERIFY(card);
        const QPoint at = card->mapTo(m_window.get(), QPoint(12, card->height() / 2));
        // Makes sure that no other widget, such as the speaker, lies over the card at this point.
        // Otherwise the click would go there and the test would fail later for no clear reason.
        QCOMPARE(m_window->childAt(at), static_cast<QWidget *>(card));
        // Sent to the native window, so Qt itself finds the widget under the point; click() below
        // hands the event straight to the card.
        QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, at);
    }

    // Finds the meaning by pair id. It is null once the pair has left the board, which click() and
    // tap() report as a failure.
    static CardButton *partnerOf(WordbookMatchView *view, CardButton *card)
    {
        for (CardButton *other : view->chineseCards())
            if (other->card().pairId == card->card().pairId)
                return other;
        return nullptr;
    }

    static void click(CardButton *card)
    {
        QVERIFY(card);
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(12, card->height() / 2));
    }

    Fixture m_fx;
    std::unique_ptr<MatchTimeline> m_pauses;
    std::unique_ptr<QRandomGenerator> m_random;
    StudyModeBuilder m_previous;
    // Declared last and so destroyed first, like in cleanup(): the widgets must not outlive the
    // timeline and the generator they use.
    std::unique_ptr<QWidget> m_window;
};

// Widgets need a full QApplication, so the main function without a GUI would not do here.
QTEST_MAIN(TestWordbookMatchPage)
#include "test_wordbook_match_page.moc"
