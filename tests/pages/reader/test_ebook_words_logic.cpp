/*
 * Runs EbookWords, the word card and book word list of the reader, on a real EbookReaderController
 * with a loopback server and a fake audio player. Tests that need a chapter call open(), script
 * the server's replies, drive the words object, and then check the requests made, the marks in the
 * controller's cues and the messages emitted. open() empties the request log, so counts cover only
 * what the test itself caused. Work runs in detached tasks, so cleanup() lets them finish before
 * the fixture goes down.
 */
#include "pages/reader/ebook_words_logic.h"

#include "pages/reader/ebook_reader_logic.h"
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

// The chapter's parent book. init() serves it under a path with 401 written out, so the two must
// change together.
const qint64 kBook = 401;
const QString kList = QStringLiteral("/api/v1/study/wordbooks");
const QString kLookupRun = QStringLiteral("/api/v1/content/dictionary/run");

QJsonObject word(qint64 id, const QString &text, const QString &normalized, qint64 start)
{
    QJsonObject w{{"id", id}, {"text", text}, {"normalized_word", normalized}, {"start_ms", start}};
    // An empty dictionary form is what makes a word punctuation here, as with the comma of the
    // first cue.
    if (normalized.isEmpty())
        w.insert("is_punctuation", true);
    return w;
}

// "Run, Mole!" / "Mole was running." / "The river."
QJsonObject chapterJson()
{
    // "run" occurs twice, as "Run" at cue 0, word 0 and as "running" at cue 1, word 2, with
    // different ids. That lets the tests tell marking by dictionary form from marking by id or by
    // text. Punctuation takes an index too, so "Mole" in the first cue is word 2.
    const QJsonArray cues{
        QJsonObject{{"index", 0},
                    {"paragraph", 1},
                    {"start_ms", 0},
                    {"end_ms", 900},
                    {"source_text", "Run, Mole!"},
                    {"translated_text", "快跑，鼹鼠！"},
                    {"words", QJsonArray{word(11, "Run", "run", 0), word(0, ",", "", 100),
                                         word(12, "Mole", "mole", 200)}}},
        QJsonObject{{"index", 1},
                    {"paragraph", 1},
                    {"start_ms", 1000},
                    {"end_ms", 1900},
                    {"source_text", "Mole was running."},
                    {"translated_text", "鼹鼠在跑。"},
                    {"words", QJsonArray{word(13, "Mole", "mole", 1000), word(14, "was", "be", 1200),
                                         word(15, "running", "run", 1400)}}},
        QJsonObject{{"index", 2},
                    {"paragraph", 2},
                    {"start_ms", 2000},
                    {"end_ms", 2900},
                    {"source_text", "The river."},
                    {"translated_text", "河。"},
                    {"words", QJsonArray{word(16, "The", "the", 2000), word(17, "river", "river", 2200)}}}};
    // The dictionary holds only "mole": opening it needs no request, while "run" and "river" have
    // to be looked up. The track gets its audio address in open(), once the server's address is
    // known.
    return QJsonObject{
        {"id", 402},
        {"parent_item_id", kBook},
        {"reader_mode", "ebook"},
        {"title", "The River Bank"},
        {"dictionary",
         QJsonObject{{"mole", QJsonObject{{"word", "mole"}, {"translations", QJsonArray{"鼹鼠"}}}}}},
        {"media_tracks",
         QJsonArray{QJsonObject{
             {"id", 4021}, {"duration_ms", 3000}, {"subtitles", QJsonArray{QJsonObject{{"cues", cues}}}}}}}};
}

// Wraps a value in the "data" envelope that the scripted API replies use.
QByteArray dataOf(const QJsonValue &value)
{
    return QJsonDocument(QJsonObject{{"data", value}}).toJson(QJsonDocument::Compact);
}

// Gives "METHOD path" for each logged request under the prefix, so that a whole sequence can be
// compared at once.
QStringList calls(const LoopbackServer &server, const QString &prefix)
{
    QStringList out;
    for (const RecordedRequest &request : server.requests())
        if (request.path.startsWith(prefix))
            out.append(request.method + QLatin1Char(' ') + request.path);
    return out;
}

} // namespace

class TestEbookWordsLogic : public QObject
{
    Q_OBJECT

    apitest::Fixture m_fx;
    std::unique_ptr<QTemporaryDir> m_cacheDir;
    std::unique_ptr<EbookReaderController> m_reader;
    // Built on *m_reader and so must go first; the declaration order gives the same order on
    // destruction.
    std::unique_ptr<EbookWords> m_words;

    LoopbackServer &server() { return *m_fx.server; }
    // The newest player made by the fake factory. One must exist already, as last() may not be
    // called on an empty list.
    FakeAudioPlayer &player() { return *m_fx.fakes.audio->players.last(); }

    // Opens the chapter and returns once it has loaded and the parent book is in. Call it once per
    // test: m_reader is replaced before m_words, and words left from an earlier call would lose
    // the controller they were built on.
    EbookWords &open()
    {
        EbookReaderOptions options;
        // An hour between listening reports keeps timed ones out of the requests that tests count.
        options.listenInterval = std::chrono::hours(1);
        options.positionPoll = std::chrono::milliseconds(0);
        QJsonObject chapter = chapterJson();
        // Qt's JSON values are copies, so the changed track has to be put back into the chapter.
        QJsonObject track = chapter["media_tracks"].toArray().first().toObject();
        track.insert("media", QJsonObject{{"url", server().baseUrl() + "/media/402.mp3"}});
        chapter["media_tracks"] = QJsonArray{track};
        m_reader = std::make_unique<EbookReaderController>(
            chapter, [] {}, options);
        m_words = std::make_unique<EbookWords>(*m_reader);
        m_reader->start();
        // QTRY_VERIFY leaves its function with a bare return on failure, which does not fit one
        // returning a reference; the lambda gives it a void function. A failure is recorded, but
        // open() itself carries on.
        [&] { QTRY_VERIFY(!m_reader->loading() && !player().source().isEmpty()); }();
        // Waits for the parent book as well, so its request lands before the log is emptied rather
        // than in a test's count.
        [&] { QTRY_VERIFY(m_reader->bookReady().isFinished()); }();
        server().clearRequests();
        return *m_words;
    }

    // Scripts a save and a removal that succeed from end to end. With no existing wordbook the
    // list is empty and the POST hands out id 9, which the later paths use. Tests that want a step
    // to fail script that path again afterwards.
    void scriptSaving(const QJsonArray &existing = {})
    {
        server().on("GET", kList, Reply::json(dataOf(existing)));
        server().on("POST", kList, Reply::json(dataOf(QJsonObject{{"id", 9}})));
        // 11 and 15 are the ids of "Run" and "running", the two occurrences a test may save or
        // remove.
        for (int id : {11, 15})
            for (const char *method : {"PUT", "DELETE"})
                server().on(method, QStringLiteral("/api/v1/content/words/%1/favorite").arg(id),
                            Reply::data("{}"));
        server().on("PUT", "/api/v1/study/wordbooks/9/words/run", Reply::data("{}"));
        server().on("DELETE", "/api/v1/study/wordbooks/9/words/run", Reply::data("{}"));
        server().on("GET", "/api/v1/study/wordbooks/9",
                    Reply::json(dataOf(QJsonObject{
                        {"id", 9}, {"words", QJsonArray{QJsonObject{{"normalized_word", "run"}}}}})));
    }

    // Reads the mark from the controller's cues, which is where the text gets it, and not from the
    // words object. Both indexes count from zero.
    bool marked(int cue, int w) const
    {
        return json::flag(json::arr(m_reader->chapterCues().at(cue), QLatin1String("words")).at(w).toObject(),
                          QLatin1String("is_favorite"));
    }

private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    void init()
    {
        m_fx.setUp();
        // A new cache directory for each test, so audio stored by one cannot change how the next
        // one loads.
        m_cacheDir = std::make_unique<QTemporaryDir>();
        trackAudioCache().setDirectory(m_cacheDir->path());
        m_fx.signIn();
        // The translated title given here is the one the new wordbook is named after in
        // firstSaveMarksEveryOccurrence.
        server().on("GET", "/api/v1/content/items/401",
                    Reply::json(dataOf(QJsonObject{
                        {"id", kBook}, {"title", "The River Friends"}, {"translated_title", "河边的朋友"}})));
    }

    void cleanup()
    {
        // The words go before the controller they refer to.
        m_words.reset();
        m_reader.reset();
        // Reports and detached tasks may still be talking to the server, so both must come to rest
        // before tearDown(); the cache directory goes last.
        QTRY_VERIFY(listeningReports().settled().isFinished());
        QTRY_COMPARE(runningDetachedTasks(), 0);
        m_fx.tearDown();
        m_cacheDir.reset();
    }

    void punctuationOpensNothing()
    {
        EbookWords &words = open();
        // Word 1 is the comma. The next call names cue 5 of a chapter with three, and both must be
        // refused without a lookup.
        QVERIFY(!words.openWord(0, 1, QPoint(1, 1)));
        QVERIFY(!words.openWord(5, 0, std::nullopt));
        QVERIFY(!words.cardOpen());
        QCOMPARE(server().requestCount(), 0);
    }

    void knownWordShowsAtOnce()
    {
        EbookWords &words = open();
        QVERIFY(words.openWord(0, 2, std::nullopt));
        QVERIFY(!words.entryLoading());
        // The meaning comes from the chapter's own dictionary, so it is there without waiting and
        // no request is made.
        QCOMPARE(ebook::meaningText(*words.selectedEntry(), words.entryLoading()), "鼹鼠");
        QCOMPARE(server().requestCount(), 0);
    }

    // A late answer for a closed card is kept in the dictionary but not shown on the next card;
    // the second card shows its own.
    void lateAnswerStaysOffTheNextCard()
    {
        EbookWords &words = open();
        // The gate holds back the answer for "run" until open() is called on it, while "river" is
        // answered straight away.
        Gate gate;
        server().on("GET", kLookupRun,
                    gate.holding(Reply::json(dataOf(
                        QJsonObject{{"id", 5}, {"word", "run"}, {"translations", QJsonArray{"跑"}}}))));
        server().on("GET", "/api/v1/content/dictionary/river",
                    Reply::json(dataOf(QJsonObject{{"word", "river"}, {"translations", QJsonArray{"河"}}})));
        QVERIFY(words.openWord(0, 0, std::nullopt));
        QVERIFY(words.entryLoading());
        QCOMPARE(ebook::meaningText({}, words.entryLoading()), "正在查询…");
        // The first lookup must have reached the server before its card closes; otherwise there
        // might be no late answer to test.
        QTRY_COMPARE(server().requestsTo("GET", kLookupRun).size(), 1);
        words.closeWord();
        QVERIFY(words.openWord(2, 1, std::nullopt));
        QTRY_VERIFY(!words.entryLoading());
        QCOMPARE(json::str(*words.selectedEntry(), QLatin1String("word")), "river");
        gate.open();
        // Once "run" is in the dictionary, the late answer has been handled. Only then does
        // checking the card again prove that it was left alone.
        QTRY_VERIFY(m_reader->chapterDictionary().contains("run"));
        QCOMPARE(json::str(*words.selectedEntry(), QLatin1String("word")), "river");
        // The late answer also reaches the word in the cue, which now carries the entry's id, 5.
        QCOMPARE(
            json::integer(json::arr(m_reader->chapterCues().at(0), QLatin1String("words")).at(0).toObject(),
                          QLatin1String("dictionary_entry_id")),
            5);
    }

    void failedLookupShowsNoMeaning()
    {
        EbookWords &words = open();
        server().on("GET", kLookupRun, Reply::error(404, "没有"));
        QVERIFY(words.openWord(0, 0, std::nullopt));
        QTRY_VERIFY(!words.entryLoading());
        QVERIFY(!words.selectedEntry());
        // With no entry, the loading flag alone decides between this text and the "looking up" one
        // seen above.
        QCOMPARE(ebook::meaningText({}, false), "暂无中文释义");
        // The failure leaves no entry behind, so it cannot pass for a meaning later.
        QVERIFY(!m_reader->chapterDictionary().contains("run"));
    }

    void openingPausesTheNarration()
    {
        EbookWords &words = open();
        m_reader->togglePlay();
        QTRY_VERIFY(m_reader->playing());
        QVERIFY(words.openWord(0, 2, std::nullopt));
        QTRY_VERIFY(!m_reader->playing());
        // Opening a card pauses, but closing it does not start the narration again.
        words.closeWord();
        QVERIFY(!m_reader->playing());
    }

    // The card's left edge lies 40 before the tapped point, held between 16 and 1000 - 356 = 644:
    // 300 gives 260, 990 would give 950 and becomes 644, and 10 would give -30 and becomes 16.
    // Vertically it keeps 18 away from the point: 700 - 18 = 682 when above, 100 + 18 = 118 when
    // below.
    void placement_data()
    {
        QTest::addColumn<std::optional<QPoint>>("anchor");
        QTest::addColumn<int>("left");
        QTest::addColumn<bool>("above");
        QTest::addColumn<int>("y");
        // A reader of 1000 × 800.
        QTest::newRow("near the bottom: above") << std::optional(QPoint(300, 700)) << 260 << true << 682;
        QTest::newRow("near the top: below") << std::optional(QPoint(300, 100)) << 260 << false << 118;
        QTest::newRow("right edge") << std::optional(QPoint(990, 100)) << 1000 - 356 << false << 118;
        QTest::newRow("left edge") << std::optional(QPoint(10, 100)) << 16 << false << 118;
        // Without a position the card is placed as if the tap were half across and a third down:
        // 500 - 40 = 460 and 266 + 18 = 284, with integer division.
        QTest::newRow("no position") << std::optional<QPoint>() << 500 - 40 << false << 800 / 3 + 18;
    }
    void placement()
    {
        QFETCH(std::optional<QPoint>, anchor);
        QFETCH(int, left);
        QFETCH(bool, above);
        QFETCH(int, y);
        const ebook::CardPlacement p = ebook::wordCardPlacement(QSize(1000, 800), anchor);
        QCOMPARE(p.left, left);
        QCOMPARE(p.above, above);
        QCOMPARE(p.y, y);
    }

    void originalLine_data()
    {
        QTest::addColumn<QString>("head");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        // The line appears only when the text differs from the headword by more than case. An
        // equal or missing text gives an empty string, so there is nothing to show.
        QTest::newRow("other form") << "Run"
                                    << "running"
                                    << "原文 running";
        QTest::newRow("case only") << "Run"
                                   << "run"
                                   << "";
        QTest::newRow("no text") << "run"
                                 << ""
                                 << "";
    }
    void originalLine()
    {
        QFETCH(QString, head);
        QFETCH(QString, text);
        QFETCH(QString, line);
        QCOMPARE(ebook::originalLine(head, QJsonObject{{"text", text}}), line);
    }

    // The first save lists, creates the book's wordbook after the parent book, favourites and
    // writes the entry with the sentence; every occurrence is marked only then.
    void firstSaveMarksEveryOccurrence()
    {
        EbookWords &words = open();
        scriptSaving();
        // With the entry already in the dictionary, opening the card sends no lookup, which would
        // otherwise turn up in the exact list of requests below.
        m_reader->chapterDictionary().insert(
            "run", QJsonObject{{"word", "run"}, {"translations", QJsonArray{"跑"}}});
        // This opens "running", id 15. The favourite is therefore set on 15, while the wordbook
        // entry goes under the dictionary form "run".
        QVERIFY(words.openWord(1, 2, std::nullopt));
        QSignalSpy listed(&words, &EbookWords::bookWordsChanged);
        testenv::waitTask(words.toggleSelectedFavorite());
        // The book's list is reloaded afterwards; its request may reach the server at any time
        // after the save, so the requests are compared once it is in.
        QTRY_COMPARE(words.bookWords().size(), 1);
        // The order counts: the list shows that no wordbook exists, the POST creates one, and the
        // id from its reply is needed for the entry's path.
        QCOMPARE(calls(server(), "/api/v1/"),
                 (QStringList{"GET " + kList, "POST " + kList, "PUT /api/v1/content/words/15/favorite",
                              "PUT /api/v1/study/wordbooks/9/words/run", "GET /api/v1/study/wordbooks/9"}));
        QCOMPARE(apitest::parsedBody(server().requestsTo("POST", kList).first()).toObject(),
                 (QJsonObject{{"name", "河边的朋友 生词"},
                              {"source_type", "book"},
                              {"source_content_item_id", kBook}}));
        const QJsonObject snapshot =
            apitest::parsedBody(server().requestsTo("PUT", "/api/v1/study/wordbooks/9/words/run").first())
                .toObject()
                .value("snapshot")
                .toObject();
        // The example is the sentence of the occurrence that was opened, cue 1, not that of the
        // first "run" in the chapter.
        QCOMPARE(snapshot.value("example_en").toString(), "Mole was running.");
        QCOMPARE(snapshot.value("example_cn").toString(), "鼹鼠在跑。");
        QCOMPARE(snapshot.value("word").toString(), "run");
        // Word 0 of cue 0 was never opened; it is marked because it shares the dictionary form.
        // "Mole" beside it stays unmarked.
        QVERIFY(marked(0, 0) && marked(1, 2));
        QVERIFY(!marked(0, 2));
        // The word held by the open card is updated too, not just the ones in the cues.
        QVERIFY(json::flag(words.selectedWord(), QLatin1String("is_favorite")));
        QVERIFY(!words.favoriteBusy());
    }

    void failedSaveChangesNothing()
    {
        EbookWords &words = open();
        scriptSaving();
        // Must come after scriptSaving(), whose reply for this path it replaces. The steps before
        // it still succeed, so the test shows that marking waits for the last one.
        server().on("PUT", "/api/v1/study/wordbooks/9/words/run", Reply::error(500, "保存失败"));
        QVERIFY(words.openWord(0, 0, std::nullopt));
        QSignalSpy messages(&words, &EbookWords::message);
        testenv::waitTask(words.toggleSelectedFavorite());
        QCOMPARE(messages.size(), 1);
        // The server's own text reaches the user unchanged.
        QCOMPARE(messages.first().first().toString(), "保存失败");
        QVERIFY(!marked(0, 0));
        QVERIFY(!words.favoriteBusy());
    }

    void wordWithoutIdIsRefused()
    {
        EbookWords &words = open();
        // An id of 0 stands for no id. The task has to fail with one message and before anything
        // is sent.
        QJsonObject bare = word(0, "Run", "run", 0);
        QSignalSpy messages(&words, &EbookWords::message);
        QVERIFY(apitest::failureOf(words.toggleFavorite(bare, std::nullopt)));
        QCOMPARE(messages.size(), 1);
        QCOMPARE(server().requestCount(), 0);
    }

    void noWordbookListsNothingAndCreatesNothing()
    {
        EbookWords &words = open();
        server().on("GET", kList, Reply::json(dataOf(QJsonArray{})));
        testenv::waitTask(words.loadBookWords());
        QVERIFY(words.bookWords().isEmpty());
        QVERIFY(!words.bookWordsError());
        // Removing a word from a book without a wordbook must not create one on the way.
        testenv::waitTask(words.removeBookWord(QJsonObject{{"normalized_word", "run"}}));
        QVERIFY(server().requestsTo("POST", kList).isEmpty());
    }

    void failedLoadKeepsTheWords()
    {
        EbookWords &words = open();
        // The wordbook is recognised as this book's by its source type and the parent item's id.
        scriptSaving(
            QJsonArray{QJsonObject{{"id", 9}, {"source_type", "book"}, {"source_content_item_id", kBook}}});
        testenv::waitTask(words.loadBookWords());
        QCOMPARE(words.bookWords().size(), 1);
        // The second load fails after a good one: the error is set, in the reader's own wording
        // rather than the server's "x", and the words loaded before stay.
        server().on("GET", "/api/v1/study/wordbooks/9", Reply::error(500, "x"));
        testenv::waitTask(words.loadBookWords());
        QCOMPARE(words.bookWordsError(), std::optional<QString>("生词本加载失败，请重试"));
        QCOMPARE(words.bookWords().size(), 1);
    }

    // Asked again while a load runs: one more load follows, so the word saved meanwhile shows.
    void reloadDuringALoadRunsAfterIt()
    {
        EbookWords &words = open();
        const QJsonArray book{
            QJsonObject{{"id", 9}, {"source_type", "book"}, {"source_content_item_id", kBook}}};
        server().on("GET", kList, Reply::json(dataOf(book)));
        Gate gate;
        server().on("GET", "/api/v1/study/wordbooks/9",
                    gate.holding(Reply::json(dataOf(QJsonObject{{"words", QJsonArray{}}}))));
        runDetached(words.loadBookWords(), "first load");
        // The first load must be waiting at the server before the second is asked for, or the two
        // would not overlap.
        QTRY_COMPARE(server().requestsTo("GET", "/api/v1/study/wordbooks/9").size(), 1);
        // This call returns while the first load is still held; it only leaves word that another
        // is wanted.
        testenv::waitTask(words.loadBookWords());
        // Scripted before the gate opens, so the held request still answers with an empty list and
        // the follow-up load finds "run". One word at the end therefore proves that the second
        // reply was used.
        server().on(
            "GET", "/api/v1/study/wordbooks/9",
            Reply::json(dataOf(QJsonObject{{"words", QJsonArray{QJsonObject{{"normalized_word", "run"}}}}})));
        gate.open();
        QTRY_VERIFY(!words.bookWordsLoading());
        QCOMPARE(words.bookWords().size(), 1);
        // Exactly two: the request made during the load is neither lost nor run more than once.
        QCOMPARE(server().requestsTo("GET", "/api/v1/study/wordbooks/9").size(), 2);
    }

    // Saved and in the chapter: the favourite goes too and the marks with it. Not in the chapter:
    // only the wordbook entry.
    void removeFromThePanel_data()
    {
        QTest::addColumn<bool>("inChapter");
        QTest::newRow("present") << true;
        QTest::newRow("absent") << false;
    }
    void removeFromThePanel()
    {
        QFETCH(bool, inChapter);
        EbookWords &words = open();
        scriptSaving(
            QJsonArray{QJsonObject{{"id", 9}, {"source_type", "book"}, {"source_content_item_id", kBook}}});
        // Sets the marks straight on the controller, for both occurrences and without a request,
        // as if the word had been saved earlier.
        if (inChapter)
            m_reader->markFavorite("run", true);
        testenv::waitTask(words.removeBookWord(QJsonObject{{"normalized_word", "run"}}));
        // The favourite is removed through the first occurrence, id 11. When the chapter holds no
        // marked "run", no favourite request is sent, yet the wordbook entry is still deleted.
        QCOMPARE(server().requestsTo("DELETE", "/api/v1/content/words/11/favorite").size(),
                 inChapter ? 1 : 0);
        QCOMPARE(server().requestsTo("DELETE", "/api/v1/study/wordbooks/9/words/run").size(), 1);
        QVERIFY(!marked(0, 0) && !marked(1, 2));
        QCOMPARE(server().requestsTo("GET", "/api/v1/study/wordbooks/9").size(), 1);
    }

    void locateWhilePausedStaysPaused()
    {
        EbookWords &words = open();
        // "river" is in cue 2, which starts at 2000 ms; that is the position expected below.
        testenv::waitTask(words.locateBookWord(QJsonObject{{"normalized_word", "river"}}));
        QCOMPARE(m_reader->cursorValue().cue, 2);
        // A player at rest is not sought: the reader keeps the place and plays from it.
        QCOMPARE(m_reader->positionMs(), 2000);
        QVERIFY(!player().calls.contains("seek"));
        QVERIFY(!m_reader->playing());
        QSignalSpy messages(&words, &EbookWords::message);
        testenv::waitTask(words.locateBookWord(QJsonObject{{"normalized_word", "badger"}}));
        // A word the chapter lacks gives a message and leaves the cursor where it was.
        QCOMPARE(messages.size(), 1);
        // Not the punctuation, whose dictionary form is empty.
        testenv::waitTask(words.locateBookWord(QJsonObject{}));
        QCOMPARE(messages.size(), 2);
        // Neither failed search moved the reader from "river".
        QCOMPARE(m_reader->cursorValue().cue, 2);
        QCOMPARE(messages.first().first().toString(), "这个词不在本章正文里");
        QCOMPARE(messages.first().at(1).toInt(), 4000);
    }

    void vocabRow_data()
    {
        QTest::addColumn<QJsonObject>("record");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("phonetic");
        QTest::addColumn<QString>("summary");
        // Here the snapshot is JSON stored as a string, and it has to be parsed before its fields
        // can be read. The summary puts the part of speech first and joins the translations with
        // "；".
        const QString text =
            R"({"word":"run","phonetic":"rʌn","part_of_speech_label":"v.","translations":["跑","奔"]})";
        QTest::newRow("snapshot as text")
            << QJsonObject{{"normalized_word", "run"}, {"snapshot", text}} << "run"
            << "rʌn"
            << "v. 跑；奔";
        // A lone brace does not parse, so the row is filled from the chapter's dictionary by the
        // normalized word.
        QTest::newRow("broken snapshot: the dictionary")
            << QJsonObject{{"normalized_word", "mole"}, {"snapshot", "{"}} << "mole"
            << ""
            << "鼹鼠";
        // With neither a snapshot nor a dictionary entry, the normalized word still gives the row
        // a name, and the other fields stay empty.
        QTest::newRow("nothing: the bare word") << QJsonObject{{"normalized_word", "otter"}} << "otter"
                                                << ""
                                                << "";
    }
    void vocabRow()
    {
        QFETCH(QJsonObject, record);
        QFETCH(QString, word);
        QFETCH(QString, phonetic);
        QFETCH(QString, summary);
        // "run" is left out on purpose of this dictionary's contents, so the first row can only be
        // filled from its snapshot.
        const QJsonObject dictionary{
            {"mole", QJsonObject{{"word", "mole"}, {"translations", QJsonArray{"鼹鼠"}}}}};
        const ebook::VocabRow row = ebook::vocabRow(record, dictionary);
        QCOMPARE(row.word, word);
        QCOMPARE(row.phonetic, phonetic);
        QCOMPARE(row.summary, summary);
    }

    void toc()
    {
        // Without a number the zero-based position is used, 2 becoming 3, padded to two digits; a
        // number of its own wins over the position.
        QCOMPARE(ebook::tocNumber(QJsonObject{}, 2), "03");
        QCOMPARE(ebook::tocNumber(QJsonObject{{"number", 12}}, 0), "12");
        // An index of -1, no current chapter, counts as 0, since the shown value is the index plus
        // one.
        QCOMPARE(ebook::tocCounter(-1, 5), "0 / 5");
        QCOMPARE(ebook::tocCounter(2, 5), "3 / 5");
    }
};

// The controller and the words object run without widgets, so a QCoreApplication is enough and no
// display is needed.
QTEST_GUILESS_MAIN(TestEbookWordsLogic)
#include "test_ebook_words_logic.moc"
