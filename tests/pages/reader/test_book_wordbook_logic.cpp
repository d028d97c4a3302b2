/*
 * Checks how words are saved to and removed from a book's own wordbook, mostly by the exact
 * requests that reach a loopback server. A save looks up the wordbook, creates it if the list has
 * none for the book, marks the word as a favourite and then writes the entry; a removal never
 * creates one. The id found or made is kept in the BookWordbook object, so each test starts with a
 * new object and an empty request record. The remaining tests cover the snapshot stored with an
 * entry: its order, its fallbacks and how it is read back.
 */
#include "pages/reader/book_wordbook_logic.h"

#include "base/errors.h"
#include "services/api_test_support.h"
#include "support/environment.h"

namespace {

const qint64 kBook = 401;
const QString kList = QStringLiteral("/api/v1/study/wordbooks");

// Puts the list under "data" by hand, as the tests send it with Reply::json; the answers given to
// Reply::data are bare payloads.
QByteArray wordbooks(const QJsonArray &list)
{
    return apitest::compact(QJsonObject{{"data", list}});
}

// Method and path in order of arrival, without query or body, so that a whole sequence of calls
// can be compared at once.
QStringList calls(const LoopbackServer &server)
{
    QStringList out;
    for (const RecordedRequest &request : server.requests())
        out.append(request.method + QLatin1Char(' ') + request.path);
    return out;
}

} // namespace

class TestBookWordbookLogic : public QObject
{
    Q_OBJECT

    apitest::Fixture m_fx;
    // Valid between init() and cleanup(), while the fixture holds a server.
    LoopbackServer &server() { return *m_fx.server; }

    // Answers for word id 77 and the entry "run" in wordbook 9, the ids the tests share. The
    // wordbook list and its creation are left to each test, because that is where they differ.
    void scriptWordCalls()
    {
        server().on("PUT", "/api/v1/content/words/77/favorite", Reply::data("{}"));
        server().on("DELETE", "/api/v1/content/words/77/favorite", Reply::data("{}"));
        server().on("PUT", "/api/v1/study/wordbooks/9/words/run", Reply::data("{}"));
        server().on("DELETE", "/api/v1/study/wordbooks/9/words/run", Reply::data("{}"));
    }

private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }
    void init()
    {
        m_fx.setUp();
        m_fx.signIn();
        // Drops the sign-in's requests; the tests compare complete call lists and expect their own
        // calls first.
        server().clearRequests();
    }
    void cleanup() { m_fx.tearDown(); }

    // The first save lists, creates the book's wordbook, favourites and writes the entry; the
    // second reuses the id it kept.
    void firstSaveCreatesTheWordbook()
    {
        // Two near misses: one has the right book but the wrong type, the other the right type but
        // another book. Both fields must match, so neither is taken and a POST follows.
        server().on("GET", kList,
                    Reply::json(wordbooks(QJsonArray{
                        QJsonObject{{"id", 3}, {"source_type", "manual"}, {"source_content_item_id", kBook}},
                        QJsonObject{{"id", 4}, {"source_type", "book"}, {"source_content_item_id", 999}}})));
        server().on("POST", kList, Reply::data(apitest::compact(QJsonObject{{"id", 9}})));
        scriptWordCalls();
        BookWordbook book(kBook);
        // A QJsonObject would sort its keys and put "example_en" first. JsonBody keeps "word" in
        // front, as the body compared below requires.
        const JsonBody snapshot{{"word", "run"}, {"example_en", "Run, Mole!"}};
        apitest::wait(book.save(77, "run", 5, snapshot, bookwords::wordbookName("河边的朋友", "电子书")));
        QCOMPARE(calls(server()),
                 (QStringList{"GET " + kList, "POST " + kList, "PUT /api/v1/content/words/77/favorite",
                              "PUT /api/v1/study/wordbooks/9/words/run"}));
        const RecordedRequest create = server().requestsTo("POST", kList).first();
        // Compared as raw bytes, so the order of members and the compact form count as well as the
        // values. The name is the book's title followed by " 生词".
        QCOMPARE(
            create.body,
            QByteArray(R"({"name":"河边的朋友 生词","source_type":"book","source_content_item_id":401})"));
        const RecordedRequest upsert =
            server().requestsTo("PUT", "/api/v1/study/wordbooks/9/words/run").first();
        QCOMPARE(upsert.body, QByteArray(R"({"language":"en","dictionary_entry_id":5,)"
                                         R"("snapshot":{"word":"run","example_en":"Run, Mole!"}})"));
        QCOMPARE(book.id(), std::optional<qint64>(9));

        server().clearRequests();
        // Neither GET nor POST may appear this time, and the name "x" goes unused since the
        // wordbook already exists.
        apitest::wait(book.save(77, "run", std::nullopt, {}, "x"));
        QCOMPARE(calls(server()), (QStringList{"PUT /api/v1/content/words/77/favorite",
                                               "PUT /api/v1/study/wordbooks/9/words/run"}));
        // A missing member would read as undefined, for which isNull() is false, so this proves
        // that an explicit null is sent.
        QVERIFY(
            apitest::parsedBody(server().requests().last()).toObject().value("dictionary_entry_id").isNull());
    }

    void existingWordbookIsFound()
    {
        // The book's id is written as a floating-point value here and must still match the integer
        // 401.
        server().on("GET", kList,
                    Reply::json(wordbooks(QJsonArray{QJsonObject{
                        {"id", 9}, {"source_type", "book"}, {"source_content_item_id", 401.0}}})));
        scriptWordCalls();
        BookWordbook book(kBook);
        apitest::wait(book.save(77, "run", std::nullopt, {}, "x"));
        QVERIFY(server().requestsTo("POST", kList).isEmpty());
        QCOMPARE(server().requestsTo("PUT", "/api/v1/study/wordbooks/9/words/run").size(), 1);
    }

    // The entry's snapshot keeps its members in the order the reader shows them.
    void snapshotGoesOutInItsOrder()
    {
        server().on("GET", kList,
                    Reply::json(wordbooks(QJsonArray{QJsonObject{
                        {"id", 9}, {"source_type", "book"}, {"source_content_item_id", kBook}}})));
        scriptWordCalls();
        BookWordbook book(kBook);
        // This object sorts its keys and would put "part_of_speech_label" first, so the order in
        // the body has to come from snapshot().
        const QJsonObject entry{{"word", "run"},
                                {"phonetic", "rʌn"},
                                {"part_of_speech_label", "动词"},
                                {"translations", QJsonArray{"跑"}}};
        apitest::wait(book.save(77, "run", std::nullopt, bookwords::snapshot(entry, "Run"), "x"));
        // The entry has no definitions, and the member still goes out, as null.
        QCOMPARE(server().requestsTo("PUT", "/api/v1/study/wordbooks/9/words/run").first().body,
                 QByteArray(R"({"language":"en","dictionary_entry_id":null,"snapshot":{"word":"run",)"
                            R"("phonetic":"rʌn","part_of_speech_label":"动词","translations":["跑"],)"
                            R"("definitions":null}})"));
    }

    void removalNeverCreates()
    {
        server().on("GET", kList, Reply::json(wordbooks({})));
        scriptWordCalls();
        BookWordbook book(kBook);
        apitest::wait(book.remove(77, "run"));
        // With no wordbook there is no entry to delete, but the favourite is still removed.
        QCOMPARE(calls(server()), (QStringList{"GET " + kList, "DELETE /api/v1/content/words/77/favorite"}));
        QCOMPARE(book.id(), std::nullopt);
        // Finding no wordbook is not an error: the call completes without sending a DELETE.
        apitest::wait(book.removeEntry("run"));
        QCOMPARE(server().requestsTo("POST", kList).size(), 0);
        QCOMPARE(server().requestsTo("DELETE", "/api/v1/study/wordbooks/9/words/run").size(), 0);
    }

    void wordWithoutIdIsRefusedUnsent_data()
    {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<bool>("saving");
        QTest::addColumn<QString>("message");
        // Zero and negative ids both count as no id; the two rows also cover both directions, each
        // with its own message.
        QTest::newRow("save, no id") << qint64(0) << true << QStringLiteral("这个词暂时不能加入生词本");
        // A removal that cannot go says so, not that the word cannot be added.
        QTest::newRow("remove, negative id")
            << qint64(-3) << false << QStringLiteral("这个词暂时不能从生词本移除");
    }
    void wordWithoutIdIsRefusedUnsent()
    {
        QFETCH(qint64, id);
        QFETCH(bool, saving);
        QFETCH(QString, message);
        BookWordbook book(kBook);
        const auto failure = saving ? apitest::failureOf(book.save(id, "run", std::nullopt, {}, "x"))
                                    : apitest::failureOf(book.remove(id, "run"));
        QVERIFY(apitest::throws<AppError>(failure, [&](const AppError &e) { QCOMPARE(e.text(), message); }));
        // The refusal comes before the wordbook lookup, so a bad id cannot leave an empty wordbook
        // behind.
        QCOMPARE(server().requestCount(), 0);
    }

    // A failed favourite call stops there; the wordbook made before it is kept.
    void failedFavouriteStops()
    {
        server().on("GET", kList, Reply::json(wordbooks({})));
        server().on("POST", kList, Reply::data(apitest::compact(QJsonObject{{"id", 9}})));
        server().on("PUT", "/api/v1/content/words/77/favorite", Reply::error(500, "收藏失败"));
        BookWordbook book(kBook);
        const auto failure = apitest::failureOf(book.save(77, "run", std::nullopt, {}, "x"));
        QVERIFY(
            apitest::throws<AppError>(failure, [](const AppError &e) { QCOMPARE(e.text(), "收藏失败"); }));
        // With the id kept, a later save can reuse this wordbook instead of creating a second one.
        QCOMPARE(book.id(), std::optional<qint64>(9));
        QCOMPARE(server().requestsTo("PUT", "/api/v1/study/wordbooks/9/words/run").size(), 0);
    }

    void wordsAreOneEncodedSegment()
    {
        server().on("GET", kList,
                    Reply::json(wordbooks(QJsonArray{QJsonObject{
                        {"id", 9}, {"source_type", "book"}, {"source_content_item_id", kBook}}})));
        // Sent as it stands, "a/b?" would split into two path segments and open a query. Encoded,
        // it stays one segment, and the server matches and records it in that form.
        server().on("DELETE", "/api/v1/study/wordbooks/9/words/a%2Fb%3F", Reply::data("{}"));
        BookWordbook book(kBook);
        apitest::wait(book.removeEntry("a/b?"));
        QCOMPARE(server().requestsTo("DELETE", "/api/v1/study/wordbooks/9/words/a%2Fb%3F").size(), 1);
    }

    void storedSnapshot_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<QJsonObject>("expected");
        const QJsonObject word{{"word", "run"}};
        // A stored snapshot may be an object or the JSON text of one. Whatever does not yield an
        // object, such as a list, broken text or a number, gives an empty object rather than an
        // error.
        QTest::newRow("object") << QJsonValue(word) << word;
        QTest::newRow("json text") << QJsonValue(QStringLiteral(R"({"word":"run"})")) << word;
        QTest::newRow("text of a list") << QJsonValue(QStringLiteral("[1]")) << QJsonObject();
        QTest::newRow("broken text") << QJsonValue(QStringLiteral("{word")) << QJsonObject();
        QTest::newRow("number") << QJsonValue(3) << QJsonObject();
    }
    void storedSnapshot()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(QJsonObject, expected);
        QCOMPARE(bookwords::storedSnapshot(QJsonObject{{"snapshot", stored}}), expected);
    }

    void snapshotFallsBackToTheText()
    {
        // Without a dictionary entry the text from the page becomes the word, and the other
        // members are present as null.
        const QJsonObject bare = bookwords::snapshot({}, "Running").toObject();
        QCOMPARE(bare.value("word").toString(), "Running");
        QVERIFY(bare.value("phonetic").isNull());
        QVERIFY(bare.value("translations").isNull());
        const QJsonObject full =
            bookwords::snapshot(
                QJsonObject{{"word", "run"}, {"phonetic", "rʌn"}, {"translations", QJsonArray{"跑"}}},
                "Running")
                .toObject();
        // The entry's own word wins over the form found in the text: "run", not "Running".
        QCOMPARE(full.value("word").toString(), "run");
        QCOMPARE(full.value("translations").toArray(), QJsonArray{"跑"});
    }
};

// Runs on a QCoreApplication: the event loop is needed for the network calls, but no widgets are.
QTEST_GUILESS_MAIN(TestBookWordbookLogic)
#include "test_book_wordbook_logic.moc"
