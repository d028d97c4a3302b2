/*
 * Plays flashcard rounds through the real widgets, with clicks and drags in a shown window and a
 * test server behind the page. A test registers its replies, calls showPage() to build the page
 * and wait for the wordbook, then open() to start the cards and get the FlashcardView. The session
 * marks the same records the page lists, so the tests compare labels, session state, page records
 * and recorded requests. Turns and fly-outs are animations on the real clock, cut to 40 ms, so
 * what follows from them has to be awaited and not read at once.
 */
#include "pages/vocabulary/flashcard_view.h"

#include "pages/vocabulary/flashcard_card.h"
#include "pages/vocabulary/flashcard_session_logic.h"
#include "pages/vocabulary/wordbook_detail_logic.h"
#include "pages/vocabulary/wordbook_detail_page.h"
#include "services/api_test_support.h"
#include "services/async.h"
#include "services/json.h"
#include "support/environment.h"
#include "widgets/flashcard_settings_panel.h"
#include "widgets/overlay_route.h"
#include "widgets/pronunciation_button.h"
#include "widgets/snack_bar.h"
#include "widgets/word_meaning.h"

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace apitest;

namespace {

const QString kBook = QStringLiteral("/api/v1/study/wordbooks/7");
const QString kAttempts = QStringLiteral("/api/v1/study/quiz-attempts");

// `more` goes into the snapshot, not the word itself, and replaces the term or the meaning if it
// names them.
QJsonObject word(const QString &key, const QString &mastery, const QJsonObject &more = {})
{
    QJsonObject snapshot{{"term", key}, {"cn", key + QStringLiteral("的释义")}};
    for (auto it = more.begin(); it != more.end(); ++it)
        snapshot.insert(it.key(), it.value());
    QJsonObject w{{"normalized_word", key}, {"mastery", mastery}, {"snapshot", snapshot}};
    // A due date in the past makes the word due for review, so the round shows it in the review
    // phase. A new word carries no date.
    if (mastery == QLatin1String("learning"))
        w.insert("review_due_at", "2020-01-01T00:00:00Z");
    return w;
}

QByteArray book(const QJsonArray &words)
{
    return compact(QJsonObject{{"id", 7}, {"name", "动物"}, {"words", words}});
}

QString masteryPath(const QString &key)
{
    return kBook + "/words/" + key + "/mastery";
}

// The due date is far later than the one word() gives. With this reply patched in as mastered, a
// word no longer qualifies for the next round.
QByteArray masteryReply(const QString &mastery)
{
    return compact(
        QJsonObject{{"mastery", mastery}, {"review_due_at", "2030-01-01T00:00:00Z"}, {"interval_days", 3}});
}

// `root` must contain a QLabel with this object name, since the result of the search is used
// without a check.
QString labelText(const QWidget *root, const char *name)
{
    return root->findChild<QLabel *>(QLatin1String(name))->text();
}

} // namespace

class TestFlashcardView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    void init()
    {
        m_fx.setUp();
        m_fx.signIn();
        m_window = std::make_unique<QWidget>();
        // Wide enough for the settings popover, which needs 840; settingsPanel() sets its own
        // width.
        m_window->resize(1100, 820);
    }

    void cleanup()
    {
        // The page is a child of the window, so this destroys it and the views inside it while the
        // server and the fakes are still there.
        m_window.reset();
        // The pages stop the pronouncer on their way out; that ends before the next test.
        QTRY_COMPARE(runningDetachedTasks(), 0);
        m_fx.tearDown();
    }

    void studyARoundWithTheMouse()
    {
        const QJsonObject examples{
            {"examples", QJsonArray{QJsonObject{{"en", "The kite flies."}, {"cn", "风筝飞。"}}}},
            {"ipa", "/kaɪt/"},
            {"en", "a toy that flies"}};
        m_fx.server->on("GET", kBook,
                        Reply::data(book({word("kite", "learning", examples), word("cat", "new")})));
        m_fx.server->on("PUT", masteryPath("kite"), Reply::data(masteryReply("mastered")));
        m_fx.server->on("PUT", masteryPath("cat"), Reply::data(masteryReply("learning")));
        m_fx.server->on("POST", kAttempts, Reply::data(R"({"id":1})"));
        WordbookDetailPage *page = showPage();
        FlashcardView *view = open(page);

        // The word that is due for review comes before the new one, so the chip and the counter
        // start with it.
        QCOMPARE(labelText(view, "phaseChip"), QStringLiteral("复习"));
        QCOMPARE(labelText(view, "counter"), QStringLiteral("1 / 2"));
        QVERIFY(!view->findChild<QPushButton *>("stepBackButton")->isEnabled());
        FlashcardStage *stage = view->stage();
        QCOMPARE(stage->front()->findChild<QLabel *>("cardTerm")->text(), QStringLiteral("kite"));
        QCOMPARE(stage->front()->findChild<QLabel *>("cardIpa")->text(), QStringLiteral("/kaɪt/"));

        // A tap turns the card; its back holds the meaning and the example.
        QTest::mouseClick(stage, Qt::LeftButton, {}, stage->cardRect().center().toPoint());
        // The click is handled before mouseClick() returns, so the turn is already under way; its
        // end has to wait for the animation.
        QVERIFY(view->session()->isTurning());
        QTRY_VERIFY(view->session()->isFlipped());
        QTRY_VERIFY(stage->back()->isVisible());
        QVERIFY(!stage->front()->isVisible());
        auto *meaning = stage->back()->findChild<WordMeaningPanel *>();
        QCOMPARE(meaning->chineseText(), QStringLiteral("kite的释义"));
        QCOMPARE(meaning->englishText(), QStringLiteral("a toy that flies"));
        QVERIFY(stage->back()->findChild<WordExamplePanel *>());

        // Dragged right past 78 px: mastered, sent once the card has flown out.
        drag(stage, 100);
        // The counter moves only when the fly-out has ended, so waiting for it also waits for the
        // mark.
        QTRY_COMPARE(labelText(view, "counter"), QStringLiteral("2 / 2"));
        QCOMPARE(labelText(view, "phaseChip"), QStringLiteral("新词"));
        QVERIFY(view->findChild<QPushButton *>("stepBackButton")->isEnabled());
        QVERIFY(stage->front()->isVisible());                     // the next card comes front up
        QVERIFY(!stage->back()->findChild<WordExamplePanel *>()); // no example: the meaning alone
        // The record changes when the reply to the PUT comes in, which may be later than the new
        // counter.
        QTRY_COMPARE(page->detail()->words().at(0)->value("mastery").toString(), QStringLiteral("mastered"));
        QCOMPARE(parsedBody(m_fx.server->requestsTo("PUT", masteryPath("kite")).first()),
                 QJsonValue(QJsonObject{{"mastery", "mastered"}}));

        // Not far enough: the card comes back and nothing is sent.
        drag(stage, -77);
        // 77 is one short of the limit, so the offset is back at 0 as soon as the button is
        // released.
        QCOMPARE(view->session()->dragDx(), 0.0);
        QCOMPARE(labelText(view, "counter"), QStringLiteral("2 / 2"));
        drag(stage, -90);
        // -90 marks the last card as learning, which ends the round: 1 of 2 mastered, so the
        // attempt below scores 50.
        QTRY_VERIFY(view->showsResult());
        QCOMPARE(labelText(view, "resultTotal"), QStringLiteral("2"));
        QCOMPARE(labelText(view, "resultMastered"), QStringLiteral("1"));
        QCOMPARE(labelText(view, "resultLearning"), QStringLiteral("1"));
        QTRY_COMPARE(m_fx.server->requestsTo("POST", kAttempts).size(), 1);
        QCOMPARE(
            m_fx.server->requestsTo("POST", kAttempts).first().body,
            QByteArray(
                R"({"wordbook_id":7,"mode":"flashcard","total_questions":2,"correct_count":1,"score":50})"));

        // Back to the wordbook, which loads again.
        m_fx.server->on("GET", kBook, Reply::error(503, "忙"));
        // Forgets the GET made by showPage(), so the single one counted below is the reload.
        m_fx.server->clearRequests();
        view->findChild<QPushButton *>("backToBookButton")->click();
        QVERIFY(!page->modeView());
        QTRY_COMPARE(m_fx.server->requestsTo("GET", kBook).size(), 1);
        // The reload failed: the page shows the records the session patched.
        QCOMPARE(page->findChild<QLabel *>("progressText")->text(), QStringLiteral("50%"));
    }

    void againWithNothingLeftKeepsTheResult()
    {
        m_fx.server->on("GET", kBook, Reply::data(book({word("cat", "new")})));
        m_fx.server->on("PUT", masteryPath("cat"), Reply::data(masteryReply("mastered")));
        m_fx.server->on("POST", kAttempts, Reply::data(R"({"id":1})"));
        WordbookDetailPage *page = showPage();
        FlashcardView *view = open(page);
        // A round with no reviews has no phases to tell apart, so the chip is hidden.
        QVERIFY(!view->findChild<QLabel *>("phaseChip")->isVisible());
        drag(view->stage(), 80);
        QTRY_VERIFY(view->showsResult());
        // The reply has to be in before the button is pressed. Until then the record still says
        // new, and the word would go into another round.
        QTRY_COMPARE(page->detail()->words().at(0)->value("mastery").toString(), QStringLiteral("mastered"));
        view->findChild<QPushButton *>("againButton")->click();
        // With no card to study, the view stays on its result and only says so in a snack bar.
        QVERIFY(view->showsResult());
        QCOMPARE(SnackBar::current(view)->text(), QStringLiteral("没有可学习的单词了"));
    }

    void againStartsANewRound()
    {
        m_fx.server->on("GET", kBook, Reply::data(book({word("cat", "new"), word("dog", "new")})));
        m_fx.server->fallback([](const RecordedRequest &) { return Reply::data(R"({})"); });
        WordbookDetailPage *page = showPage();
        FlashcardView *view = open(page);
        // The marks go straight to the session, so there is no fly-out to wait for and the result
        // shows at once.
        view->session()->mark("learning");
        view->session()->mark("learning");
        QVERIFY(view->showsResult());
        // The answers carried no schedule: both words are still new.
        view->findChild<QPushButton *>("againButton")->click();
        QVERIFY(!view->showsResult());
        QCOMPARE(labelText(view, "counter"), QStringLiteral("1 / 2"));
        QCOMPARE(view->session()->learningCount(), 0);
    }

    void theStarOnTheCard()
    {
        m_fx.server->on("GET", kBook, Reply::data(book({word("cat", "new")})));
        m_fx.server->on("PUT", kBook + "/words/cat/star", Reply::data(R"({"is_starred":true})"));
        WordbookDetailPage *page = showPage();
        FlashcardView *view = open(page);
        QToolButton *star = view->stage()->front()->star();
        QVERIFY(!star->property("starred").toBool());
        star->click();
        QTRY_VERIFY(star->property("starred").toBool());
        // The star is kept in the record that the page itself holds, so the page has it without
        // loading again.
        QVERIFY(json::flag(*page->detail()->words().at(0), QLatin1StringView("is_starred")));
        QVERIFY(!view->session()->isTurning()); // the tap was the star's, not the card's
    }

    void settingsPanel_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<bool>("popover");
        // The two widths sit on either side of the limit: 840 already gets the popover.
        QTest::newRow("839: bottom sheet") << 839 << false;
        QTest::newRow("840: popover at the top right") << 840 << true;
    }

    void settingsPanel()
    {
        QFETCH(int, windowWidth);
        QFETCH(bool, popover);
        m_window->resize(windowWidth, 800);
        m_fx.server->on("GET", kBook, Reply::data(book({word("cat", "new")})));
        WordbookDetailPage *page = showPage();
        FlashcardView *view = open(page);
        // The window system may apply the new size later. The form of the panel depends on the
        // width, so it has to be in effect before the button is pressed.
        QTRY_COMPARE(m_window->width(), windowWidth);

        view->findChild<QToolButton *>("settingsButton")->click();
        FlashcardSettingsPanel *panel = view->settingsPanel();
        QVERIFY(panel);
        QTRY_VERIFY(panel->isVisible());
        QCOMPARE(panel->isPopover(), popover);
        QCOMPARE(panel->previewText(), QStringLiteral("试听  cat"));
        OverlayRoute *route = OverlayRoute::of(panel);
        QCOMPARE(route->placement(),
                 popover ? OverlayRoute::Placement::TopRight : OverlayRoute::Placement::Bottom);
        const QRect box = route->contentGeometry();
        if (popover) {
            // The popover ends within about 40 px of the right edge: beyond 800 in a window of
            // 840.
            QVERIFY(box.right() > windowWidth - 40);
            QVERIFY(box.top() < 200);
        } else {
            // QRect::bottom() is top + height - 1, so a sheet that reaches the lower edge of the
            // route ends at height - 1.
            QCOMPARE(box.bottom(), route->height() - 1);
        }

        panel->findChild<QAbstractButton *>("flashcard-speed-0.75")->click();
        panel->findChild<QAbstractButton *>("flashcard-accent-en-GB")->click();
        QVERIFY(panel->findChild<flashcardsettings::OptionTile *>("flashcard-speed-0.75")->isSelected());
        QVERIFY(panel->findChild<flashcardsettings::OptionTile *>("flashcard-accent-en-GB")->isSelected());
        // A choice takes effect at once, with no button to confirm it: the session, the speaker on
        // the card and the stored preferences follow in turn.
        QCOMPARE(view->session()->settings().speed, 0.75);
        PronunciationButton *speaker = view->stage()->front()->speaker();
        QCOMPARE(speaker->accent(), QStringLiteral("en-GB"));
        QCOMPARE(speaker->speed(), 0.75);
        QTRY_COMPARE(m_fx.fakes.preferences->values.value("flashcard_accent"), QVariant("en-GB"));
        QTRY_COMPARE(m_fx.fakes.preferences->values.value("flashcard_speed"), QVariant(0.75));

        QTest::keyClick(route, Qt::Key_Escape);
        // Closing is not immediate, and settingsPanel() returns null once the panel is gone.
        QTRY_VERIFY(!view->settingsPanel());
        // Every choice holds for the next session of any wordbook.
        view->findChild<QToolButton *>("closeButton")->click();
        QVERIFY(!page->modeView());
        // Closing the cards makes the page load the wordbook again. open() presses the start
        // button straight away, so the load has to be over first.
        QTRY_VERIFY(!page->detail()->isLoading());
        FlashcardView *next = open(page);
        // The new session reads the stored settings after it opens, so the first check has to wait
        // for them.
        QTRY_COMPARE(next->session()->settings().accent, QStringLiteral("en-GB"));
        QCOMPARE(next->stage()->front()->speaker()->speed(), 0.75);
    }

private:
    // Call it once per test: it installs the window's layout, and a widget takes only one. The
    // reply for the wordbook must be registered before, because the page starts loading by itself.
    WordbookDetailPage *showPage()
    {
        auto *page = new WordbookDetailPage(
            7, [] {}, m_window.get());
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
        m_window->show();
        // QVERIFY returns without a value and so cannot be used in a function that returns a
        // pointer. A timeout is only reported, and the test goes on to its own checks.
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            qWarning("window not exposed");
        if (!QTest::qWaitFor([page] { return !page->detail()->isLoading(); }))
            qWarning("the wordbook did not load");
        return page;
    }

    // The page must have finished loading. The result is null if the button did not bring up a
    // FlashcardView.
    static FlashcardView *open(WordbookDetailPage *page)
    {
        page->findChild<QPushButton *>("startButton")->click();
        auto *view = qobject_cast<FlashcardView *>(page->modeView());
        if (!view)
            return nullptr;
        // The motions as they run, only quicker.
        view->stage()->turnAnimation()->setDuration(40);
        view->stage()->flyOutAnimation()->setDuration(40);
        // Clicks and drags aim at the middle of the card, so the card has to be on screen before
        // the view is handed out.
        if (!QTest::qWaitFor(
                [view] { return view->stage()->front() && view->stage()->front()->isVisible(); }))
            qWarning("the card did not show");
        return view;
    }

    // A horizontal drag across the card, released `dx` from where it began.
    static void drag(FlashcardStage *stage, int dx)
    {
        const QPoint from = stage->cardRect().center().toPoint();
        QTest::mousePress(stage, Qt::LeftButton, {}, from);
        // Multiplying before dividing makes the last move land exactly on dx. For -77 the moves go
        // to -19, -38, -57 and -77, whereas four steps of -77 / 4 would stop at -76.
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(stage, from + QPoint(dx * step / 4, 2));
        QTest::mouseRelease(stage, Qt::LeftButton, {}, from + QPoint(dx, 2));
    }

    Fixture m_fx;
    std::unique_ptr<QWidget> m_window;
};

// Widgets need a full QApplication, unlike a test of the session alone.
QTEST_MAIN(TestFlashcardView)
#include "test_flashcard_view.moc"
