/*
 * Runs ReaderWords against a loopback server and checks both the requests it sends and the marks
 * it leaves in the word records. A test scripts the server's answers, builds a small item with
 * words(), runs a coroutine to its end with apitest::wait or apitest::failureOf, then compares
 * calls() and marks(). The ReaderWords under test and the helpers read the same ReaderContent, so
 * a mark written by one is seen by the other. The request log grows until it is cleared, so a test
 * with several steps compares it as a whole or clears it between them.
 */
#include "pages/reader/reader_words_logic.h"

#include "services/api_test_support.h"
#include "services/json.h"
#include "support/environment.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

// The reader's word actions over the loopback server: call order, marks on every occurrence,
// lookups and notes.
class TestReaderWordsLogic : public QObject
{
    Q_OBJECT

    apitest::Fixture m_fx;
    // Replaced by each words() call, so cues() and marks() read the content built last.
    std::shared_ptr<ReaderContent> m_content;

    // The favourite key is left out, not set to false, for an unsaved word. That is how marks()
    // tells an untouched word ("") from a removed one ("false").
    static QJsonObject word(int id, const QString &text, bool favorite = false)
    {
        QJsonObject w{{"id", id}, {"text", text}, {"normalized_word", text.toLower()}};
        if (favorite)
            w.insert("is_favorite", true);
        return w;
    }

    // "hen" three times over three cues, "red" once.
    std::unique_ptr<ReaderWords> words(bool withDictionary = true, bool favorite = false)
    {
        // Word 7 opens each cue. Word 8 is "red" in the first cue and "the" in the other two, so
        // one id stands there for two different texts.
        QJsonArray cues;
        for (int i = 0; i < 3; ++i)
            cues.append(QJsonObject{
                {"id", i + 1}, {"words", QJsonArray{word(7, "Hen", favorite), word(8, i ? "the" : "red")}}});
        QJsonObject item{
            {"title", "Hen"},
            {"media_tracks",
             QJsonArray{QJsonObject{{"id", 5}, {"subtitles", QJsonArray{QJsonObject{{"cues", cues}}}}}}}};
        // The key is the lower-case normalized_word, so the shown text "Hen" finds its entry under
        // "hen".
        if (withDictionary)
            item.insert("dictionary", QJsonObject{{"hen", QJsonObject{{"id", 40}, {"word", "hen"}}}});
        m_content = ReaderContent::fromItem(item);
        // The getter captures its own copy of the pointer: it returns a reference into the
        // content, which has to stay alive after a later words() call replaces the member.
        auto content = m_content;
        return std::make_unique<ReaderWords>(
            9, m_content, [content]() -> const QList<ReaderCue> & { return content->track(0)->cues; });
    }

    const QList<ReaderCue> &cues() const { return m_content->track(0)->cues; }

    // One string per cue, read from its first word. A missing key gives "" and a bool gives "true"
    // or "false".
    QStringList marks(const QString &key) const
    {
        QStringList out;
        for (const ReaderCue &cue : cues())
            out << cue.words[0]->value(key).toVariant().toString();
        return out;
    }

    // Method and path in the order the server recorded them; bodies are left to the tests that
    // need them.
    QStringList calls() const
    {
        QStringList out;
        for (const auto &r : m_fx.server->requests())
            out << r.method + " " + r.path;
        return out;
    }

    // The list given here is what the wordbook query returns. The id 31 from the POST is also part
    // of the later PUT paths, so the two must stay in step.
    void scriptWordbooks(const QJsonArray &existing)
    {
        m_fx.server->on("GET", "/api/v1/study/wordbooks", Reply::data(QJsonDocument(existing).toJson()));
        m_fx.server->on("POST", "/api/v1/study/wordbooks", Reply::data(R"({"id":31})"));
        m_fx.server->on("PUT", "/api/v1/content/words/7/favorite", Reply::data("null"));
        m_fx.server->on("DELETE", "/api/v1/content/words/7/favorite", Reply::data("null"));
        m_fx.server->on("PUT", "/api/v1/study/wordbooks/31/words/hen", Reply::data("{}"));
        m_fx.server->on("PUT", "/api/v1/study/wordbooks/31/words/red", Reply::data("{}"));
        m_fx.server->on("PUT", "/api/v1/content/words/8/favorite", Reply::data("null"));
    }

private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }
    void init()
    {
        m_fx.setUp();
        m_fx.signIn();
        // Clearing comes after signing in, so requests made by the sign-in never show up in
        // calls().
        m_fx.server->clearRequests();
    }
    void cleanup() { m_fx.tearDown(); }

    void firstAndSecondSave()
    {
        scriptWordbooks(QJsonArray());
        auto w = words();
        QSignalSpy changed(w.get(), &ReaderWords::favoritesChanged);
        QCOMPARE(w->occurrences(*cues()[0].words[0]), 3);
        // This entry comes from the item's own dictionary, so no dictionary request appears in the
        // list below.
        const QJsonObject entry = apitest::wait(w->entryFor(cues()[0].words[0]));
        QCOMPARE(json::str(entry, QLatin1String("word")), QString("hen"));
        // The toggle starts from the second cue, to show that the marks spread to occurrences
        // before and after it.
        apitest::wait(w->toggleFavorite(cues()[1].words[0], entry));
        // The wordbook is looked for, then created, then the word is marked, and last it is filed
        // under the new id.
        QCOMPARE(calls(), (QStringList{"GET /api/v1/study/wordbooks", "POST /api/v1/study/wordbooks",
                                       "PUT /api/v1/content/words/7/favorite",
                                       "PUT /api/v1/study/wordbooks/31/words/hen"}));
        const auto created =
            apitest::parsedBody(m_fx.server->requestsTo("POST", "/api/v1/study/wordbooks")[0]);
        QCOMPARE(created.toObject().value("name").toString(), QString("Hen 生词"));
        QCOMPARE(created.toObject().value("source_content_item_id").toInt(), 9);
        // Every occurrence at once, and only after the server agreed.
        QCOMPARE(marks("is_favorite"), (QStringList{"true", "true", "true"}));
        QCOMPARE(changed.size(), 1);

        m_fx.server->clearRequests();
        // The wordbook is known by now, so neither GET nor POST is repeated. The entry is empty,
        // yet the path ends in "red", which therefore comes from the word record.
        apitest::wait(w->toggleFavorite(cues()[0].words[1], {}));
        QCOMPARE(calls(), (QStringList{"PUT /api/v1/content/words/8/favorite",
                                       "PUT /api/v1/study/wordbooks/31/words/red"}));
    }

    void failedUpsertChangesNothing()
    {
        // The content item id 9 matches the one words() passes to ReaderWords, so this wordbook
        // belongs to the item.
        scriptWordbooks(
            QJsonArray{QJsonObject{{"id", 31}, {"source_type", "book"}, {"source_content_item_id", 9}}});
        // Replaces the success scripted above for the same path. Marking the word still succeeds,
        // so the save breaks at its last step.
        m_fx.server->on("PUT", "/api/v1/study/wordbooks/31/words/hen", Reply::error(500, "生词本满了"));
        auto w = words();
        QSignalSpy notices(w.get(), &ReaderWords::notice);
        // The failure travels two ways: as an exception to the caller and as a notice carrying the
        // server's message.
        const std::exception_ptr failure = apitest::failureOf(w->toggleFavorite(cues()[0].words[0], {}));
        QVERIFY(failure != nullptr);
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0][0].toString(), QString("生词本满了"));
        QCOMPARE(marks("is_favorite"), (QStringList{"", "", ""}));
    }

    void removalWithoutWordbook()
    {
        scriptWordbooks(QJsonArray());
        // The words start as favourites, so the same toggle now removes.
        auto w = words(true, true);
        apitest::wait(w->toggleFavorite(cues()[2].words[0], {}));
        // A removal creates no wordbook when none exists and sends no wordbook request beyond the
        // query.
        QCOMPARE(calls(),
                 (QStringList{"GET /api/v1/study/wordbooks", "DELETE /api/v1/content/words/7/favorite"}));
        QCOMPARE(marks("is_favorite"), (QStringList{"false", "false", "false"}));
    }

    void wordWithoutIdIsRefused()
    {
        scriptWordbooks(QJsonArray());
        auto w = words();
        // The list is const but its words are shared records, so the id can still be changed in
        // place. An id of 0 counts as none.
        cues()[0].words[0]->insert("id", 0);
        QSignalSpy notices(w.get(), &ReaderWords::notice);
        QVERIFY(apitest::failureOf(w->toggleFavorite(cues()[0].words[0], {})) != nullptr);
        QCOMPARE(notices.size(), 1);
        // The refusal comes before the first request, even before the wordbook query.
        QVERIFY(calls().isEmpty());
        QCOMPARE(marks("is_favorite"), (QStringList{"", "", ""}));
    }

    void lookupOnlyWithoutEntry()
    {
        m_fx.server->on("GET", "/api/v1/content/dictionary/hen", Reply::data(R"({"id":44,"word":"hen"})"));
        auto w = words(false);
        const QJsonObject entry = apitest::wait(w->entryFor(cues()[0].words[0]));
        QCOMPARE(json::integer(entry, QLatin1String("id")), 44);
        // The id found by the lookup is also written into the word record.
        QCOMPARE(json::integer(*cues()[0].words[0], QLatin1String("dictionary_entry_id")), 44);
        // Without a dictionary of its own, the item asks again next time.
        apitest::wait(w->entryFor(cues()[0].words[0]));
        QCOMPARE(m_fx.server->requestsTo("GET", "/api/v1/content/dictionary/hen").size(), 2);

        // This call swaps the content, so cues() below refers to the new item and not to the one
        // already looked up.
        auto withDictionary = words(true);
        m_fx.server->clearRequests();
        apitest::wait(withDictionary->entryFor(cues()[0].words[0]));
        QVERIFY(calls().isEmpty());
    }

    void notes()
    {
        m_fx.server->on("PUT", "/api/v1/content/words/7/favorite", Reply::data("null"));
        auto unsaved = words();
        // A note on a word that is not a favourite ends quietly, without a request.
        apitest::wait(unsaved->saveNote(cues()[0].words[0], "下蛋"));
        QVERIFY(calls().isEmpty());

        auto w = words(true, true);
        apitest::wait(w->saveNote(cues()[0].words[0], "   "));
        QVERIFY(calls().isEmpty());
        // The note is trimmed before it is sent, and it travels in the body of the favourite
        // request, not to a path of its own.
        apitest::wait(w->saveNote(cues()[0].words[0], "  下蛋的鸡 "));
        const auto sent = m_fx.server->requestsTo("PUT", "/api/v1/content/words/7/favorite");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(apitest::parsedBody(sent[0]).toObject().value("note").toString(), QString("下蛋的鸡"));
        QCOMPARE(marks("note"), (QStringList{"下蛋的鸡", "下蛋的鸡", "下蛋的鸡"}));

        m_fx.server->on("PUT", "/api/v1/content/words/7/favorite", Reply::error(500, "忙"));
        QSignalSpy notices(w.get(), &ReaderWords::notice);
        // Unlike a failed toggle, a failed note does not throw: the wait ends normally, a notice
        // reports it with a prefix, and each occurrence keeps the earlier note.
        apitest::wait(w->saveNote(cues()[0].words[0], "新"));
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0][0].toString(), QString("笔记保存失败：忙"));
        QCOMPARE(marks("note"), (QStringList{"下蛋的鸡", "下蛋的鸡", "下蛋的鸡"}));
    }
};

QTEST_GUILESS_MAIN(TestReaderWordsLogic)
#include "test_reader_words_logic.moc"
