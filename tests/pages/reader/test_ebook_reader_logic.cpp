/*
 * Tests the controller behind the ebook reader, with a loopback server for the chapters and fakes
 * for player, clock and preferences. Most tests open a book, wait until the first chapter's audio
 * is with the player, then report positions through the fake player or call the controller, and
 * check the cursor, the player's calls and the requests sent. The pure functions for paragraphs,
 * cursor and scroll target are tested from tables. Each test ends by destroying the controller
 * first and waiting for its reports and detached tasks before the server and fakes go.
 */
#include "pages/reader/ebook_reader_logic.h"

#include "platform/growing_file.h"
#include "services/api_test_support.h"
#include "services/async.h"
#include "services/json.h"
#include "services/listening_reports.h"
#include "services/track_audio_cache_io.h"
#include "support/environment.h"
#include "support/gate.h"

#include <QSignalSpy>
#include <QTemporaryDir>

using testenv::Gate;

namespace {

// The preference key for the remembered chapter ends in this id, so the tests that spell out
// "ebook_last_chapter_401" depend on it.
const qint64 kBook = 401;
const QString kListenPath = QStringLiteral("/api/v1/study/listen");
// Reports of the player: (time passed before it, position).
using Reports = QList<QPair<qint64, qint64>>;

QString itemPath(qint64 id)
{
    return QStringLiteral("/api/v1/content/items/%1").arg(id);
}

QJsonObject word(qint64 start)
{
    return QJsonObject{{"text", "w"}, {"start_ms", start}};
}

// Cue n starts at 1000·n and ends 800 later, with words every 200 ms.
QJsonObject cue(int index, qint64 paragraph)
{
    const qint64 start = 1000LL * index;
    return QJsonObject{{"index", index},
                       {"paragraph", paragraph},
                       {"start_ms", start},
                       {"end_ms", start + 800},
                       {"source_text", "Mole worked hard."},
                       {"translated_text", "鼹鼠辛苦地干活。"},
                       {"words", QJsonArray{word(start), word(start + 200), word(start + 400)}}};
}

// Two cues share a paragraph, so the usual four cues give the numbers 1, 1, 2, 2 and two
// paragraphs. The track id follows from the chapter: 402 has track 4021. An empty address leaves
// the media key out.
QJsonObject chapterJson(qint64 id, const QString &audio, int cues = 4)
{
    QJsonArray list;
    for (int i = 0; i < cues; ++i)
        list.append(cue(i, 1 + i / 2));
    QJsonObject track{
        {"id", id * 10 + 1}, {"duration_ms", 9000}, {"subtitles", QJsonArray{QJsonObject{{"cues", list}}}}};
    if (!audio.isEmpty())
        track.insert("media", QJsonObject{{"url", audio}});
    return QJsonObject{{"id", id},
                       {"parent_item_id", kBook},
                       {"reader_mode", "ebook"},
                       {"title", QStringLiteral("Chapter %1").arg(id)},
                       {"media_tracks", QJsonArray{track}}};
}

QJsonObject bookJson(const QList<qint64> &chapters)
{
    QJsonObject book{{"id", kBook},
                     {"title", "The River Friends"},
                     {"translated_title", "河边的朋友"},
                     {"reader_mode", "ebook"}};
    // An empty list leaves the chapters key out altogether.
    if (!chapters.isEmpty()) {
        QJsonArray entries;
        for (qint64 id : chapters)
            entries.append(QJsonObject{{"id", id}, {"title", "c"}});
        book.insert("chapters", entries);
    }
    return book;
}

// A negative start stands for a missing start_ms, for cues and words alike. The word lists may be
// fewer than the cues; a cue without a list gets no words key.
QList<QJsonObject> cueList(const QList<qint64> &starts, const QList<QList<qint64>> &words = {})
{
    QList<QJsonObject> cues;
    for (qsizetype i = 0; i < starts.size(); ++i) {
        QJsonObject c{{"index", int(i)}};
        if (starts.at(i) >= 0)
            c.insert("start_ms", starts.at(i));
        QJsonArray w;
        for (qint64 s : words.value(i))
            w.append(s >= 0 ? QJsonObject{{"start_ms", s}} : QJsonObject{{"text", "x"}});
        if (!w.isEmpty())
            c.insert("words", w);
        cues.append(c);
    }
    return cues;
}

} // namespace

class TestEbookReaderLogic : public QObject
{
    Q_OBJECT

    apitest::Fixture m_fx;
    std::unique_ptr<QTemporaryDir> m_cacheDir;
    std::unique_ptr<EbookReaderController> m_reader;
    // Counts the calls of the leaving callback, which does nothing else, so the controller stays
    // alive after leaving.
    int m_exits = 0;

    LoopbackServer &server() { return *m_fx.server; }
    QString media(const QString &name) const { return m_fx.server->baseUrl() + "/media/" + name; }
    void serve(const QJsonObject &item)
    {
        server().on("GET", itemPath(json::integer(item, QLatin1String("id"))),
                    Reply::data(apitest::compact(item)));
    }
    // The player made last belongs to the controller opened last, so one has to be open before
    // this is called.
    FakeAudioPlayer &player() { return *m_fx.fakes.audio->players.last(); }
    QList<RecordedRequest> itemRequests(qint64 id) { return server().requestsTo("GET", itemPath(id)); }

    EbookReaderController &open(const QJsonObject &item)
    {
        EbookReaderOptions options;
        // An hour is longer than a test runs, so no listening report falls due by itself and the
        // tests send theirs with flushListen().
        options.listenInterval = std::chrono::hours(1);
        options.positionPoll = std::chrono::milliseconds(0);
        m_reader = std::make_unique<EbookReaderController>(
            item, [this] { ++m_exits; }, options);
        m_reader->start();
        // The reference holds until the next open() or the cleanup, since both destroy the
        // controller.
        return *m_reader;
    }

    // A book with chapters 402 and 403, opened on 402 and ready to play.
    EbookReaderController &openBook(int cues = 4)
    {
        // Both chapters are served before the controller starts, because opening the book asks for
        // the first one straight away.
        serve(chapterJson(402, media("402.mp3"), cues));
        serve(chapterJson(403, media("403.mp3"), cues));
        EbookReaderController &reader = open(bookJson({402, 403}));
        // On failure the macro returns from the function around it without a value, which this
        // function cannot do as it returns a reference. The lambda takes that return; the failure
        // is still recorded.
        [&] { QTRY_VERIFY(!reader.loading() && !player().source().isEmpty()); }();
        return reader;
    }

private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    void init()
    {
        m_fx.setUp();
        // Time moves only when a test advances this clock, so listened time does not depend on how
        // fast the test runs.
        m_fx.fakes.clock->monotonic = 1000;
        m_cacheDir = std::make_unique<QTemporaryDir>();
        // A new cache directory for each test keeps audio stored by one from being found by the
        // next.
        trackAudioCache().setDirectory(m_cacheDir->path());
        m_fx.signIn();
        // Listening reports are accepted here, and the server's record of them is what the tests
        // count.
        server().on("POST", kListenPath, Reply::data("null"));
        m_exits = 0;
    }

    void cleanup()
    {
        // The order matters: the controller goes first so that it starts nothing new, then its
        // last reports and detached tasks run out while the server and the fakes they use still
        // exist, and the cache directory goes last.
        m_reader.reset();
        QTRY_VERIFY(listeningReports().settled().isFinished());
        QTRY_COMPARE(runningDetachedTasks(), 0);
        m_fx.tearDown();
        m_cacheDir.reset();
    }

    void opensTheInitialChapter_data()
    {
        QTest::addColumn<bool>("chapterItem");
        QTest::addColumn<QList<qint64>>("listed");
        QTest::addColumn<QVariant>("remembered");
        QTest::addColumn<qint64>("opened");
        QTest::addColumn<QString>("error");

        const QList<qint64> both{402, 403};
        QTest::newRow("nothing remembered") << false << both << QVariant() << qint64(402) << QString();
        QTest::newRow("remembered and listed")
            << false << both << QVariant(qint64(403)) << qint64(403) << QString();
        // A remembered chapter that the book no longer lists falls back to the first one.
        QTest::newRow("remembered but no longer listed")
            << false << both << QVariant(qint64(999)) << qint64(402) << QString();
        // The stored id has to be a number: the text "403" is ignored and the first chapter opens.
        QTest::newRow("remembered as text") << false << both << QVariant("403") << qint64(402) << QString();
        QTest::newRow("no chapters") << false << QList<qint64>{} << QVariant() << qint64(-1)
                                     << QStringLiteral("这本书还没有可阅读的章节");
        // Chapter 402 is remembered, yet the item that was passed in is chapter 403, and that one
        // wins.
        QTest::newRow("a chapter item opens itself")
            << true << both << QVariant(qint64(402)) << qint64(403) << QString();
    }

    void opensTheInitialChapter()
    {
        QFETCH(bool, chapterItem);
        QFETCH(QList<qint64>, listed);
        QFETCH(QVariant, remembered);
        QFETCH(qint64, opened);
        QFETCH(QString, error);

        // An unset value means that nothing was stored, so the key is left out of the preferences.
        if (remembered.isValid())
            m_fx.fakes.preferences->values.insert("ebook_last_chapter_401", remembered);
        serve(bookJson(listed));
        serve(chapterJson(402, media("402.mp3")));
        serve(chapterJson(403, media("403.mp3")));
        EbookReaderController &reader =
            open(chapterItem ? chapterJson(403, media("403.mp3")) : bookJson(listed));
        QTRY_VERIFY(!reader.loading());

        if (!error.isEmpty()) {
            QCOMPARE(reader.error(), std::optional(error));
            QVERIFY(!reader.chapterItem());
            // With no chapter to open, none is asked for and the player is given nothing.
            QCOMPARE(itemRequests(402).size() + itemRequests(403).size(), 0);
            QVERIFY(player().source().isEmpty());
            return;
        }
        QCOMPARE(reader.error(), std::nullopt);
        QCOMPARE(json::integer(*reader.chapterItem(), QLatin1String("id")), opened);
        // A chapter item is not asked for again; its book is, for the titles.
        QCOMPARE(itemRequests(opened).size(), chapterItem ? 0 : 1);
        QCOMPARE(itemRequests(kBook).size(), chapterItem ? 1 : 0);
        QCOMPARE(reader.bookTitle(), QStringLiteral("河边的朋友"));
        // The opened chapter is stored after the opening has been reported, so the test waits for
        // it. In the row that remembers 999, this replaces the stale id with 402.
        QTRY_COMPARE(m_fx.fakes.preferences->values.value("ebook_last_chapter_401").toLongLong(), opened);
        // The player need not be given the web address itself, so its source is first traced back
        // to the address it came from.
        QTRY_COMPARE(GrowingFile::originOf(player().source()),
                     QUrl(media(QStringLiteral("%1.mp3").arg(opened))));
        // The first chapter waits for the reader to press play.
        QVERIFY(!player().calls.contains("play"));
        QCOMPARE(reader.paragraphs().size(), 2);
        QCOMPARE(reader.durationMs(), 9000);
    }

    void bookMetadataFailureKeepsTheDefaultTitle()
    {
        // The chapter is passed in whole and only the request for its book fails. That costs the
        // title alone and is not reported as an error.
        server().on("GET", itemPath(kBook), Reply::error(500, "坏了"));
        EbookReaderController &reader = open(chapterJson(402, QString()));
        QTRY_VERIFY(!reader.loading());
        QCOMPARE(reader.bookTitle(), QStringLiteral("电子书"));
        QCOMPARE(reader.error(), std::nullopt);
        // Without an address the text is shown and nothing is prepared.
        QVERIFY(player().source().isEmpty());
        QCOMPARE(reader.chapterCues().size(), 4);
    }

    void refusesAudioThatIsNotOnTheWeb()
    {
        // The address decides: one that is not on the web ends in an error and does not reach the
        // player, while a chapter with no address at all is shown without one.
        serve(chapterJson(402, QStringLiteral("file:///etc/passwd")));
        EbookReaderController &reader = open(bookJson({402}));
        QTRY_VERIFY(!reader.loading());
        QVERIFY(reader.error().has_value());
        QVERIFY(player().source().isEmpty());
    }

    void failedChapterShowsTheServerMessage()
    {
        server().on("GET", itemPath(402), Reply::error(404, "章节不存在"));
        EbookReaderController &reader = open(bookJson({402}));
        QTRY_VERIFY(!reader.loading());
        // The message of the server's answer is shown as it is.
        QCOMPARE(reader.error(), std::optional(QStringLiteral("章节不存在")));
    }

    void groupsConsecutiveCuesIntoParagraphs_data()
    {
        QTest::addColumn<QList<int>>("numbers"); // -1: no paragraph number
        QTest::addColumn<QList<int>>("sizes");
        // Only neighbours are joined, so the last cue starts a paragraph of its own although
        // number 1 was used before: sizes 2, 1, 1.
        QTest::newRow("recurring number") << QList<int>{1, 1, 2, 1} << QList<int>{2, 1, 1};
        QTest::newRow("one paragraph") << QList<int>{3, 3, 3} << QList<int>{3};
        // Cues without a number are not joined to each other, even though they are alike in having
        // none.
        QTest::newRow("no numbers: one per cue") << QList<int>{-1, -1, -1} << QList<int>{1, 1, 1};
        QTest::newRow("empty") << QList<int>{} << QList<int>{};
    }

    void groupsConsecutiveCuesIntoParagraphs()
    {
        QFETCH(QList<int>, numbers);
        QFETCH(QList<int>, sizes);
        QList<QJsonObject> cues;
        for (qsizetype i = 0; i < numbers.size(); ++i) {
            QJsonObject c{{"index", int(i)}};
            if (numbers.at(i) >= 0)
                c.insert("paragraph", numbers.at(i));
            cues.append(c);
        }
        const QList<EbookParagraph> paragraphs = ebookParagraphs(cues);
        QList<int> got;
        int next = 0;
        for (const EbookParagraph &p : paragraphs) {
            // Each paragraph must begin where the one before ended, so that no cue is lost or
            // counted twice. Sizes 2, 1, 1 need first cues 0, 2, 3.
            QCOMPARE(p.firstCue, next);
            next += p.cueCount;
            got.append(p.cueCount);
        }
        QCOMPARE(got, sizes);
    }

    void recurringParagraphNumberIsItsOwnParagraph()
    {
        // The served chapters have no cues, so the three paragraphs below can come only from the
        // chapter handed to openChapter().
        EbookReaderController &reader = openBook(0);
        QJsonObject chapter = chapterJson(403, QString(), 0);
        QJsonArray cues{cue(0, 1), cue(1, 1), cue(2, 2), cue(3, 1)};
        // JSON values are copies, so the track is taken out, changed and put back into the
        // chapter.
        QJsonObject track = chapter["media_tracks"].toArray().first().toObject();
        track["subtitles"] = QJsonArray{QJsonObject{{"cues", cues}}};
        chapter["media_tracks"] = QJsonArray{track};
        testenv::waitTask(reader.openChapter(403, false, chapter));
        QCOMPARE(reader.paragraphs().size(), 3);
        QCOMPARE(reader.paragraphOfCue(3), 2);
        QCOMPARE(reader.paragraphOfCue(0), 0);
        // The narration of the last cue reveals the third paragraph, not the first.
        QSignalSpy reveal(&reader, &EbookReaderController::revealRequested);
        player().play();
        // Cue 3 runs from 3000 to 3800, so 3100 lies inside it. The signal carries the cue, which
        // is then turned into its paragraph, index 2.
        player().emitPosition(3100);
        QCOMPARE(reveal.size(), 1);
        QCOMPARE(reader.paragraphOfCue(reveal.first().first().toInt()), 2);
    }

    void completionGoesOn_data()
    {
        QTest::addColumn<bool>("loop");
        QTest::addColumn<qint64>("chapter");
        QTest::addColumn<qint64>("expected");
        QTest::addColumn<bool>("seeksBack");
        QTest::newRow("next chapter opens and plays") << false << qint64(402) << qint64(403) << false;
        QTest::newRow("last chapter stays") << false << qint64(403) << qint64(403) << false;
        QTest::newRow("loop replays the sentence") << true << qint64(402) << qint64(402) << true;
    }

    void completionGoesOn()
    {
        QFETCH(bool, loop);
        QFETCH(qint64, chapter);
        QFETCH(qint64, expected);
        QFETCH(bool, seeksBack);

        EbookReaderController &reader = openBook();
        if (chapter != 402) {
            testenv::waitTask(reader.openChapter(chapter));
        }
        if (loop)
            reader.toggleSentenceLoop();
        player().play();
        player().emitPosition(2300); // cue 2
        QCOMPARE(reader.cursorValue().cue, 2);
        // From here the record holds only what the end of the audio sets off.
        player().calls.clear();
        // The requests so far are kept so that the last line can show that only the opening of the
        // next chapter adds one.
        const int asked = itemRequests(402).size() + itemRequests(403).size();
        player().finish();

        if (seeksBack) {
            // The ended player is given the sentence's place, then runs again from there.
            QTRY_VERIFY(reader.playing());
            QCOMPARE(player().calls, (QStringList{"seek", "play"}));
            QCOMPARE(player().position(), 2000);
            // The seek's own report places the sentence's first word.
            QCOMPARE(reader.cursorValue(), (EbookCursor{2, 0}));
        } else if (expected != chapter) {
            QTRY_VERIFY(reader.playing());
            QCOMPARE(json::integer(*reader.chapterItem(), QLatin1String("id")), expected);
            QCOMPARE(GrowingFile::originOf(player().source()), QUrl(media("403.mp3")));
            // The new chapter plays but has reported no position yet, so the cursor is on no cue.
            QCOMPARE(reader.cursorValue(), EbookCursor{});
        } else {
            // A turn of the event loop gives a wrongly queued restart the chance to show before
            // the test claims that nothing happened.
            QTest::qWait(0);
            QVERIFY(!reader.playing());
            QCOMPARE(json::integer(*reader.chapterItem(), QLatin1String("id")), expected);
            QVERIFY(!player().calls.contains("play"));
        }
        // Repeating a sentence or staying at the last chapter must not load anything again.
        QCOMPARE(itemRequests(402).size() + itemRequests(403).size(), asked + (expected != chapter ? 1 : 0));
    }

    void newerOpeningWinsOverASlowerOne()
    {
        EbookReaderController &reader = openBook();
        Gate gate;
        // The reply for 402 is held back until the gate opens, which makes this opening the slow
        // one.
        server().on("GET", itemPath(402),
                    gate.holding(Reply::data(apitest::compact(chapterJson(402, media("402.mp3"))))));
        bool slowDone = false;
        // The coroutine reaches its captures through the lambda object, so the lambda has to live
        // until slowDone is set.
        auto slow = [&]() -> QCoro::Task<> {
            co_await reader.openChapter(402, true);
            slowDone = true;
        };
        runDetached(slow(), "slow opening");
        // Opening the book asked for 402 once, so a second request shows that the slow opening is
        // really waiting at the server before the newer one begins.
        QTRY_COMPARE(itemRequests(402).size(), 2);
        testenv::waitTask(reader.openChapter(403, true));
        QTRY_VERIFY(reader.playing());
        gate.open();
        // The held reply has now been handled; it must have changed neither the chapter and its
        // audio nor the playing, error and loading states.
        QTRY_VERIFY(slowDone);
        QCOMPARE(json::integer(*reader.chapterItem(), QLatin1String("id")), 403);
        QCOMPARE(GrowingFile::originOf(player().source()), QUrl(media("403.mp3")));
        QVERIFY(reader.playing());
        QCOMPARE(reader.error(), std::nullopt);
        QVERIFY(!reader.loading());
    }

    void stepsByASentence()
    {
        EbookReaderController &reader = openBook();
        // With no cue current, a step back goes to the first one and also starts the narration.
        testenv::waitTask(reader.stepCue(-1));
        QCOMPARE(reader.cursorValue().cue, 0);
        QCOMPARE(player().position(), 0);
        QVERIFY(reader.playing());
        testenv::waitTask(reader.stepCue(+1));
        QCOMPARE(reader.cursorValue().cue, 1);
        QCOMPARE(player().position(), 1000);
        // From cue 1 these three steps lead to 2, 3 and 3 again: a step past the last cue stays on
        // it.
        testenv::waitTask(reader.stepCue(+1));
        testenv::waitTask(reader.stepCue(+1));
        testenv::waitTask(reader.stepCue(+1));
        QCOMPARE(reader.cursorValue().cue, 3);
    }

    void stepFromNoCueGoesToTheFirst()
    {
        EbookReaderController &reader = openBook();
        // A step forward from no cue lands on the first as well and does not skip it.
        testenv::waitTask(reader.stepCue(+1));
        QCOMPARE(reader.cursorValue().cue, 0);
        QCOMPARE(player().position(), 0);
    }

    void speedCyclesBack()
    {
        EbookReaderController &reader = openBook();
        QList<double> seen;
        // Each press goes one speed down, and after the slowest, 0.5, comes the fastest, 2.0.
        // There are six speeds, so six presses end at 1.0, where the reader began, at index 3.
        for (int i = 0; i < 6; ++i) {
            reader.cycleRate();
            seen.append(player().rate());
        }
        QCOMPARE(seen, (QList<double>{0.75, 0.5, 2.0, 1.5, 1.25, 1.0}));
        QCOMPARE(reader.rateIndex(), 3);
    }

    void leavesOnce()
    {
        EbookReaderController &reader = openBook();
        testenv::waitTask(reader.exit());
        // The second call must find the leaving already done and not run the callback again.
        testenv::waitTask(reader.exit());
        QCOMPARE(m_exits, 1);
    }

    void leavingDuringALoadPlaysNothing()
    {
        EbookReaderController &reader = openBook();
        Gate gate;
        // Chapter 403 has not been asked for yet, so the first request for it is the one held back
        // here.
        server().on("GET", itemPath(403),
                    gate.holding(Reply::data(apitest::compact(chapterJson(403, media("403.mp3"))))));
        bool opened = false;
        auto opening = [&]() -> QCoro::Task<> {
            co_await reader.openChapter(403, true);
            opened = true;
        };
        runDetached(opening(), "opening");
        QTRY_COMPARE(itemRequests(403).size(), 1);
        // Leaving finishes while the chapter is still on its way and does not wait for it. The
        // reply that follows must not start the narration, although the opening was asked to play.
        testenv::waitTask(reader.exit());
        QCOMPARE(m_exits, 1);
        gate.open();
        QTRY_VERIFY(opened);
        // The record of calls has not been cleared since the book opened, so this covers the whole
        // life of the player.
        QVERIFY(!player().calls.contains("play"));
        QVERIFY(!reader.playing());
    }

    void reportsTheChapterAndItsFirstTrack()
    {
        EbookReaderController &reader = openBook();
        reader.togglePlay();
        // No time has passed on the clock, so this jump to 1500 counts as no listening. The next
        // report comes 4000 later and 4000 further on, which gives the delta below.
        player().emitPosition(1500);
        m_fx.fakes.clock->advance(4000);
        player().emitPosition(5500);
        testenv::waitTask(reader.flushListen());
        const QList<RecordedRequest> sent = server().requestsTo("POST", kListenPath);
        QCOMPARE(sent.size(), 1);
        const QJsonObject body = apitest::parsedBody(sent.first()).toObject();
        QCOMPARE(body, (QJsonObject{{"content_item_id", 402},
                                    {"media_track_id", 4021},
                                    {"delta_ms", 4000},
                                    {"position_ms", 5500},
                                    {"duration_ms", 9000}}));
        // Nothing listened since: nothing sent.
        player().pause();
        testenv::waitTask(reader.flushListen());
        QCOMPARE(server().requestsTo("POST", kListenPath).size(), 1);
    }

    // Listened time is what the player played, never more than the time that passed: a player
    // that says it plays while its position stands still adds nothing.
    void listenedTimeIsWhatPlayed_data()
    {
        QTest::addColumn<int>("speeds"); // presses on the speed button: 3 gives 2.0×
        QTest::addColumn<Reports>("reports");
        QTest::addColumn<qint64>("delta");
        // Position and clock move together, so each report counts in full: 1000 + 1000 + 500.
        QTest::newRow("plays along") << 0 << Reports{{1000, 1000}, {1000, 2000}, {500, 2500}} << qint64(2500);
        QTest::newRow("stalled while saying it plays") << 0 << Reports{{13000, 0}, {40000, 0}} << qint64(0);
        QTest::newRow("plays, then stalls") << 0 << Reports{{2000, 2000}, {30000, 2000}} << qint64(2000);
        // Listened time is clock time, not the length of text covered: at double speed 4000 of
        // audio takes 2000.
        QTest::newRow("at 2.0x") << 3 << Reports{{1000, 2000}, {1000, 4000}} << qint64(2000);
        // The position moves by 30000, but only the 100 that passed can have been listened to.
        QTest::newRow("a jump forward counts only the time passed")
            << 0 << Reports{{100, 30000}} << qint64(100);
        // The total is 250 more than the 1000 played and the 100 passed at the jump, so nearly all
        // of the 20000 of standing still is dropped and not credited to the jump.
        QTest::newRow("a stall leaves nothing for a later jump")
            << 0 << Reports{{1000, 1000}, {20000, 1000}, {100, 30000}} << qint64(1350);
    }

    void listenedTimeIsWhatPlayed()
    {
        QFETCH(int, speeds);
        QFETCH(Reports, reports);
        QFETCH(qint64, delta);
        EbookReaderController &reader = openBook();
        // The speed is set before playing starts, so all the reports fall under the same rate.
        for (int i = 0; i < speeds; ++i)
            reader.cycleRate();
        reader.togglePlay();
        for (const auto &[passed, position] : reports) {
            // The clock moves first, because each pair gives the time that passed before its
            // position was reported.
            m_fx.fakes.clock->advance(passed);
            player().emitPosition(position);
        }
        testenv::waitTask(reader.flushListen());
        const QList<RecordedRequest> sent = server().requestsTo("POST", kListenPath);
        // With nothing listened no request is sent, not even one with a delta of 0.
        if (delta == 0) {
            QCOMPARE(sent.size(), 0);
            return;
        }
        QCOMPARE(sent.size(), 1);
        QCOMPARE(json::integer(apitest::parsedBody(sent.first()).toObject(), QLatin1String("delta_ms")),
                 delta);
    }

    // A sentence tapped or located before the narration ever ran: the player is given the place,
    // then played, and first heard there; a second tap while it starts moves it on.
    void startsFromRestAtTheChosenSentence_data()
    {
        QTest::addColumn<QList<int>>("taps");
        QTest::addColumn<bool>("located");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("a tap") << QList<int>{2} << false << QStringList{"seek", "play"};
        // The second tap adds a seek but no second play, since the player is already on its way to
        // playing.
        QTest::newRow("two taps while it starts")
            << QList<int>{2, 3} << false << QStringList{"seek", "play", "seek"};
        QTest::newRow("located, then play") << QList<int>{2} << true << QStringList{"seek", "play"};
    }

    void startsFromRestAtTheChosenSentence()
    {
        QFETCH(QList<int>, taps);
        QFETCH(bool, located);
        QFETCH(QStringList, calls);
        EbookReaderController &reader = openBook();
        player().calls.clear();
        // The taps are started one after the other without a turn of the event loop between them,
        // so the second arrives while the first is still starting the player.
        for (int cue : taps)
            runDetached(reader.seekToCue(cue, !located), "tap");
        // The cursor and position show the last tap at once, before the player has caught up.
        QCOMPARE(reader.cursorValue().cue, taps.last());
        QCOMPARE(reader.positionMs(), 1000 * taps.last());
        if (located) {
            // Located only: the place waits for the press on play.
            QVERIFY(player().calls.isEmpty());
            reader.togglePlay();
        }
        QTRY_COMPARE(player().calls, calls);
        QCOMPARE(player().position(), 1000 * taps.last());
        QVERIFY(reader.playing());
        QTRY_COMPARE(runningDetachedTasks(), 0);
        // Words start at 0, 200 and 400 within a cue, so 300 into it the second word, index 1, is
        // current.
        player().emitPosition(1000 * taps.last() + 300);
        QCOMPARE(reader.cursorValue(), (EbookCursor{taps.last(), 1}));
    }

    // A chapter shows before its audio has been looked up in the cache: a press on play or a
    // sentence tapped then is kept for the chapter's audio, and nothing of the chapter before is
    // played in the meantime.
    void pressedAsTheChapterShowsPlaysIt_data()
    {
        QTest::addColumn<int>("tapped"); // -1: the play button
        QTest::newRow("play") << -1;
        QTest::newRow("a sentence") << 2;
    }
    void pressedAsTheChapterShowsPlaysIt()
    {
        QFETCH(int, tapped);
        EbookReaderController &reader = openBook();
        // An empty source is the expected result, so this marker tells a slot that has not run yet
        // from one that saw an empty source.
        QUrl sourceWhenPressed(QStringLiteral("unset:"));
        // The press happens inside the signal, at the moment the chapter is shown and before the
        // opening has gone on to its audio.
        auto pressed = connect(&reader, &EbookReaderController::chapterShown, &reader, [&] {
            sourceWhenPressed = player().source();
            if (tapped < 0)
                reader.togglePlay();
            else
                runDetached(reader.seekToCue(tapped, true), "tap");
        });
        runDetached(reader.openChapter(403), "open");
        QTRY_VERIFY(sourceWhenPressed != QUrl(QStringLiteral("unset:")));
        // The slot refers to local variables, while the controller lives on until the cleanup, so
        // the connection is cut before this function ends.
        disconnect(pressed);
        QVERIFY(sourceWhenPressed.isEmpty());
        QTRY_VERIFY(reader.playing());
        QCOMPARE(GrowingFile::originOf(player().source()), QUrl(media("403.mp3")));
        // The play button starts at the beginning, the tapped cue 2 at its own start, 2000.
        QCOMPARE(player().position(), tapped < 0 ? 0 : 1000 * tapped);
        QTRY_COMPARE(runningDetachedTasks(), 0);
    }

    void cursorAtAPosition_data()
    {
        QTest::addColumn<QList<qint64>>("starts"); // -1: no start_ms
        QTest::addColumn<QList<QList<qint64>>>("words");
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<int>("cue");
        QTest::addColumn<int>("word");

        const QList<qint64> three{0, 1000, 2500};
        QTest::newRow("no cues") << QList<qint64>{} << QList<QList<qint64>>{} << qint64(500) << -1 << -1;
        QTest::newRow("before the first cue")
            << QList<qint64>{300, 1000} << QList<QList<qint64>>{} << qint64(299) << -1 << -1;
        // A start belongs to its own cue: 999 is still cue 0 and 1000 is already cue 1. The cues
        // here have no end, so each one lasts until the next begins.
        QTest::newRow("999") << three << QList<QList<qint64>>{} << qint64(999) << 0 << -1;
        QTest::newRow("1000") << three << QList<QList<qint64>>{} << qint64(1000) << 1 << -1;
        QTest::newRow("2499") << three << QList<QList<qint64>>{} << qint64(2499) << 1 << -1;
        QTest::newRow("after the last cue keeps it")
            << three << QList<QList<qint64>>{} << qint64(99999) << 2 << -1;
        const QList<QList<qint64>> words{{0, 400, 900}};
        QTest::newRow("word 399") << QList<qint64>{0} << words << qint64(399) << 0 << 0;
        QTest::newRow("word 400") << QList<qint64>{0} << words << qint64(400) << 0 << 1;
        QTest::newRow("word tail") << QList<qint64>{0} << words << qint64(5000) << 0 << 2;
        // The cue has begun at 0 but its first word starts at 200, so at 100 there is a cue and no
        // word.
        QTest::newRow("first word after the position")
            << QList<qint64>{0} << QList<QList<qint64>>{{200, 400}} << qint64(100) << 0 << -1;
        // The first cue and its first word both count as starting at 0, so position 10 is inside
        // both.
        QTest::newRow("missing starts count as 0")
            << QList<qint64>{-1, 1000} << QList<QList<qint64>>{{-1, 500}} << qint64(10) << 0 << 0;
    }

    void cursorAtAPosition()
    {
        QFETCH(QList<qint64>, starts);
        QFETCH(QList<QList<qint64>>, words);
        QFETCH(qint64, ms);
        QFETCH(int, cue);
        QFETCH(int, word);
        // The words of a cue play no part in finding the cue; they only choose the word once the
        // cue is known.
        QCOMPARE(ebookCursorAt(cueList(starts, words), ms), (EbookCursor{cue, word}));
    }

    void sentenceLoopSeeksOnceWhileItsSeekIsPending()
    {
        EbookReaderController &reader = openBook();
        reader.toggleSentenceLoop();
        player().play();
        player().emitPosition(1100);
        QCOMPARE(reader.cursorValue().cue, 1);
        player().calls.clear();
        // Several reports past the end before the event loop turns.
        player().emitPosition(1800);
        player().emitPosition(1850);
        player().emitPosition(1900);
        QCOMPARE(player().calls.count("seek"), 1);
        QCOMPARE(reader.cursorValue().cue, 1);
        // The seek leads back to the start of the cue with no word current yet, and finishing it
        // does not ask for another one.
        QTRY_COMPARE(reader.cursorValue(), (EbookCursor{1, -1}));
        QCOMPARE(reader.positionMs(), 1000);
        QCOMPARE(player().calls.count("seek"), 1);
        // Paused: the loop rests and positions move the cursor.
        player().pause();
        // 2100 lies past the end of the looped cue; while playing it would have led back to cue 1.
        player().emitPosition(2100);
        QCOMPARE(reader.cursorValue().cue, 2);
    }

    void zeroPositionBeforeNarrationChangesNothing()
    {
        EbookReaderController &reader = openBook();
        QSignalSpy moved(&reader.cursor(), &EbookCursorNotifier::changed);
        // Cue 0 starts at 0, so taking this report as narration would light it before anyone
        // pressed play.
        player().emitPosition(0);
        QCOMPARE(moved.size(), 0);
        QCOMPARE(reader.positionMs(), 0);
    }

    void notifierTellsOnlyChanges()
    {
        EbookCursorNotifier notifier;
        QSignalSpy changed(&notifier, &EbookCursorNotifier::changed);
        notifier.set({2, 1});
        // Setting the same value again is silent.
        notifier.set({2, 1});
        QCOMPARE(changed.size(), 1);
        notifier.set({2, 2});
        QCOMPARE(changed.size(), 2);
        // The signal carries the value from before the change, so a listener can undo the old
        // place and read the new one from the notifier.
        QCOMPARE(changed.last().at(0).value<EbookCursor>(), (EbookCursor{2, 1}));
    }

    void positionsMoveTheCursorAndReveal()
    {
        EbookReaderController &reader = openBook();
        QSignalSpy reveal(&reader, &EbookReaderController::revealRequested);
        QSignalSpy moved(&reader.cursor(), &EbookCursorNotifier::changed);
        player().play();
        player().emitPosition(1000);
        // 1010 is still word 0 of cue 1, so it changes nothing. 1250 reaches word 1 and moves the
        // cursor, but a reveal is asked for only when the cue changes.
        player().emitPosition(1010);
        player().emitPosition(1250);
        QCOMPARE(moved.size(), 2);
        QCOMPARE(reader.cursorValue(), (EbookCursor{1, 1}));
        QCOMPARE(reveal.size(), 1);
        reader.setFollowing(false);
        // The cursor goes on to cue 2 without a reveal while following is off.
        player().emitPosition(2100);
        QCOMPARE(reveal.size(), 1);
        // Following again asks at once for the cue being narrated and does not wait for the next
        // one.
        reader.followNarration();
        QCOMPARE(reveal.size(), 2);
        QCOMPARE(reveal.last().first().toInt(), 2);
    }

    void revealTarget_data()
    {
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("scroll");
        QTest::addColumn<int>("target"); // -1: stays
        // The paragraph ends at 700 in a view 800 high, so it is in sight and nothing scrolls.
        QTest::newRow("first lines in view") << 300 << 400 << 0 << -1;
        // The top is 8 below the edge of the view, which is enough to stay; in the next row it is
        // 4 below and the view moves.
        QTest::newRow("just below the top margin") << 108 << 40 << 100 << -1;
        // A paragraph that has to be revealed is placed 200 below the top of the view. Here that
        // would be 104 - 200 = -96, which the comparison below expects to be held at 0.
        QTest::newRow("under the top edge") << 104 << 40 << 100 << 104 - 200;
        QTest::newRow("below the view") << 1500 << 40 << 0 << 1300;
        // 5000 - 200 = 4800 is beyond the furthest scroll position, so 4000 is the answer.
        QTest::newRow("clamped to the end") << 5000 << 40 << 0 << 4000;
    }

    void revealTarget()
    {
        QFETCH(int, top);
        QFETCH(int, height);
        QFETCH(int, scroll);
        QFETCH(int, target);
        const std::optional<int> got = ebook::revealScrollTarget(top, height, 800, scroll, 4000);
        QCOMPARE(got.value_or(-1), std::max(target, target == -1 ? -1 : 0));
    }

    void eachSetterWritesItsOneKey_data()
    {
        QTest::addColumn<int>("setter");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("layout") << 0 << "ebook_layout" << QVariant("split");
        QTest::newRow("theme") << 1 << "ebook_theme" << QVariant("night");
        // No step is stored at first, and one step up writes 4, so the default counts as step 3.
        QTest::newRow("font") << 2 << "ebook_font_step" << QVariant(qint64(4));
        QTest::newRow("blur") << 3 << "ebook_blur_chinese" << QVariant(true);
    }

    void eachSetterWritesItsOneKey()
    {
        QFETCH(int, setter);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        // Only this key is set and no ebook_theme, and it alone makes the theme night.
        m_fx.fakes.preferences->values.insert("ebook_desktop_night", true);
        EbookReaderController &reader = openBook();
        // The settings are read after the start, so the test waits for them before it copies the
        // preferences and begins to listen.
        QTRY_COMPARE(reader.settings().theme, ebook::Theme::Night);
        QMap<QString, QVariant> before = m_fx.fakes.preferences->values;
        QSignalSpy changed(&reader, &EbookReaderController::settingsChanged);
        switch (setter) {
        case 0:
            reader.setLayout(ebook::Layout::Split);
            break;
        case 1:
            reader.setTheme(ebook::Theme::Night);
            break;
        case 2:
            reader.stepFont(+1);
            break;
        default:
            reader.setBlurChinese(true);
        }
        QTRY_COMPARE(m_fx.fakes.preferences->values.value(key), value);
        before.insert(key, value);
        // The whole map is compared, so a setter that wrote a second key or removed one would fail
        // here.
        QCOMPARE(m_fx.fakes.preferences->values, before);
        // The theme is night already, so choosing night again stores its key but announces no
        // change.
        QCOMPARE(changed.size(), setter == 1 ? 0 : 1);
    }

    void fontStepsStayInRange()
    {
        // The stored step is beyond the last one. It is kept as read, while the size comes from an
        // index held at 5, which gives 28.
        m_fx.fakes.preferences->values.insert("ebook_font_step", qint64(9));
        EbookReaderController &reader = openBook();
        QTRY_COMPARE(reader.settings().fontStep, std::optional<qint64>(9));
        QCOMPARE(reader.settings().fontSize(), 28);
        reader.stepFont(+1);
        QCOMPARE(reader.settings().fontIndex(), 5);
        // The step down starts from the held index and not from the stored 9: it goes from 5 to 4,
        // so one press already makes the text smaller.
        reader.stepFont(-1);
        QCOMPARE(reader.settings().fontSize(), 25);
    }
};

QTEST_GUILESS_MAIN(TestEbookReaderLogic)
#include "test_ebook_reader_logic.moc"
