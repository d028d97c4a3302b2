/*
 * Drives the ebook reader against a test server, a fake audio player and a fake clock, then checks
 * what the view shows, what the player was asked and what the server received. Before each test
 * init() sets up the server and a fresh audio cache. Most tests call open(), which shows a
 * 40-paragraph chapter and waits for its paragraphs and its audio source. Narration is imitated by
 * emitting positions on the player, which the controller turns into a current cue. cleanup()
 * destroys the view first, then waits for reports and background tasks before the server and the
 * cache directory go.
 */
#include "pages/reader/ebook_reader_view.h"

#include "main.h"
#include "pages/reader/ebook_column.h"
#include "pages/reader/ebook_paragraph_view.h"
#include "pages/reader/ebook_player_caption.h"
#include "pages/reader/ebook_progress_strip.h"
#include "pages/reader/ebook_word_panels.h"
#include "pages/reader/ebook_words_logic.h"
#include "widgets/elided_label.h"
#include "widgets/lazy_rows.h"
#include "services/api_test_support.h"
#include "services/async.h"
#include "services/listening_reports.h"
#include "services/track_audio_cache_io.h"
#include "support/environment.h"
#include "support/gate.h"

#include <QApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWheelEvent>

namespace {

// Too long for two lines of the player bar.
QString longTranslation()
{
    // Twelve repeats of 15 characters and a different ending of 5 make 185 characters, so text
    // lost at the end shows up in a comparison.
    return QStringLiteral("河水静静地流过鼹鼠干活的河岸，").repeated(12) + QStringLiteral("春天来了。");
}

// 40 paragraphs of two cues each; cue n starts at 1000·n; cue 7 has a long translation.
QJsonObject chapterJson()
{
    // The tests work out their expected cues, paragraphs and times from the regular numbering
    // here, so a change to it reaches most of them.
    QJsonArray cues;
    for (int i = 0; i < 80; ++i) {
        const qint64 start = 1000LL * i;
        // Integer division puts cues 2p and 2p+1 into one paragraph. Cue 7 gets paragraph 1 + 7/2
        // = 4, runs from 7000 to 7900 ms and holds the words 71 at 7000 and 72 at 7300. Positions
        // such as 7100 in the tests therefore lie well inside a cue, not on a border or in the 100
        // ms gap after it.
        cues.append(
            QJsonObject{{"index", i},
                        {"paragraph", 1 + i / 2},
                        {"start_ms", start},
                        {"end_ms", start + 900},
                        {"source_text", "The river ran quietly past the bank where Mole was working."},
                        {"translated_text",
                         i == 7 ? longTranslation() : QStringLiteral("河水静静地流过鼹鼠干活的河岸。")},
                        {"words", QJsonArray{QJsonObject{{"id", 10 * i + 1},
                                                         {"text", "The"},
                                                         {"normalized_word", "the"},
                                                         {"start_ms", start}},
                                             QJsonObject{{"id", 10 * i + 2},
                                                         {"text", "river"},
                                                         {"normalized_word", "river"},
                                                         {"start_ms", start + 300}}}}});
    }
    // The parent 401 is the id under which the tests serve the book's title and its word list. The
    // track lasts 90000 ms though the last cue ends at 79900, so the total reads 1:30 and strip
    // positions scale to 90000. The dictionary knows just "river", the second word of each cue.
    return QJsonObject{
        {"id", 402},
        {"parent_item_id", 401},
        {"reader_mode", "ebook"},
        {"title", "The River Bank"},
        {"dictionary", QJsonObject{{"river", QJsonObject{{"word", "river"},
                                                         {"part_of_speech", "n."},
                                                         {"translations", QJsonArray{"河"}}}}}},
        {"media_tracks",
         QJsonArray{QJsonObject{
             {"id", 4021}, {"duration_ms", 90000}, {"subtitles", QJsonArray{QJsonObject{{"cues", cues}}}}}}}};
}

} // namespace

// Each private slot except the four set-up and clean-up hooks and the _data functions is one test.
// They share the fixture and the view below, both renewed around each test.
class TestEbookReaderView : public QObject
{
    Q_OBJECT

    apitest::Fixture m_fx;
    // A new directory for each test, so audio stored by one test is not found by the next.
    std::unique_ptr<QTemporaryDir> m_cacheDir;
    // Stays null in closingTheWindowSendsTheLastReport(), where a window owns the view; inWindow()
    // and press() need it set.
    std::unique_ptr<EbookReaderView> m_view;

    // The chapter with its narration's address and `extra` members.
    QJsonObject chapterWithAudio(const QJsonObject &extra = {}) const
    {
        QJsonObject chapter = chapterJson();
        // Qt's JSON objects are values: this is a copy, and the address added to it reaches the
        // chapter only because the track list is written back below.
        QJsonObject track = chapter["media_tracks"].toArray().first().toObject();
        track.insert("media", QJsonObject{{"url", m_fx.server->baseUrl() + "/media/402.mp3"}});
        chapter["media_tracks"] = QJsonArray{track};
        // Inserted last, so a member of `extra` replaces a chapter member of the same name.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            chapter.insert(it.key(), it.value());
        return chapter;
    }

    // Shows the chapter in a 1000 by 700 view and returns when it can be played. Replies for the
    // book's title, its word list or other chapters have to be registered on the server before the
    // call, since the view may ask for them while it opens.
    EbookReaderView &open(const QJsonObject &extra = {})
    {
        EbookReaderOptions options;
        // An hour is longer than any test runs, so no periodic listening report mixes with the
        // requests a test counts.
        options.listenInterval = std::chrono::hours(1);
        options.positionPoll = std::chrono::milliseconds(0);
        // With no delay the caption's card is due at the next turn of the event loop, which is why
        // tests still wait for it with QTRY_VERIFY.
        options.captionTipDelay = std::chrono::milliseconds(0);
        const QJsonObject chapter = chapterWithAudio(extra);
        m_view = std::make_unique<EbookReaderView>(
            chapter, [] {}, nullptr, options);
        m_view->resize(1000, 700);
        m_view->show();
        // On failure the QTRY macros leave the enclosing function with a plain return, which a
        // function returning a reference cannot do, so each has its own lambda. A failure is
        // recorded, but open() still goes on and returns the view.
        [&] { QTRY_COMPARE(m_view->paragraphViews().size(), 40); }();
        // The audio source arrives later than the constructor returns; a test that presses play at
        // once relies on it being set.
        [&] { QTRY_VERIFY(!m_view->controller().player().source().isEmpty()); }();
        return *m_view;
    }

    // The newest player made, looked up at each call, so it follows if another one is created. The
    // list must not be empty: call it after a view has been built.
    FakeAudioPlayer &player() { return *m_fx.fakes.audio->players.last(); }

    static void wheel(QWidget *target)
    {
        // One notch of an ordinary wheel, 120 units, negative for scrolling down. The event goes
        // straight to the target, without the window's hit-testing.
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    }

    // Where the user's pointer lands: the control's centre (or a point of it) in the window,
    // found by the window's own hit-testing, so a widget lying over the control takes it.
    QPoint inWindow(QWidget *control, std::optional<QPoint> at = std::nullopt) const
    {
        // A layout still pending would leave the control's old geometry in place, and the press
        // would land where the control used to be.
        testenv::settleLayouts();
        return control->mapTo(m_view.get(), at.value_or(control->rect().center()));
    }
    void press(QWidget *control, std::optional<QPoint> at = std::nullopt)
    {
        // Clicking the window rather than the widget matters: the widget overload of mouseClick
        // delivers the event to that widget even when another one covers it.
        QTest::mouseClick(m_view->windowHandle(), Qt::LeftButton, {}, inWindow(control, at));
    }

private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    void init()
    {
        // The order counts: the server exists only after setUp(), and the cache directory has to
        // be in place before a test opens a view that downloads audio.
        m_fx.setUp();
        m_cacheDir = std::make_unique<QTemporaryDir>();
        trackAudioCache().setDirectory(m_cacheDir->path());
        m_fx.signIn();
        // Lets any listening report succeed. A test that needs another answer registers its own
        // for the same address.
        m_fx.server->on("POST", "/api/v1/study/listen", Reply::data("null"));
    }

    void cleanup()
    {
        // The view goes first because its end can send a last report. The report and the detached
        // tasks still use the server and the cache directory, so both must outlast the two waits
        // that follow.
        m_view.reset();
        QTRY_VERIFY(listeningReports().settled().isFinished());
        QTRY_COMPARE(runningDetachedTasks(), 0);
        m_fx.tearDown();
        // Removed last: an audio download still running would write into this directory.
        m_cacheDir.reset();
    }

    // The window closed while the chapter is read aloud: the time heard since the last report
    // still reaches the server, and the program ends once it has answered.
    void closingTheWindowSendsTheLastReport()
    {
        // Holds back the server's answer until open() is called, which makes the moment between
        // sending the report and its answer long enough to check.
        testenv::Gate answer;
        m_fx.server->on("POST", "/api/v1/study/listen", answer.holding(Reply::data("null")));
        m_fx.fakes.clock->monotonic = 0;
        QMainWindow window;
        int quits = 0;
        const std::function<void()> quit = [&quits] { ++quits; };
        quitWhenClosed(window, quit, std::chrono::hours(1));
        EbookReaderOptions options;
        options.listenInterval = std::chrono::hours(1);
        options.positionPoll = std::chrono::milliseconds(0);
        // The window becomes the owner through setCentralWidget(), so the view must not go into
        // m_view as well, which would delete it twice. The QPointer turns null when the window
        // destroys it.
        const QPointer<EbookReaderView> view = new EbookReaderView(
            chapterWithAudio(), [] {}, nullptr, options);
        window.setCentralWidget(view);
        window.resize(1000, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(!view->controller().player().source().isEmpty());
        auto *play = view->findChild<QWidget *>("ebook-play");
        QVERIFY(play);
        QTRY_VERIFY(play->isVisible());
        QVERIFY(testenv::settleLayouts());
        // Written out because press() maps into m_view, which is null in this test.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                          play->mapTo(&window, play->rect().center()));
        QVERIFY(view->controller().playing());
        // The clock and the narration both move on by 8000 ms, so real time and played time agree
        // on the 8000 expected in the report.
        m_fx.fakes.clock->advance(8000);
        player().emitPosition(8000);

        QVERIFY(window.close());
        // The view is already gone while its report is still unanswered, so sending it cannot
        // depend on the view being alive.
        QTRY_VERIFY(!view);
        // The reporting interval is an hour, so the single request is the one caused by closing.
        QTRY_COMPARE(m_fx.server->requestsTo("POST", "/api/v1/study/listen").size(), 1);
        const QJsonObject report =
            QJsonDocument::fromJson(m_fx.server->requestsTo("POST", "/api/v1/study/listen").first().body)
                .object();
        QCOMPARE(report.value("content_item_id").toInteger(), 402);
        QCOMPARE(report.value("delta_ms").toInteger(), 8000);
        // The answer is still held back: the program must not have quit yet. Once the gate opens,
        // the quit function runs exactly once.
        QCOMPARE(quits, 0);
        answer.open();
        QTRY_COMPARE(quits, 1);
    }

    void wheelStopsFollowingButTheRevealDoesNot()
    {
        EbookReaderView &view = open();
        EbookReaderController &reader = view.controller();
        QScrollBar *bar = view.column()->verticalScrollBar();
        // Until the paragraphs are laid out the scroll range is zero, and neither following nor
        // the wheel could move anything.
        QTRY_VERIFY(bar->maximum() > 0);

        // The narration far down the chapter: the column animates there by itself.
        player().play();
        // Cue 60 begins here and belongs to paragraph 1 + 60/2 = 31 of 40, far enough down that
        // the column has to scroll.
        player().emitPosition(60000);
        QVERIFY(view.column()->animating());
        QTRY_VERIFY(!view.column()->animating());
        QVERIFY(bar->value() > 0);
        // The column's own animation changes the scroll bar too; if that counted as the user
        // scrolling, following would end here.
        QVERIFY(reader.following());
        QVERIFY(!view.followButton()->isVisible());

        // A scroll area receives wheel events on its viewport, not on itself.
        wheel(view.column()->viewport());
        QVERIFY(!reader.following());
        QTRY_VERIFY(view.followButton()->isVisible());

        // Narration goes on without moving the column; the button brings it back.
        const int held = bar->value();
        // Cue 10, in paragraph 6, lies above the place held, so the return in the last check has
        // to make the scroll value smaller.
        player().emitPosition(10000);
        QCOMPARE(bar->value(), held);
        view.followButton()->click();
        QVERIFY(reader.following());
        QVERIFY(!view.followButton()->isVisible());
        QTRY_VERIFY(!view.column()->animating());
        QVERIFY(bar->value() < held);
    }

    void cursorRepaintsOnlyTheParagraphsItTouches()
    {
        // Works with paint counters, so every other cause of a repaint has to be over before the
        // counts are taken.
        EbookReaderView &view = open();
        EbookCursorNotifier &cursor = view.controller().cursor();
        EbookParagraphView *first = view.paragraphViews().at(0);
        EbookParagraphView *second = view.paragraphViews().at(1);
        // Cues 0 and 1 make up the first paragraph and cues 2 and 3 the second.
        cursor.set({0, 0});
        QTRY_VERIFY(first->paintCount() > 0);
        // Counted once the view has come to rest: the book's title and the audio download still
        // on their way, or a scroll still animating, repaint both.
        QTRY_VERIFY(view.controller().bookReady().isFinished());
        QTRY_COMPARE(runningDetachedTasks(), 0);
        QTRY_VERIFY(!view.column()->animating());
        // Whatever is still due (a layout, a repaint whose request is on its way) is drawn now,
        // so what follows counts only what the cursor asks for.
        QVERIFY(testenv::settleLayouts());
        // Draws at once instead of queueing, so the counts read next already include it.
        view.repaint();
        const int firstBefore = first->paintCount();
        const int secondBefore = second->paintCount();

        // Inside the first paragraph: the second stays as it is.
        cursor.set({1, 0});
        // Cue 1 is still in the first paragraph, so the move costs that paragraph one repaint.
        QTRY_COMPARE(first->paintCount(), firstBefore + 1);
        QCOMPARE(second->paintCount(), secondBefore);

        // From its last cue to the next paragraph's first: both once.
        cursor.set({2, -1});
        // Cue 2 opens the second paragraph, which has to show the cursor while the first has to
        // drop it. The first therefore stands at two: one repaint from the step before and one
        // from this.
        QTRY_COMPARE(second->paintCount(), secondBefore + 1);
        QCOMPARE(first->paintCount(), firstBefore + 2);
    }

    void stripTapSeeksOnceAndDragPreviewsFirst()
    {
        EbookReaderView &view = open();
        EbookReaderController &reader = view.controller();
        EbookProgressStrip *strip = view.progress();
        QTRY_VERIFY(strip->width() > 100);
        player().play();
        // Switched off so that the check after the tap shows the tap itself turning it on again.
        reader.setFollowing(false);
        // The play() above is recorded as well; clearing the list leaves just what the strip
        // causes.
        player().calls.clear();

        QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(strip->width() / 2, 5));
        QCOMPARE(player().calls.count("seek"), 1);
        // The pixel is the width halved as an integer, then scaled to the 90000 ms track. A width
        // of 998 gives 499/998, or 45000 ms; a width of 999 gives 499/999, rounded to 44955 ms.
        QCOMPARE(player().position(), std::llround(double(strip->width() / 2) / strip->width() * 90000));
        QVERIFY(reader.following());

        player().calls.clear();
        QSignalSpy shown(&reader, &EbookReaderController::positionChanged);
        QTest::mousePress(strip, Qt::LeftButton, {}, QPoint(10, 5));
        // A move has no button of its own, so the fifth argument is NoButton; the left button in
        // the sixth says it is held down, which makes this a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(strip->width() / 4.0, 5),
                         strip->mapToGlobal(QPointF(strip->width() / 4.0, 5)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(strip, &move);
        QCOMPARE(player().calls.count("seek"), 0);
        // A quarter of the width comes to 22500 ms whatever the width, because the division keeps
        // its fraction.
        const qint64 quarter = std::llround(strip->width() / 4.0 / strip->width() * 90000);
        QCOMPARE(reader.previewMs(), std::optional<qint64>(quarter));
        QVERIFY(!shown.isEmpty());
        // The last pixel would stand for nearly 90000 ms, so a seek to the release point could not
        // be mistaken for the 22500 ms previewed.
        QTest::mouseRelease(strip, Qt::LeftButton, {}, QPoint(strip->width() - 1, 5));
        QCOMPARE(player().calls.count("seek"), 1);
        QCOMPARE(reader.previewMs(), std::nullopt);
        // The drag seeks where it showed last, not where the button came up.
        QCOMPARE(player().position(), quarter);
    }

    // Every control of the player bar answers a press where it is drawn.
    void transportAnswersThePointer()
    {
        EbookReaderView &view = open();
        EbookReaderController &reader = view.controller();
        // The presses below go through the window, so it has to be on the screen first.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const auto control = [&](const char *name) {
            auto *found = view.findChild<QWidget *>(name);
            return found;
        };
        for (const char *name : {"ebook-play", "ebook-rate", "ebook-previous", "ebook-loop", "ebook-next",
                                 "ebook-progress", "ebook-player-caption"}) {
            QWidget *target = control(name);
            QVERIFY2(target && target->isVisible(), name);
            // Once the window has settled, the control is what lies under its centre.
            QTRY_VERIFY2(view.childAt(inWindow(target)) == target ||
                             target->isAncestorOf(view.childAt(inWindow(target))),
                         name);
        }

        // Opening the chapter also calls the player; with the list empty, the whole of it can be
        // compared, which rules out extra calls too.
        player().calls.clear();
        press(control("ebook-play"));
        QCOMPARE(player().calls, (QStringList{"play"}));
        QVERIFY(reader.playing());
        press(control("ebook-play"));
        QVERIFY(!reader.playing());

        press(control("ebook-rate"));
        QCOMPARE(reader.rateIndex(), 4);
        QCOMPARE(player().rate(), 0.75);

        player().calls.clear();
        // No position has been emitted, so there is no current sentence yet: the first press goes
        // to cue 0, the second to cue 1 at 1000 ms.
        press(control("ebook-next"));
        QTRY_COMPARE(reader.cursorValue().cue, 0);
        press(control("ebook-next"));
        QTRY_COMPARE(reader.cursorValue().cue, 1);
        QCOMPARE(player().position(), 1000);
        // The player stands exactly at the start of cue 1, and from there the button goes back to
        // cue 0 instead of restarting the same sentence.
        press(control("ebook-previous"));
        QTRY_COMPARE(reader.cursorValue().cue, 0);
        QCOMPARE(player().position(), 0);

        press(control("ebook-loop"));
        QVERIFY(reader.sentenceLoop());
        press(control("ebook-loop"));
        QVERIFY(!reader.sentenceLoop());

        EbookProgressStrip *strip = view.progress();
        player().calls.clear();
        press(strip, QPoint(strip->width() / 2, strip->height() / 2));
        // Comparing the full list shows that a tap on the strip seeks without also starting or
        // pausing the narration.
        QCOMPARE(player().calls, (QStringList{"seek"}));
        QCOMPARE(player().position(), std::llround(double(strip->width() / 2) / strip->width() * 90000));

        // The pure layout's caption opens on a press while it shows a sentence.
        reader.setLayout(ebook::Layout::Pure);
        // Position 7100 lies in cue 7, whose long translation gives the caption something to
        // expand.
        player().emitPosition(7100);
        QVERIFY(testenv::settleLayouts());
        press(view.caption());
        QVERIFY(view.caption()->expanded());
        press(view.caption());
        QVERIFY(!view.caption()->expanded());
    }

    // The pointer resting on the caption shows its whole sentence; moving off hides it.
    void captionCardFollowsThePointer()
    {
        EbookReaderView &view = open();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        player().play();
        // Position 4100 lies in cue 4, so the caption holds a sentence and not the opening hint.
        player().emitPosition(4100);
        QVERIFY(testenv::settleLayouts());
        QTest::mouseMove(view.windowHandle(), inWindow(view.caption()));
        // captionTip() may be null until a card has been needed, so the pointer is tested before
        // its visibility.
        QTRY_VERIFY(view.captionTip() && view.captionTip()->isVisible());
        QCOMPARE(view.captionTip()->findChild<QLabel *>()->text(),
                 "The river ran quietly past the bank where Mole was working.");
        QTest::mouseMove(view.windowHandle(), inWindow(view.column()));
        QTRY_VERIFY(!view.captionTip()->isVisible());
    }

    // The strip runs across the whole bar inside its border, under the card's round corners.
    void progressStripSpansTheBar()
    {
        EbookReaderView &view = open();
        QWidget *bar = view.playerBar();
        EbookProgressStrip *strip = view.progress();
        QTRY_VERIFY(strip->width() > 100);
        // The strip starts one pixel in from the top left and is two pixels narrower than the bar,
        // one for the border on each side: a bar of 960 holds a strip of 958.
        QCOMPARE(strip->mapTo(bar, QPoint(0, 0)), QPoint(1, 1));
        QCOMPARE(strip->width(), bar->width() - 2);
    }

    // The part of speech, smaller and in the reading face, stands on the meaning's baseline.
    void partOfSpeechStandsOnTheMeaningsBaseline()
    {
        EbookReaderView &view = open();
        // Word 1 of cue 0 is "river", the one word with a dictionary entry and so with a part of
        // speech and a meaning.
        QVERIFY(view.words().openWord(0, 1, std::nullopt));
        QTRY_VERIFY(view.wordCard()->isVisible());
        auto *pos = view.wordCard()->findChild<QLabel *>("ebook-word-pos");
        auto *meaning = view.wordCard()->findChild<QLabel *>("ebook-word-meaning");
        QVERIFY(pos && meaning);
        QCOMPARE(pos->text().trimmed(), "n.");
        // The top of the label's contents plus the font's ascent, given in the card's coordinates
        // so that two labels with different fonts can be compared.
        const auto baseline = [&](QLabel *label) {
            return label->mapTo(view.wordCard(), QPoint(0, label->contentsRect().top())).y() +
                   QFontMetrics(label->font()).ascent();
        };
        // A QFont has its size in points or in pixels and returns -1 for the other. With both
        // fonts set in the same unit, one comparison is -1 < -1 and false, and the other decides.
        QVERIFY(pos->font().pointSizeF() < meaning->font().pointSizeF() ||
                pos->font().pixelSize() < meaning->font().pixelSize());
        QCOMPARE(baseline(pos), baseline(meaning));
    }

    void captionAndStatusFollowTheCursor()
    {
        EbookReaderView &view = open();
        auto *caption = view.findChild<EbookPlayerCaption *>("ebook-player-caption");
        auto *status = view.findChild<ElidedLabel *>("ebook-time");
        QVERIFY(caption && status);
        QCOMPARE(caption->fullText(), QStringLiteral("点播放开始朗读，或点任意中文句子从那里听起"));
        // With no current sentence the line gives the number of sentences and the total time,
        // 90000 ms as 1:30.
        QCOMPARE(status->fullText(), QStringLiteral("共 80 句 · 0:00 / 1:30"));
        player().play();
        player().emitPosition(4100);
        // At 4100 ms the cue index is 4, shown as sentence 5 of 80; its paragraph is 1 + 4/2 = 3,
        // and the time is cut to whole seconds, 0:04.
        QCOMPARE(status->fullText(), QStringLiteral("第 3 段 · 第 5 / 80 句 · 0:04 / 1:30"));
        QCOMPARE(caption->fullText(),
                 QStringLiteral("The river ran quietly past the bank where Mole was working."));
        // Changing the layout has to refresh the caption by itself; no new position is emitted.
        view.controller().setLayout(ebook::Layout::Pure);
        QCOMPARE(caption->fullText(), QStringLiteral("河水静静地流过鼹鼠干活的河岸。"));
    }

    // In the pure layout the caption shows two lines of the translation and every line on a tap;
    // the bar grows over the text, which stays where it is. Elsewhere it is one line, not tappable.
    void pureCaptionExpandsOnTapWithoutMovingTheText()
    {
        EbookReaderView &view = open();
        EbookPlayerCaption *caption = view.caption();
        QWidget *bar = view.playerBar();
        // Where the text and the bar are once every layout has had its turn.
        const auto columnRect = [&] {
            if (!testenv::settleLayouts())
                return QRect();
            return QRect(view.column()->mapTo(&view, QPoint()), view.column()->size());
        };
        // The lower edge in the view's coordinates, or -1 when the layouts do not settle.
        const auto barBottom = [&] {
            return testenv::settleLayouts() ? bar->mapTo(&view, QPoint(0, bar->height())).y() : -1;
        };
        view.controller().setLayout(ebook::Layout::Pure);
        // Measured once the view has come to rest: the book's title and the audio download still
        // on their way change the bar.
        QTRY_VERIFY(view.controller().bookReady().isFinished());
        QTRY_COMPARE(runningDetachedTasks(), 0);
        // The column, the bar's height and its lower edge at rest are what every later step is
        // compared with.
        const QRect column = columnRect();
        const int collapsedBar = bar->height();
        const int bottom = barBottom();
        // Nothing narrated yet: the hint is not tappable.
        QTest::mouseClick(caption, Qt::LeftButton);
        QVERIFY(!caption->expanded());

        player().play();
        player().emitPosition(7100);
        QCOMPARE(caption->fullText(), longTranslation());
        QCOMPARE(caption->shownLines().size(), 2);
        // U+2026 is the ellipsis: the second line is the last one shown and marks that text was
        // cut.
        QVERIFY(caption->shownLines().last().endsWith(QChar(0x2026)));
        QVERIFY(testenv::settleLayouts());
        QCOMPARE(columnRect(), column);
        QCOMPARE(bar->height(), collapsedBar);

        QTest::mouseClick(caption, Qt::LeftButton);
        QVERIFY(caption->expanded());
        QVERIFY(caption->shownLines().size() > 2);
        // Joined without separators, the lines give the whole translation again, so no character
        // is lost or doubled where a line breaks.
        QCOMPARE(caption->shownLines().join(QString()), longTranslation());
        QTRY_VERIFY(bar->height() > collapsedBar);
        // At least 21 pixels for each line, so five lines need 105 or more and none is squeezed or
        // clipped.
        QVERIFY(caption->height() >= caption->shownLines().size() * 21);
        // The lower edge stays put, so the extra height goes upwards over the text.
        QCOMPARE(barBottom(), bottom);
        QCOMPARE(columnRect(), column);

        // A short sentence while expanded: still expanded, the bar back to its collapsed size.
        player().emitPosition(8100);
        QTRY_COMPARE(bar->height(), collapsedBar);
        QVERIFY(caption->expanded());
        QCOMPARE(columnRect(), column);

        // Expansion is a state of the caption, not of one sentence: back on the long one, the bar
        // grows again without another tap.
        player().emitPosition(7100);
        QTRY_VERIFY(bar->height() > collapsedBar);
        QTest::mouseClick(caption, Qt::LeftButton);
        QVERIFY(!caption->expanded());
        QTRY_COMPARE(bar->height(), collapsedBar);
        QCOMPARE(caption->shownLines().size(), 2);
        QCOMPARE(columnRect(), column);

        // Outside pure: the English sentence on one line; a tap changes nothing.
        view.controller().setLayout(ebook::Layout::Paragraph);
        QCOMPARE(caption->shownLines().size(), 1);
        QTest::mouseClick(caption, Qt::LeftButton);
        QVERIFY(!caption->expanded());
    }

    // A tap on a word opens its card and closes the settings; Esc closes the card first.
    void wordTapOpensTheCardAndEscClosesItFirst()
    {
        EbookReaderView &view = open();
        view.settingsButton()->click();
        QVERIFY(view.settingsOpen());
        player().play();
        QTRY_VERIFY(view.controller().playing());
        EbookParagraphView *first = view.paragraphViews().at(0);
        // A word has no valid rectangle until its paragraph has been laid out, and the click needs
        // its real place.
        QTRY_VERIFY(first->wordRect(0, 1).isValid());
        const QPoint at = first->wordRect(0, 1).center().toPoint();
        QTest::mouseClick(first, Qt::LeftButton, {}, at);
        QTRY_VERIFY(view.wordCard()->isVisible());
        QVERIFY(view.wordBarrier()->isVisible());
        QVERIFY(!view.settingsOpen());
        // Opening the card pauses the narration that was started above.
        QTRY_VERIFY(!view.controller().playing());
        auto *meaning = view.wordCard()->findChild<QLabel *>("ebook-word-meaning");
        QVERIFY(meaning);
        QCOMPARE(meaning->text(), "河");
        QCOMPARE(view.wordCard()->saveButton()->text(), "加入生词本");

        // Saved elsewhere: the card's button follows the chapter's mark.
        view.controller().markFavorite("river", true);
        QCOMPARE(view.wordCard()->saveButton()->text(), "已在生词本 · 移除");

        // click() triggers the button directly, past the barrier that lies over the view. This
        // puts the settings and the card on screen together, which the Esc order below needs.
        view.settingsButton()->click();
        QVERIFY(view.settingsOpen());
        // One key press closes one thing: the card goes and the settings stay until the next
        // press.
        QTest::keyClick(&view, Qt::Key_Escape);
        QVERIFY(!view.wordCard()->isVisible());
        QVERIFY(view.settingsOpen());
        QTest::keyClick(&view, Qt::Key_Escape);
        QVERIFY(!view.settingsOpen());
    }

    void pressOnTheBarrierClosesTheCard()
    {
        EbookReaderView &view = open();
        QVERIFY(view.words().openWord(0, 1, std::nullopt));
        QTRY_VERIFY(view.wordCard()->isVisible());
        QTest::mouseClick(view.wordBarrier(), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!view.wordCard()->isVisible());
        // The widget's visibility and the word logic's own state have to change together, so both
        // are checked.
        QVERIFY(!view.words().cardOpen());
    }

    // The open chapter's row is marked and sends nothing; an unlisted chapter marks none.
    void contentsMarkTheOpenChapter()
    {
        const QJsonArray listed{QJsonObject{{"id", 402}, {"title", "The River Bank"}},
                                QJsonObject{{"id", 403}, {"title", "The Open Road"}},
                                QJsonObject{{"id", 404}, {"title", "The Wild Wood"}}};
        // The open chapter is 402, the first of the three listed, so the counter reads 1 / 3.
        EbookReaderView &view = open(QJsonObject{{"chapters", listed}});
        view.findChild<QPushButton *>("ebook-toc-button")->click();
        auto *counter = view.findChild<QLabel *>("ebook-toc-counter");
        QTRY_COMPARE(counter->text(), "1 / 3");
        LazyRows *rows = view.findChild<LazyRows *>("ebook-toc-rows");
        QTRY_COMPARE(rows->shownWidgets().size(), 3);
        QVERIFY(rows->widgetAt(0)->property("current").toBool());
        QVERIFY(!rows->widgetAt(1)->property("current").toBool());
        // Drops the requests made while opening, so the count below concerns the click alone.
        m_fx.server->clearRequests();
        QTest::mouseClick(rows->widgetAt(0), Qt::LeftButton, {}, QPoint(5, 5));
        // Gives a request started by the click a turn of the event loop to be sent before the
        // count is taken.
        QTest::qWait(0);
        QCOMPARE(m_fx.server->requestsTo("GET", "/api/v1/content/items/402").size(), 0);
    }

    // A book of 5,000 chapters: the contents make rows only for those in sight; scrolled to the
    // end, the last chapter's row, pressed through the window, opens that chapter.
    void contentsOf5000ChaptersMakeOnlyTheRowsInSight()
    {
        // The open chapter comes first and ids 10001 to 14999 follow, so the row at index 4999 has
        // id 14999 and the title "Chapter 5000".
        QJsonArray listed{QJsonObject{{"id", 402}, {"title", "The River Bank"}}};
        for (int i = 1; i < 5'000; ++i)
            listed.append(
                QJsonObject{{"id", 10'000 + i}, {"title", QStringLiteral("Chapter %1").arg(i + 1)}});
        // Has to be registered before the press on the last row, which asks for this chapter.
        m_fx.server->on("GET", "/api/v1/content/items/14999",
                        Reply::data(apitest::compact(chapterWithAudio(QJsonObject{{"chapters", listed}}))));
        EbookReaderView &view = open(QJsonObject{{"chapters", listed}});
        press(view.findChild<QPushButton *>("ebook-toc-button"));
        QTRY_COMPARE(view.findChild<QLabel *>("ebook-toc-counter")->text(), "1 / 5000");
        LazyRows *rows = view.findChild<LazyRows *>("ebook-toc-rows");
        QTRY_VERIFY(rows->widgetAt(0));
        // The limit of 60 leaves room for rows near the visible ones and is far below the 5000
        // that a row for each chapter would make.
        QVERIFY(view.findChildren<QWidget *>("ebook-toc-row").size() <= 60);
        // A QScrollArea nests its content in a viewport, so the parents from the rows upwards are
        // the content, the viewport and the scroll area. The cast gives null when that nesting
        // changes.
        auto *scroll = qobject_cast<QScrollArea *>(rows->parentWidget()->parentWidget()->parentWidget());
        QVERIFY(scroll);
        // Rows that have not been made must still count in the scroll range: 4000 × 30 = 120000
        // pixels, an average of 24 for each of 5000 rows.
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 4'000 * 30);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        // widgetAt() gives null for a row that has not been made, so its existence is tested
        // before its visibility.
        QTRY_VERIFY(rows->widgetAt(4'999) && rows->widgetAt(4'999)->isVisible());
        QVERIFY(view.findChildren<QWidget *>("ebook-toc-row").size() <= 60);
        QVERIFY(testenv::settleLayouts());
        m_fx.server->clearRequests();
        press(rows->widgetAt(4'999));
        QTRY_COMPARE(m_fx.server->requestsTo("GET", "/api/v1/content/items/14999").size(), 1);
    }

    // A narration that cannot be prepared, or stops with an error once started: its failure takes
    // the place of the text and the player bar, nothing counts as listened, and the chapter's row
    // in the contents (the open one) opens it again, ready to play.
    void failedNarrationTakesTheChaptersPlace_data()
    {
        // Runs the test twice, with the error arriving before any press and again while the
        // chapter is being played.
        QTest::addColumn<bool>("pressedPlay");
        QTest::newRow("preparing") << false;
        QTest::newRow("after play was pressed") << true;
    }
    void failedNarrationTakesTheChaptersPlace()
    {
        QFETCH(bool, pressedPlay);
        const QJsonObject listed{
            {"chapters", QJsonArray{QJsonObject{{"id", 402}, {"title", "The River Bank"}},
                                    QJsonObject{{"id", 403}, {"title", "The Open Road"}}}}};
        // Answers the request made when the chapter is opened again from the contents; the first
        // opening gets its chapter directly.
        m_fx.server->on("GET", "/api/v1/content/items/402",
                        Reply::data(apitest::compact(chapterWithAudio(listed))));
        EbookReaderView &view = open(listed);
        EbookReaderController &reader = view.controller();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto *error = view.findChild<QLabel *>("ebook-error");
        QVERIFY(!error->isVisible());
        if (pressedPlay) {
            press(view.findChild<QWidget *>("ebook-play"));
            QVERIFY(reader.playing());
        }
        // A failed pipeline may go on saying that it plays, and time passes.
        m_fx.fakes.clock->advance(20000);
        // The error comes straight from the player's signal, with no call to pause, so the view
        // has to end the playing state itself.
        Q_EMIT player().errorOccurred("Not Found");

        QTRY_VERIFY(error->isVisible());
        QCOMPARE(error->text(), QStringLiteral("本章音频无法播放，请检查网络后在目录中重新打开本章"));
        QVERIFY(!view.playerBar()->isVisible());
        QVERIFY(!view.column()->isVisible());
        QVERIFY(!reader.playing());
        // Sends whatever has been counted so far. Since no request follows, the 20 seconds on the
        // clock were not counted, even in the case where play had been pressed.
        testenv::waitTask(reader.flushListen());
        QCOMPARE(m_fx.server->requestsTo("POST", "/api/v1/study/listen").size(), 0);

        press(view.findChild<QPushButton *>("ebook-toc-button"));
        QList<QWidget *> rows;
        // The list is fetched again in each attempt, because the rows may not exist yet when the
        // contents open.
        QTRY_VERIFY((rows = view.findChildren<QWidget *>("ebook-toc-row")).size() == 2 &&
                    rows.first()->isVisible());
        QVERIFY(rows.first()->property("current").toBool());
        player().calls.clear();
        press(rows.first());
        QTRY_VERIFY(view.playerBar()->isVisible());
        QVERIFY(!error->isVisible());
        QVERIFY(view.column()->isVisible());
        // A press on the open chapter's row normally sends nothing, as
        // contentsMarkTheOpenChapter() checks; after a failure it has to load the chapter again,
        // exactly once.
        QCOMPARE(m_fx.server->requestsTo("GET", "/api/v1/content/items/402").size(), 1);
        // Asked of the newest player each time, so the wait also holds if opening again made
        // another one.
        QTRY_VERIFY(!player().source().isEmpty());
        // It opens at rest; play starts it.
        QVERIFY(!reader.playing());
        player().calls.clear();
        QTRY_VERIFY(view.childAt(inWindow(view.findChild<QWidget *>("ebook-play"))));
        press(view.findChild<QWidget *>("ebook-play"));
        // Exactly one call: play starts the narration without a seek or a pause around it.
        QCOMPARE(player().calls, (QStringList{"play"}));
        QVERIFY(reader.playing());
    }

    // The narration waits for the network: a ring turns round the play control, which still
    // pauses it; it goes once the sound plays on.
    void waitingForTheNetworkShowsOnThePlayControl()
    {
        EbookReaderView &view = open();
        EbookReaderController &reader = view.controller();
        QWidget *play = view.findChild<QWidget *>("ebook-play");
        QTRY_VERIFY(play && play->isVisible() && !player().source().isEmpty());
        QTRY_VERIFY(view.childAt(inWindow(play)));
        press(play);
        QVERIFY(reader.playing());
        QWidget *waiting = view.findChild<QWidget *>("ebook-audio-waiting");
        // The ring may not exist before the first wait for the network, so null is accepted here
        // and it is looked up again afterwards.
        QVERIFY(!waiting || !waiting->isVisible());
        player().emitBuffering(true);
        waiting = view.findChild<QWidget *>("ebook-audio-waiting");
        QVERIFY(waiting && waiting->isVisible());
        player().emitBuffering(false);
        // The same pointer is used from here on: the ring is hidden and shown again, not
        // destroyed.
        QVERIFY(!waiting->isVisible());
        player().emitBuffering(true);
        player().calls.clear();
        // Pausing while the sound is still waiting has to hide the ring by itself, since no end of
        // buffering is emitted afterwards.
        press(play);
        QCOMPARE(player().calls, QStringList{"pause"});
        QVERIFY(!waiting->isVisible());
    }

    void contentsWithoutTheOpenChapter()
    {
        // The list has just chapter 77 while 402 is open, so the counter shows position 0 of 1.
        EbookReaderView &view = open(QJsonObject{{"chapters", QJsonArray{QJsonObject{{"id", 77}}}}});
        view.findChild<QPushButton *>("ebook-toc-button")->click();
        QTRY_COMPARE(view.findChild<QLabel *>("ebook-toc-counter")->text(), "0 / 1");
        for (QWidget *row : view.findChildren<QWidget *>("ebook-toc-row"))
            QVERIFY(!row->property("current").toBool());
    }

    void vocabularyButtonCountsTheBooksWords()
    {
        // The words come in two steps: the list offers book 9, whose source 401 equals the
        // chapter's parent, and then book 9 is fetched with its words.
        m_fx.server->on("GET", "/api/v1/study/wordbooks",
                        Reply::data(R"([{"id":9,"source_type":"book","source_content_item_id":401}])"));
        m_fx.server->on(
            "GET", "/api/v1/study/wordbooks/9",
            Reply::data(R"({"id":9,"words":[{"normalized_word":"river","snapshot":{"word":"river"}}]})"));
        EbookReaderView &view = open();
        auto *button = view.findChild<QPushButton *>("ebook-vocab-button");
        QTRY_COMPARE(button->text(), "生词本 1");
        button->click();
        // The row's name is made from the normalized word, which is how the test finds it.
        QTRY_VERIFY(view.findChild<QWidget *>("ebook-vocab-river"));
        // The row locates its sentence without starting the narration.
        QTest::mouseClick(view.findChild<QWidget *>("ebook-vocab-river"), Qt::LeftButton, {}, QPoint(5, 5));
        // "river" occurs in every cue; the row goes to the first, cue 0.
        QTRY_COMPARE(view.controller().cursorValue().cue, 0);
        QVERIFY(!view.controller().playing());
    }

    // A book word list of 5,000: the panel makes rows only for the words in sight, and the last
    // one comes into sight at the end of the list.
    void vocabularyOf5000MakesOnlyTheRowsInSight()
    {
        // The words are w0 to w4999, so the last row can be found by the name ebook-vocab-w4999.
        QJsonArray words;
        for (int i = 0; i < 5'000; ++i)
            words.append(QJsonObject{{"normalized_word", QStringLiteral("w%1").arg(i)},
                                     {"snapshot", QJsonObject{{"word", QStringLiteral("w%1").arg(i)}}}});
        m_fx.server->on("GET", "/api/v1/study/wordbooks",
                        Reply::data(R"([{"id":9,"source_type":"book","source_content_item_id":401}])"));
        m_fx.server->on("GET", "/api/v1/study/wordbooks/9",
                        Reply::data(apitest::compact(QJsonObject{{"id", 9}, {"words", words}})));
        EbookReaderView &view = open();
        auto *button = view.findChild<QPushButton *>("ebook-vocab-button");
        QTRY_COMPARE(button->text(), "生词本 5000");
        press(button);
        QTRY_VERIFY(view.findChild<QWidget *>("ebook-vocab-w0"));
        LazyRows *rows = view.findChild<LazyRows *>("ebook-vocab-rows");
        // count() covers the whole list, while shownWidgets() holds just the rows that have been
        // made.
        QCOMPARE(rows->count(), 5'000);
        QVERIFY(rows->shownWidgets().size() <= 60);
        // Same nesting as in the contents: content, viewport, then the scroll area.
        auto *scroll = qobject_cast<QScrollArea *>(rows->parentWidget()->parentWidget()->parentWidget());
        QVERIFY(scroll);
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 4'000 * 30);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        // Found by name, so this succeeds once scrolling has made the last row.
        QTRY_VERIFY(view.findChild<QWidget *>("ebook-vocab-w4999"));
        QVERIFY(rows->shownWidgets().size() <= 60);
    }

    // Hovering the caption shows its whole text above it on a card; leaving hides it.
    void captionHoverShowsTheWholeText()
    {
        EbookReaderView &view = open();
        auto *caption = view.findChild<EbookPlayerCaption *>("ebook-player-caption");
        // The events are sent straight to the caption, so this test needs neither an exposed
        // window nor a real pointer, unlike captionCardFollowsThePointer().
        QEvent enter(QEvent::Enter);
        QEvent leave(QEvent::Leave);
        // Nothing narrated: no empty card over the hint.
        QApplication::sendEvent(caption, &enter);
        // The card's delay is zero, so one turn of the event loop is enough for a wrongly
        // scheduled card to appear.
        QTest::qWait(0);
        QVERIFY(!view.captionTip() || !view.captionTip()->isVisible());
        QApplication::sendEvent(caption, &leave);

        player().play();
        player().emitPosition(4100);
        QApplication::sendEvent(caption, &enter);
        QTRY_VERIFY(view.captionTip() && view.captionTip()->isVisible());
        QCOMPARE(view.captionTip()->findChild<QLabel *>()->text(),
                 "The river ran quietly past the bank where Mole was working.");
        QVERIFY(view.captionTip()->geometry().bottom() < caption->mapTo(&view, QPoint(0, 0)).y());
        // One short sentence: the card fits it, on one line.
        QVERIFY(view.captionTip()->width() < 520);
        auto *tipText = view.captionTip()->findChild<QLabel *>();
        // A label less than two line spacings high has room for a single line.
        QVERIFY(tipText->height() < 2 * tipText->fontMetrics().lineSpacing());
        QApplication::sendEvent(caption, &leave);
        QVERIFY(!view.captionTip()->isVisible());

        // A long one wraps at the limit.
        view.controller().setLayout(ebook::Layout::Pure);
        player().emitPosition(7100);
        QApplication::sendEvent(caption, &enter);
        QTRY_VERIFY(view.captionTip()->isVisible());
        QCOMPARE(view.captionTip()->width(), 520);
        QApplication::sendEvent(caption, &leave);
    }

    // The bar moves and resizes with each sentence; it stays under the layer that closes what is
    // open, so a press on the play button closes that and plays nothing.
    void overlaysStayOverThePlayerBar_data()
    {
        // The same press is tried over two kinds of overlay, each with its own layer beneath it
        // that takes presses.
        QTest::addColumn<bool>("wordCard");
        QTest::newRow("settings panel") << false;
        QTest::newRow("word card") << true;
    }

    void overlaysStayOverThePlayerBar()
    {
        QFETCH(bool, wordCard);
        EbookReaderView &view = open();
        QWidget *layer = nullptr;
        if (wordCard) {
            QVERIFY(view.words().openWord(0, 1, std::nullopt));
            QTRY_VERIFY(view.wordCard()->isVisible());
            // The layer expected on top differs: the barrier for the card, the shade for the
            // settings.
            layer = view.wordBarrier();
        } else {
            view.settingsButton()->click();
            QVERIFY(view.settingsOpen());
            layer = view.findChild<QWidget *>("ebook-settings-shade");
        }
        // Moving to cue 5 changes the bar's text and the resize moves the bar; either could raise
        // it above the layer if the stacking were not kept.
        view.controller().cursor().set({5, -1});
        view.resize(1100, 760);
        QVERIFY(testenv::settleLayouts());
        auto *play = view.findChild<QWidget *>("ebook-play");
        QVERIFY(play && play->isVisible());
        const QPoint centre = play->mapTo(&view, play->rect().center());
        // childAt() answers with the topmost widget at that point, which has to be the layer even
        // though the play button is visible beneath it.
        QWidget *hit = view.childAt(centre);
        QCOMPARE(hit, layer);

        player().calls.clear();
        // Goes to the widget just found, with the point converted to its coordinates, as a press
        // there by the user would.
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(&view, centre));
        QCOMPARE(player().calls.count("play"), 0);
        QVERIFY(!view.controller().playing());
        QVERIFY(!view.settingsOpen());
        QVERIFY(!view.wordCard()->isVisible());
    }

    // The book's title and the chapter line each keep one line, cut with an ellipsis.
    void longTitlesAreCutWithAnEllipsis()
    {
        // The phrase has 24 characters; nine of them make 216, cut to 200, too long for either
        // line.
        const QString longTitle = QStringLiteral("The Wind in the Willows ").repeated(9).left(200);
        // The title belongs to the book, so it is served under the parent id 401 and arrives after
        // the view has opened.
        m_fx.server->on("GET", "/api/v1/content/items/401",
                        Reply::data(QJsonDocument(QJsonObject{{"id", 401}, {"title", longTitle}}).toJson()));
        const QJsonArray listed{QJsonObject{{"id", 402}, {"number", 1}, {"translated_title", longTitle}}};
        EbookReaderView &view = open(QJsonObject{{"chapters", listed}});
        view.resize(1120, 760);
        auto *title = view.findChild<ElidedLabel *>("ebook-book-title");
        auto *chapter = view.findChild<ElidedLabel *>("ebook-chapter-line");
        QVERIFY(title && chapter);
        // fullText() keeps the whole title while text() is the shortened form on screen, so the
        // two are checked separately.
        QTRY_COMPARE(title->fullText(), longTitle);
        QTRY_VERIFY(title->text().endsWith(QChar(0x2026)));
        // The prefix comes from the chapter's number 1 in the list, followed by its translated
        // title.
        QCOMPARE(chapter->fullText(), QStringLiteral("第 1 章 · ") + longTitle);
        QTRY_VERIFY(chapter->text().endsWith(QChar(0x2026)));
    }

    void partsAreFoundByTheirNames()
    {
        EbookReaderView &view = open();
        // The other tests look widgets up by these names; renaming one makes those searches return
        // null.
        for (const char *name :
             {"ebook-book-title", "ebook-reading-column", "ebook-paper", "ebook-player",
              "ebook-player-caption", "ebook-progress", "ebook-toc", "ebook-vocab-panel", "ebook-settings"})
            QVERIFY2(view.findChild<QWidget *>(name), name);
        QCOMPARE(view.findChild<QWidget *>("ebook-reading-column"), view.column());
    }

    void playButtonIsNamedForWhatItDoes()
    {
        EbookReaderView &view = open();
        auto *play = view.findChild<QWidget *>("ebook-play");
        QVERIFY(play);
        // The name states what a press will do, not the present state: "播放" (play) at rest and
        // "暂停" (pause) while playing.
        QCOMPARE(play->accessibleName(), QStringLiteral("播放"));
        player().play();
        // The player reports its change back to the controller, and the name follows the
        // controller, so that is what is waited for.
        QTRY_VERIFY(view.controller().playing());
        QCOMPARE(play->accessibleName(), QStringLiteral("暂停"));
        player().pause();
        QTRY_VERIFY(!view.controller().playing());
        QCOMPARE(play->accessibleName(), QStringLiteral("播放"));
    }

    void escClosesTheSettingsPanel()
    {
        EbookReaderView &view = open();
        view.settingsButton()->click();
        QVERIFY(view.settingsOpen());
        auto *panel = view.findChild<QWidget *>("ebook-settings");
        QVERIFY(panel && panel->isVisible());
        // A change leaves the panel open.
        view.controller().setTheme(ebook::Theme::Sepia);
        QVERIFY(panel->isVisible());
        QTest::keyClick(&view, Qt::Key_Escape);
        QVERIFY(!view.settingsOpen());
        QVERIFY(!panel->isVisible());
        // With nothing left open, another Esc must not bring the panel back.
        QTest::keyClick(&view, Qt::Key_Escape);
        QVERIFY(!view.settingsOpen());
    }

    void sidePanelsTakeTheMarginBesideThePaper_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("toc");
        QTest::addColumn<int>("vocab");
        // Each row gives a window width and the widths expected of the contents and the vocabulary
        // panel, which both shrink in the narrower window.
        QTest::newRow("1360") << 1360 << 280 << 292;
        QTest::newRow("1120") << 1120 << 220 << 240;
    }

    void sidePanelsTakeTheMarginBesideThePaper()
    {
        QFETCH(int, width);
        QFETCH(int, toc);
        QFETCH(int, vocab);
        EbookReaderView &view = open();
        view.resize(width, 860);
        view.findChild<QPushButton *>("ebook-toc-button")->click();
        view.findChild<QPushButton *>("ebook-vocab-button")->click();
        auto *tocPanel = view.findChild<QWidget *>("ebook-toc");
        auto *vocabPanel = view.findChild<QWidget *>("ebook-vocab-panel");
        QTRY_COMPARE(tocPanel->width(), toc);
        QCOMPARE(vocabPanel->width(), vocab);
        QCOMPARE(tocPanel->x(), 0);
        // QRect::right() is x + width - 1, so a panel flush with the right edge of a 1360 window
        // ends at 1359.
        QCOMPARE(vocabPanel->geometry().right(), width - 1);
        QVERIFY(tocPanel->isVisible() && vocabPanel->isVisible());
        QCOMPARE(view.findChild<QWidget *>("ebook-paper")->maximumWidth(), 760);
        // The split layout lets the paper grow to 1080, and the change has to apply while both
        // panels are open.
        view.controller().setLayout(ebook::Layout::Split);
        QCOMPARE(view.findChild<QWidget *>("ebook-paper")->maximumWidth(), 1080);
    }

    void errorTextTakesTheThemesSecondaryColour_data()
    {
        QTest::addColumn<int>("theme");
        // One row for each theme on offer, so a new theme is covered as soon as it joins the list.
        // The value travels as an int and is cast back in the test.
        for (ebook::Theme theme : ebook::themeOptions)
            QTest::newRow(qPrintable(ebook::themeName(theme))) << int(theme);
    }

    void errorTextTakesTheThemesSecondaryColour()
    {
        QFETCH(int, theme);
        // A book without chapters opens on its error text.
        m_view = std::make_unique<EbookReaderView>(
            QJsonObject{{"id", 401}, {"title", "The River Friends"}, {"reader_mode", "ebook"}}, [] {});
        m_view->resize(1000, 700);
        m_view->show();
        auto *error = m_view->findChild<QLabel *>("ebook-error");
        QVERIFY(error);
        QTRY_VERIFY(error->isVisible());
        QVERIFY(!error->text().isEmpty());
        // Set after the error is already showing, so the label has to take the new colour without
        // being created again.
        m_view->controller().setTheme(ebook::Theme(theme));
        QCOMPARE(error->palette().color(QPalette::WindowText), ebook::palette(ebook::Theme(theme)).secondary);
    }

    void settingsReachTheParagraphs()
    {
        EbookReaderView &view = open();
        EbookParagraphView *first = view.paragraphViews().at(0);
        // Measured for a fixed width of 600, so the font size alone can change the height.
        const int before = first->heightForWidth(600);
        view.controller().stepFont(+2);
        QVERIFY(first->heightForWidth(600) > before);
    }
};

// Supplies main() with an application object and runs the slots. The include after it is needed
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestEbookReaderView)
#include "test_ebook_reader_view.moc"
