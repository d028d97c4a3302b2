/*
 * Runs the word-root calls against a fake server and checks the one request each sends.
 * calls_data() builds a table of deferred calls with the expected method, target and body; calls()
 * then runs one row at a time, with init() giving it a signed-in fixture and cleanup() taking that
 * down. Deferring matters, as Qt Test builds the table before init() has run for its rows. A
 * separate test covers the shape of the answer, which the table ignores.
 */
#include "services/word_root_api.h"

#include "api_test_support.h"
#include "support/environment.h"

#include <functional>

using namespace apitest;

namespace {

// Gives calls with different result types one common task type, so they fit a single table column.
// T has to convert to QJsonValue. The task is moved into the coroutine, which keeps it alive until
// it is done.
template<class T> QCoro::Task<QJsonValue> asValue(QCoro::Task<T> task)
{
    co_return QJsonValue(co_await std::move(task));
}

} // namespace

// The eight word-root calls: method, path, query and body as they reach the server.
class TestWordRootApi : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }
    void init()
    {
        m_f.setUp();
        m_f.signIn();
        m_f.server->fallback([](const RecordedRequest &) { return Reply::data(R"({"ok": true})"); });
    }
    void cleanup() { m_f.tearDown(); }

    void calls_data()
    {
        using namespace WordRootApi;
        QTest::addColumn<std::function<QCoro::Task<QJsonValue>()>>("call");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("body"); // as sent; null: none
        // QByteArray compares null and empty as equal, so these rows pass for a body of zero bytes
        // either way.
        const QByteArray none;
        const QString R = QStringLiteral("/api/v1/word-roots");
        QTest::newRow("list") << std::function([] { return asValue(wordRoots()); }) << "GET" << R << none;
        QTest::newRow("root 7 unpadded")
            << std::function([] { return asValue(wordRoot(7)); }) << "GET" << R + "/7" << none;
        QTest::newRow("visit") << std::function([] { return asValue(visitWordRoot(7)); }) << "POST"
                               << R + "/7/visit" << none;
        QTest::newRow("save") << std::function([] { return asValue(setWordRootSaved(7, true)); }) << "PUT"
                              << R + "/7/save" << none;
        QTest::newRow("unsave") << std::function([] { return asValue(setWordRootSaved(7, false)); })
                                << "DELETE" << R + "/7/save" << none;
        QTest::newRow("save entry") << std::function([] { return asValue(setWordRootEntrySaved(101, true)); })
                                    << "PUT" << R + "/entries/101/save" << none;
        QTest::newRow("unsave entry")
            << std::function([] { return asValue(setWordRootEntrySaved(101, false)); }) << "DELETE"
            << R + "/entries/101/save" << none;
        QTest::newRow("state") << std::function(
                                      [] { return asValue(setWordRootEntryState(101, "mastered")); })
                               << "PUT" << R + "/entries/101/state" << QByteArray(R"({"state":"mastered"})");
        // An empty QString still counts as a given answer and sends its key; std::nullopt leaves
        // the key out, as with picked_index here.
        QTest::newRow("check written, even empty")
            << std::function([] { return asValue(checkWordRootExercise(9003, QString(), std::nullopt)); })
            << "POST" << R + "/exercises/9003/check" << QByteArray(R"({"answer_text":""})");
        QTest::newRow("check picked")
            << std::function([] { return asValue(checkWordRootExercise(9001, std::nullopt, 2)); }) << "POST"
            << R + "/exercises/9001/check" << QByteArray(R"({"picked_index":2})");
        QTest::newRow("reset") << std::function(
                                      [] { return asValue(resetWordRootAnswers(7, "recognition")); })
                               << "DELETE" << R + "/7/answers?type=recognition" << none;
        // The space becomes a plus and the ampersand %26, so the type stays one query value
        // instead of starting a second parameter at c.
        QTest::newRow("reset encodes the type")
            << std::function([] { return asValue(resetWordRootAnswers(7, "a b&c")); }) << "DELETE"
            << R + "/7/answers?type=a+b%26c" << none;
    }
    void calls()
    {
        QFETCH(std::function<QCoro::Task<QJsonValue>()>, call);
        QFETCH(QString, method);
        QFETCH(QString, target);
        QFETCH(QByteArray, body);
        wait(call());
        // Has to come before first() below: a failed QCOMPARE leaves the function, so an empty
        // list is never read.
        QCOMPARE(m_f.server->requestCount(), 1);
        const RecordedRequest request = m_f.server->requests().first();
        QCOMPARE(request.method, method);
        QCOMPARE(request.target, target);
        QCOMPARE(request.body, body);
    }

    void objectAnswersAreRequired()
    {
        // Replaces the answer set in init(). The same text sent through Reply::data lets
        // wordRoot(7) succeed in the table; through Reply::json it has to end in a TypeError.
        m_f.server->fallback([](const RecordedRequest &) { return Reply::json(R"({"ok": true})"); });
        bool failed = false;
        try {
            wait(WordRootApi::wordRoot(7));
        } catch (const TypeError &) {
            failed = true;
        }
        QVERIFY(failed);
        // The toggles do not look at the answer.
        wait(WordRootApi::setWordRootSaved(7, true));
    }

private:
    Fixture m_f;
};

QTEST_GUILESS_MAIN(TestWordRootApi)
#include "test_word_root_api.moc"
