/*
 * Runs a real ReaderSidePanel over a real ReaderController, with book 9 answered by the fixture's
 * server. A test first calls serve(), because controller() requests the book at once and waits
 * until it is loaded; panel() then shows the panel and records in an Opened each word it asks to
 * open. The panel refers to both the controller and the Opened, so it is declared last and
 * destroyed first. Taps are sent as mouse events, and their effects are read from the entries, the
 * controller's position and the recorded call. Layout, gliding and loading finish in the event
 * loop, hence the many QTRY checks.
 */
#include "pages/reader/reader_side_panel.h"

#include "pages/reader/reader_logic.h"
#include "pages/reader/reader_panel_logic.h"
#include "services/api_test_support.h"
#include "services/json.h"
#include "services/listening_reports.h"
#include "services/track_audio_cache_io.h"
#include "support/environment.h"
#include "support/fake_platform.h"
#include "widgets/lazy_rows.h"

#include <QJsonArray>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

// The side panel over a loaded book: taps on words and rows, the active cue, the saved words'
// tab and the board's tab.
class TestReaderSidePanel : public QObject
{
    Q_OBJECT

    apitest::Fixture m_fx;
    // One directory serves all tests of the class, while the fixture is set up and torn down
    // around each.
    QTemporaryDir m_cache;

    // The id is the length of the text, so words of equal length share one: "," and "." both get
    // 1. Tests therefore tell words apart by text or by record, not by id. Flags are written only
    // when true, which leaves the false case as an absent key.
    static QJsonObject word(const QString &text, bool favorite = false, bool punctuation = false)
    {
        QJsonObject w{{"id", text.size()}, {"text", text}, {"normalized_word", text.toLower()}};
        if (favorite)
            w.insert("is_favorite", true);
        if (punctuation)
            w.insert("is_punctuation", true);
        return w;
    }

    // Must run before controller(), which fetches the item. The duration has to cover the last
    // cue: 5000 cues give 1,001,000 ms, and the last one made by manyCues() ends at 999,980.
    void serve(const QJsonArray &cues, const QString &media = QString())
    {
        // A long list's cues go on past the usual nine seconds.
        QJsonObject track{{"id", 5},
                          {"title", "原声"},
                          {"duration_ms", cues.size() > 1000 ? cues.size() * 200 + 1000 : 9000},
                          {"subtitles", QJsonArray{QJsonObject{{"cues", cues}}}}};
        // Without an address the track carries no audio to play, which suits tests that move the
        // position only by taps or selectCue().
        if (!media.isEmpty())
            track.insert("media", QJsonObject{{"url", media}});
        const QJsonObject item{{"title", "Hen"}, {"media_tracks", QJsonArray{track}}};
        m_fx.server->on("GET", "/api/v1/content/items/9", Reply::data(apitest::compact(item)));
    }

    // "Hi" is saved in both cues, which savedWords() relies on. The second cue starts at 4000, the
    // position wordsAndRows() expects after a tap, and its words leave out the full stop of its
    // source text.
    static QJsonArray twoCues()
    {
        return QJsonArray{
            QJsonObject{{"id", 1},
                        {"start_ms", 0},
                        {"end_ms", 3000},
                        {"source_text", "Hi, Tom."},
                        {"words", QJsonArray{word("Hi", true), word(",", false, true), word("Tom")}}},
            QJsonObject{{"id", 2},
                        {"start_ms", 4000},
                        {"end_ms", 8000},
                        {"source_text", "Hi again."},
                        {"translated_text", "又见面了"},
                        {"words", QJsonArray{word("Hi", true), word("again")}}},
        };
    }

    // Holds the arguments of the latest call and the number of calls, so a test can also show that
    // a tap opened nothing. A cue of -1 means no call yet.
    struct Opened
    {
        SharedRecord word;
        int cue = -1;
        int count = 0;
    };

    std::unique_ptr<ReaderController> controller()
    {
        auto c = std::make_unique<ReaderController>(9, std::nullopt, [] {});
        c->start();
        // QTRY_VERIFY leaves the enclosing function with a bare return, which does not compile in
        // one that returns a value, so it sits in a lambda called on the spot. A failure marks the
        // test as failed but only leaves the lambda, and the caller goes on.
        [&] { QTRY_VERIFY(c->content() && !c->loading()); }();
        return c;
    }

    std::unique_ptr<ReaderSidePanel> panel(ReaderController &c, Opened &opened)
    {
        // The callback holds a reference to `opened`, so that object must outlive the panel.
        auto p = std::make_unique<ReaderSidePanel>(c, [&opened](SharedRecord word, int cue) {
            opened.word = word;
            opened.cue = cue;
            ++opened.count;
        });
        // A fixed size and an exposed window give the entries real geometry, which the word
        // rectangles and scroll positions are computed from.
        p->resize(480, 700);
        p->show();
        [&] { QVERIFY(QTest::qWaitForWindowExposed(p.get())); }();
        return p;
    }

private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }
    void init()
    {
        m_fx.setUp();
        // Points the shared audio cache at the test directory before a controller can ask it for a
        // track.
        trackAudioCache().setDirectory(m_cache.path());
        m_fx.signIn();
        m_fx.server->on("POST", "/api/v1/study/listen", Reply::data("null"));
    }
    void cleanup()
    {
        // The controller of the test is already gone, but its listening reports may still be on
        // their way. They must finish while the server can answer them, so this comes before
        // tearDown().
        QTRY_VERIFY(listeningReports().settled().isFinished());
        m_fx.tearDown();
    }

    void wordsAndRows()
    {
        serve(twoCues());
        auto c = controller();
        Opened opened;
        auto p = panel(*c, opened);
        QCOMPARE(p->cueEntries().size(), 2);
        CueEntry *second = p->cueEntries()[1];
        // The source text reads "Hi again." with a full stop. The text without it shows that a cue
        // with words is built from those words and not from its source text.
        QCOMPARE(second->sentence()->text(), QString("Hi again"));
        // A word has no rectangle until the sentence is laid out; clicking earlier would aim at
        // the centre of an empty one.
        QTRY_VERIFY(second->sentence()->wordRect(1).width() > 0);

        // A word of an inactive row opens the sheet and leaves the position alone.
        const qint64 before = c->positionMs();
        QTest::mouseClick(second->sentence(), Qt::LeftButton, {}, second->sentence()->wordRect(1).center());
        QCOMPARE(opened.count, 1);
        QCOMPARE(opened.cue, 1);
        QCOMPARE(json::str(*opened.word, QLatin1String("text")), QString("again"));
        QCOMPARE(c->positionMs(), before);

        // The row's free space moves to the cue, which becomes the active card with its buttons.
        QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(second->width() - 4, second->height() - 2));
        // Still 1 from the word tapped before: a tap on the row itself moves the position and
        // opens no word.
        QCOMPARE(opened.count, 1);
        QCOMPARE(c->positionMs(), 4000);
        QTRY_VERIFY(second->isActive());
        QVERIFY(!p->cueEntries()[0]->isActive());
        QVERIFY(second->loopButton()->isVisibleTo(second));
        QCOMPARE(second->loopButton()->toolTip().contains("单句循环播放"), true);
        QVERIFY(!p->cueEntries()[0]->loopButton()->isVisibleTo(p->cueEntries()[0]));
    }

    // The list glides the active sentence to 0.3 of its height, or as far as it can scroll.
    void followsTheActiveCue()
    {
        QJsonArray cues;
        // Forty cues, 200 ms apart, end at 7980, inside the nine seconds that serve() gives a
        // short list. Together they are taller than the view, so there is something to scroll.
        for (int i = 0; i < 40; ++i)
            cues.append(QJsonObject{{"id", i + 1},
                                    {"start_ms", i * 200},
                                    {"end_ms", i * 200 + 180},
                                    {"source_text", QStringLiteral("Sentence number %1.").arg(i)},
                                    {"translated_text", QStringLiteral("第 %1 句").arg(i)}});
        serve(cues);
        auto c = controller();
        Opened opened;
        auto p = panel(*c, opened);
        QScrollArea *scroll = p->subtitleScroll();
        const auto active = [&](int index) { return p->cueEntry(index) && p->cueEntry(index)->isActive(); };
        // A missing entry gives -100000 here and 100000 in `wanted`. The two can never come within
        // a pixel of each other, so an entry that does not exist cannot pass for one in place.
        const auto placeOf = [&](int index) {
            CueEntry *entry = p->cueEntry(index);
            return entry ? entry->mapTo(scroll->viewport(), QPoint()).y() : -100000;
        };
        // The factor applies to the space left over beside the entry, not to the whole height: in
        // a view of 600 an entry of 100 belongs at 150, not at 180.
        const auto wanted = [&](int index) {
            CueEntry *entry = p->cueEntry(index);
            return entry ? qRound(0.3 * (scroll->viewport()->height() - entry->height())) : 100000;
        };

        c->selectCue(c->cues()[20]);
        QTRY_VERIFY(active(20));
        QTRY_VERIFY(qAbs(placeOf(20) - wanted(20)) <= 1);
        // Settled: once the glide has ended, it stays there.
        auto *glide = p->findChild<QPropertyAnimation *>(QString(), Qt::FindDirectChildrenOnly);
        // The search takes direct children of the panel only, so an animation owned by a widget
        // inside it is not mistaken for the glide.
        QVERIFY(glide);
        QTRY_COMPARE(glide->state(), QAbstractAnimation::Stopped);
        QVERIFY(qAbs(placeOf(20) - wanted(20)) <= 1);

        // Two quick changes: the glide ends at the later one.
        c->selectCue(c->cues()[10]);
        // The test does not return to the event loop between the two calls, so the second arrives
        // before the first glide could finish.
        c->selectCue(c->cues()[25]);
        QTRY_VERIFY(active(25));
        QTRY_VERIFY(qAbs(placeOf(25) - wanted(25)) <= 1);

        // The last sentence cannot reach 0.3: the list ends at its end.
        c->selectCue(c->cues()[39]);
        QTRY_COMPARE(scroll->verticalScrollBar()->value(), scroll->verticalScrollBar()->maximum());
        QTRY_VERIFY(active(39));
        // Scrolled as far as it goes, the entry still lies lower than its wanted place, which
        // shows that the end of the list stopped it.
        QVERIFY(placeOf(39) > wanted(39));
    }

    // A track of 5,000 cues has entries for what is in sight only; a cue heard far down is
    // glided to, lit as the card, and its words still open the sheet.
    void longTrackMakesTheEntriesInSight()
    {
        serve(manyCues(5000));
        auto c = controller();
        Opened opened;
        auto p = panel(*c, opened);
        QTRY_VERIFY(!p->cueEntries().isEmpty());
        // Sixty is a loose ceiling, far below 5000: the exact number in sight depends on row
        // heights and fonts.
        QVERIFY(p->cueEntries().size() < 60);
        QCOMPARE(p->cueEntries().first()->cueIndex(), 0);

        c->selectCue(c->cues()[4000]);
        QTRY_VERIFY(p->cueEntry(4000) && p->cueEntry(4000)->isActive());
        auto *glide = p->findChild<QPropertyAnimation *>(QString(), Qt::FindDirectChildrenOnly);
        QTRY_COMPARE(glide->state(), QAbstractAnimation::Stopped);
        // Checked again after the long glide, since entries made on the way must not pile up.
        QVERIFY(p->cueEntries().size() < 60);
        CueEntry *heard = p->cueEntry(4000);
        QScrollArea *scroll = p->subtitleScroll();
        const int top = heard->mapTo(scroll->viewport(), QPoint()).y();
        QVERIFY(qAbs(top - qRound(0.3 * (scroll->viewport()->height() - heard->height()))) <= 1);
        QVERIFY(heard->loopButton()->isVisibleTo(heard));
        QCOMPARE(heard->sentence()->text(), QString("Sentence number 4000."));
        // Becoming the active card changes the entry's layout, so the word rectangles are read
        // only once it has settled.
        QVERIFY(testenv::settleLayouts());
        SentenceView *sentence = heard->sentence();
        // Words count from 0, so 2 is the number "4000", after "Sentence" and "number".
        QTest::mouseClick(sentence, Qt::LeftButton, {}, sentence->wordRect(2).center());
        QCOMPARE(opened.count, 1);
        QCOMPARE(opened.cue, 4000);
        // Compares addresses, not contents: the callback must receive the controller's own record,
        // so that a change to it is seen on both sides.
        QCOMPARE(opened.word.get(), c->cues()[4000].words[2].get());
    }

    // A sentence of 5,000 words or of 100,000 characters, and a translation as long: the entry
    // lays out a bounded beginning, cut with an ellipsis; heard, it is the card, and the words
    // it shows open the sheet.
    void longSentenceShowsItsBeginning_data()
    {
        QTest::addColumn<bool>("words");
        QTest::addColumn<QString>("unit"); // of the source text
        QTest::addColumn<int>("most");     // characters the sentence shows
        // The unit stays empty in this row because the sentence is made from 5000 words instead.
        QTest::newRow("5,000 words") << true << QString() << 20000;
        QTest::newRow("100,000 characters") << false << QStringLiteral("Onceuponatime the hen ") << 20000;
        // Each costs a thousand letters at every insertion and layout: a few are kept.
        QTest::newRow("100,000 characters of flags") << false << QStringLiteral("🇨🇳🇬🇧") << 40;
    }
    void longSentenceShowsItsBeginning()
    {
        QFETCH(bool, words);
        QFETCH(QString, unit);
        QFETCH(int, most);
        QJsonArray tokens;
        QString source;
        QString translation;
        if (words) {
            for (int i = 0; i < 5000; ++i)
                tokens.append(QJsonObject{{"id", 1000 + i}, {"text", QStringLiteral("w%1").arg(i)}});
        } else {
            // Whole units are added until the length is reached, so the text may run slightly past
            // 100,000 but never ends inside a unit.
            while (source.size() < 100000)
                source += unit;
        }
        while (translation.size() < 100000)
            translation += QStringLiteral("从前有一只母鸡，");
        QJsonArray cues = twoCues();
        QJsonObject longCue{
            {"id", 3}, {"start_ms", 8000}, {"end_ms", 9000}, {"translated_text", translation}};
        // The cue gets either words or a source text, never both, so each row exercises one way of
        // building the sentence.
        if (words)
            longCue.insert("words", tokens);
        else
            longCue.insert("source_text", source);
        cues.append(longCue);
        serve(cues);
        auto c = controller();
        Opened opened;
        auto p = panel(*c, opened);
        c->selectCue(c->cues()[2]);
        QTRY_VERIFY(p->cueEntry(2) && p->cueEntry(2)->isActive());
        CueEntry *entry = p->cueEntry(2);
        const QString text = entry->sentence()->text();
        // Uncut, the 5000 words with their spaces would take 28,889 characters, so staying below
        // 20,000 proves the cut. Size counts UTF-16 units: the pair of flags takes 8, so a limit
        // of 40 leaves room for fewer than five pairs.
        QVERIFY2(text.size() < most, qPrintable(QString::number(text.size())));
        QVERIFY(text.endsWith(QChar(0x2026)));
        QVERIFY(text.startsWith(words ? QStringLiteral("w0 w1 w2") : unit));
        // The translation is over 100,000 characters too, and its label has to be cut as well.
        for (const QLabel *label : entry->findChildren<QLabel *>())
            QVERIFY(label->text().size() < 2000);
        // The card is as tall as what it shows, and the list scrolls to it.
        QVERIFY(entry->height() >= entry->sentence()->height());
        QVERIFY(testenv::settleLayouts());
        // Only this row has words to tap; the others carry nothing but source text.
        if (words) {
            auto *glide = p->findChild<QPropertyAnimation *>(QString(), Qt::FindDirectChildrenOnly);
            // A glide still running could move the list again after the scroll bar is set by hand.
            QTRY_COMPARE(glide->state(), QAbstractAnimation::Stopped);
            // The card's first line in sight: the glide put its top a little above the view.
            QScrollBar *bar = p->subtitleScroll()->verticalScrollBar();
            // An entry taller than the view gets a negative place from the 0.3 rule: 600 high
            // against 700 gives -30, hiding its first line. Its offset within the scrolled widget
            // is the scroll value that brings its top to the view's top.
            bar->setValue(entry->mapTo(p->subtitleScroll()->widget(), QPoint()).y());
            QVERIFY(testenv::settleLayouts());
            SentenceView *sentence = entry->sentence();
            QTRY_VERIFY(sentence->wordRect(7).width() > 0);
            QTest::mouseClick(sentence, Qt::LeftButton, {}, sentence->wordRect(7).center());
            QCOMPARE(opened.count, 1);
            QCOMPARE(opened.cue, 2);
            QCOMPARE(json::str(*opened.word, QLatin1String("text")), QString("w7"));
        }
    }

    // Cue i starts at i * 200 ms. The full stop is a word of its own, marked as punctuation, so
    // the sentence shows it without a space before it.
    static QJsonArray manyCues(int count)
    {
        QJsonArray cues;
        for (int i = 0; i < count; ++i)
            cues.append(QJsonObject{{"id", i + 1},
                                    {"start_ms", i * 200},
                                    {"end_ms", i * 200 + 180},
                                    {"source_text", QStringLiteral("Sentence number %1.").arg(i)},
                                    {"translated_text", QStringLiteral("第 %1 句").arg(i)},
                                    {"words", QJsonArray{word("Sentence"), word("number"),
                                                         word(QString::number(i)), word(".", false, true)}}});
        return cues;
    }

    // The track starting again (a list of one track in loop) keeps its list as it is.
    void repeatedTrackKeepsItsEntries()
    {
        Reply mp3;
        // The bytes are filler, not sound: the fake player decodes nothing, and the test itself
        // reports the duration, position and end.
        mp3.body = QByteArray(4000, 'm');
        mp3.contentType = "audio/mpeg";
        m_fx.server->on("GET", "/media/a.mp3", mp3);
        serve(manyCues(60), m_fx.server->baseUrl() + "/media/a.mp3");
        auto c = controller();
        Opened opened;
        auto p = panel(*c, opened);
        QTRY_VERIFY(c->playing());
        // A QPointer turns null when its widget is deleted, so a list that was rebuilt is noticed
        // even if the new one lands at the same address.
        const QPointer<LazyRows> rows(p->cueRows());
        QVERIFY(rows);
        // Attached once the track is playing, so the count starts from zero and covers the restart
        // alone.
        QSignalSpy changed(c.get(), &ReaderController::trackChanged);
        FakeAudioPlayer &player = *m_fx.fakes.audio->players.last();
        player.emitDuration(9000);
        // The position is brought close to the 9000 ms duration before finishing, as when a track
        // plays to its natural end.
        player.emitPosition(8990);
        player.finish();
        QTRY_COMPARE(changed.size(), 1);
        // With one track, the step to the next wraps round to the same index, though trackChanged
        // is still emitted.
        QCOMPARE(c->trackIndex(), 0);
        QVERIFY(rows);
        QCOMPARE(p->cueRows(), rows.data());
        QCOMPARE(rows->count(), 60);
    }

    void savedWords()
    {
        serve(twoCues());
        auto c = controller();
        Opened opened;
        auto p = panel(*c, opened);
        // "Hi" is saved in both cues: one card, one in the badge.
        QVERIFY(p->vocabBadge()->isVisibleTo(p.get()));
        QCOMPARE(p->vocabBadge()->text(), QString("1"));
        p->selectTab(readerpanel::vocTab);
        const auto chips = p->vocabList()->findChildren<QPushButton *>();
        QCOMPARE(chips.size(), 1);
        QTest::mouseClick(chips[0], Qt::LeftButton);
        // The card stands for both cues but opens the word where it first occurs, in cue 0, with
        // that cue's own record.
        QCOMPARE(opened.cue, 0);
        QCOMPARE(opened.word.get(), c->cues()[0].words[0].get());

        // A word saved later shows after a refresh.
        (*c->cues()[1].words[1])["is_favorite"] = true;
        // The record is plain shared data, and changing it in place notifies nobody, hence the
        // explicit refresh.
        p->refreshWords();
        QCOMPARE(p->vocabBadge()->text(), QString("2"));
        QCOMPARE(p->vocabList()->findChildren<QPushButton *>().size(), 2);
    }

    void trackWithoutCues()
    {
        serve(QJsonArray());
        auto c = controller();
        Opened opened;
        auto p = panel(*c, opened);
        QVERIFY(p->cueEntries().isEmpty());
        auto texts = [](QWidget *w) {
            QStringList out;
            for (auto *label : w->findChildren<QLabel *>())
                out << label->text();
            return out;
        };
        // Page 0 of the stack is the subtitles' tab, which shows a notice when there are no cues.
        QVERIFY(texts(p->content()->widget(0)).contains("这条音频还没有字幕"));
        QVERIFY(!p->vocabBadge()->isVisibleTo(p.get()));
        QVERIFY(texts(p->vocabList()).contains("点击字幕中的单词即可加入生词"));
    }

    // The empty board's trophy shows only while the tab has the room for it, as the panel resizes.
    void trophyFollowsTheRoom()
    {
        serve(twoCues());
        m_fx.server->on("GET", "/api/v1/study/quiz-leaderboard", Reply::data(R"({"my_rank":0,"rows":[]})"));
        auto c = controller();
        Opened opened;
        auto p = panel(*c, opened);
        p->selectTab(readerpanel::rankTab);
        QTRY_VERIFY(p->quizBoard().board().has_value());
        QLabel *trophy = nullptr;
        // The trophy is built some time after the board arrives, so the search itself is repeated
        // until it finds the label. The extra parentheses keep the assignment as one condition.
        QTRY_VERIFY((trophy = p->rankList()->findChild<QLabel *>("trophy")));
        QTRY_VERIFY(trophy->isVisibleTo(p.get()));
        p->resize(480, 200);
        // The limit of 260 applies to the height of the tab's content, not of the panel. Waiting
        // for it first makes sure the resize has reached the content before the trophy is judged.
        QTRY_VERIFY(p->content()->height() < 260);
        QTRY_VERIFY(!trophy->isVisibleTo(p.get()));
        p->resize(480, 700);
        QTRY_VERIFY(p->content()->height() >= 260);
        QTRY_VERIFY(trophy->isVisibleTo(p.get()));
    }

    void rankTab()
    {
        serve(twoCues());
        const QString path = "/api/v1/study/quiz-leaderboard";
        Reply board = Reply::data(
            R"({"my_rank":2,"rows":[{"rank":1,"name":"<b>甲</b>","score":96.8,"duration_ms":65432,"total_questions":10},{"rank":2,"name":"我","me":true,"score":80}]})");
        // The delay keeps the first request unanswered while the tabs are switched, so coming back
        // to the board meets a load in progress. The single request counted below shows that it is
        // not sent twice.
        board.delayBeforeHeadersMs = 100;
        m_fx.server->on("GET", path, board);
        auto c = controller();
        Opened opened;
        auto p = panel(*c, opened);
        p->selectTab(readerpanel::rankTab);
        p->selectTab(readerpanel::subTab);
        p->selectTab(readerpanel::rankTab);
        QTRY_VERIFY(p->quizBoard().board().has_value());
        QCOMPARE(m_fx.server->requestsTo("GET", path).size(), 1);
        QStringList texts;
        for (auto *label : p->rankList()->findChildren<QLabel *>()) {
            // Names come from the server, and one here contains tags. Plain text on each label
            // makes them appear as typed instead of being rendered as markup.
            QCOMPARE(label->textFormat(), Qt::PlainText);
            texts << label->text();
        }
        QVERIFY(texts.contains("你排在第 2 名"));
        // 65,432 ms are cut to 65 whole seconds, shown as 01:05 with the minutes padded to two
        // digits.
        QVERIFY(texts.contains("10 题 · 用时 01:05"));
        // The score of 96.8 is cut down, not rounded, which would give 97.
        QVERIFY(texts.contains("96 分"));
    }
};

QTEST_MAIN(TestReaderSidePanel)
#include "test_reader_side_panel.moc"
