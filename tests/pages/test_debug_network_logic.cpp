/*
 * Checks the plain functions behind the network debug view: matching a record against a search,
 * wording and colouring its status, formatting times, building curl and fetch text to copy, and
 * indenting JSON. The functions get their input as arguments and the tests compare what they
 * return, so the tests share no state and can run in any order. A CopySource carries method,
 * address, headers and an optional body into both curlCommand() and fetchCall(), which must agree
 * on when a body is left out but quote by different rules.
 */
#include "pages/debug_network_logic.h"

#include "support/environment.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace debugnet;

class TestDebugNetworkLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    void query_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status"); // -1: pending
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("listed");
        QTest::newRow("empty query") << "GET"
                                     << "/a" << 200 << "" << true;
        QTest::newRow("method any case") << "POST"
                                         << "/api/v1/auth/login" << 200 << "post" << true;
        // Neither the method GET nor the path contains "post", so the record is dropped.
        QTest::newRow("method no match") << "GET"
                                         << "/api/v1/items" << 200 << "post" << false;
        QTest::newRow("path any case") << "GET"
                                       << "/api/v1/Study/Shelf" << 200 << "study/SHELF" << true;
        // A part of the status code is enough: "40" occurs in 404 and 409, but not in 410 or 200.
        QTest::newRow("status 404") << "GET"
                                    << "/a" << 404 << "40" << true;
        QTest::newRow("status 409") << "GET"
                                    << "/a" << 409 << "40" << true;
        QTest::newRow("status 410") << "GET"
                                    << "/a" << 410 << "40" << false;
        QTest::newRow("status 200 no") << "GET"
                                       << "/a" << 200 << "40" << false;
        // Listed for its path, since 140 contains 40, although the status 200 does not match. One
        // matching field is enough.
        QTest::newRow("path with 40") << "GET"
                                      << "/items/140" << 200 << "40" << true;
        // With no answer yet there is no code to compare, and neither "GET" nor "/a" contains 40.
        QTest::newRow("pending never by status") << "GET"
                                                 << "/a" << -1 << "40" << false;
    }
    void query()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QString, query);
        QFETCH(bool, listed);
        // Turns the table's -1 into an empty optional, the form in which matchesQuery() receives a
        // request without a status.
        const auto code = status < 0 ? std::nullopt : std::optional<int>(status);
        QCOMPARE(matchesQuery(method, path, code, query), listed);
    }

    void status_data()
    {
        QTest::addColumn<bool>("failed");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("tone");
        // This row and the next both lack a status, so the failed flag alone decides between ERR
        // and the pending dots.
        QTest::newRow("failed") << true << -1 << "ERR" << int(StatusTone::Failed);
        QTest::newRow("pending") << false << -1 << "···" << int(StatusTone::Neutral);
        // 200 and 299 are the two ends of the success range. Codes below it, such as 101, and
        // redirects such as 304 stay neutral, and the error tone is expected from 400 on.
        QTest::newRow("200") << false << 200 << "200" << int(StatusTone::Success);
        QTest::newRow("299") << false << 299 << "299" << int(StatusTone::Success);
        QTest::newRow("304") << false << 304 << "304" << int(StatusTone::Neutral);
        QTest::newRow("101") << false << 101 << "101" << int(StatusTone::Neutral);
        QTest::newRow("400") << false << 400 << "400" << int(StatusTone::ClientOrServerError);
        QTest::newRow("503") << false << 503 << "503" << int(StatusTone::ClientOrServerError);
    }
    void status()
    {
        QFETCH(bool, failed);
        QFETCH(int, status);
        QFETCH(QString, text);
        QFETCH(int, tone);
        const auto code = status < 0 ? std::nullopt : std::optional<int>(status);
        QCOMPARE(statusText(failed, code), text);
        // The tone travels through the data table as an int, so the result is cast to match.
        QCOMPARE(int(statusTone(failed, code)), tone);
    }

    void duration()
    {
        QCOMPARE(durationText(1000), QStringLiteral("1000ms"));
        // The limit itself is not slow: 1001 ms is the first value that counts.
        QVERIFY(!isSlow(1000));
        QVERIFY(isSlow(1001));
    }

    void times()
    {
        // Small values show the padding: hour 9 becomes 09 and 21 ms becomes .021. The time is
        // built as local time, so the expected text does not depend on the machine's zone.
        const QDateTime at(QDate(2024, 3, 7), QTime(9, 5, 4, 21), Qt::LocalTime);
        QCOMPARE(listTime(at), QStringLiteral("09:05:04"));
        QCOMPARE(detailTime(at), QStringLiteral("2024-03-07 09:05:04.021"));
    }

    void curlWithoutBody()
    {
        const CopySource source{QStringLiteral("GET"),
                                QStringLiteral("https://api.test/api/v1/items?limit=20"),
                                {{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                                 {QStringLiteral("Authorization"), QStringLiteral("Bearer ***")}},
                                std::nullopt};
        // Headers keep their given order. A backslash ends each line but the last, where it would
        // join the command to whatever is pasted after it.
        QCOMPARE(curlCommand(source),
                 QStringLiteral("curl -X GET 'https://api.test/api/v1/items?limit=20' \\\n"
                                "  -H 'Content-Type: application/json' \\\n"
                                "  -H 'Authorization: Bearer ***'"));
        QCOMPARE(fetchCall(source), QStringLiteral("fetch('https://api.test/api/v1/items?limit=20', {\n"
                                                   "  method: 'GET',\n"
                                                   "  headers: {\n"
                                                   "    'Content-Type': 'application/json',\n"
                                                   "    'Authorization': 'Bearer ***'\n"
                                                   "  }\n"
                                                   "})"));
    }

    void emptyBodyAddsNoLine()
    {
        // The body is present but empty, unlike std::nullopt above, and must be left out in the
        // same way. Without headers too, the curl command stays on one line.
        const CopySource source{QStringLiteral("POST"), QStringLiteral("https://a.test/x"), {}, QString()};
        QCOMPARE(curlCommand(source), QStringLiteral("curl -X POST 'https://a.test/x'"));
        QVERIFY(!fetchCall(source).contains(QStringLiteral("body")));
    }

    void quotesAreEscaped()
    {
        const CopySource source{QStringLiteral("POST"),
                                QStringLiteral("https://a.test/search?q=it's"),
                                {{QStringLiteral("X-Note"), QStringLiteral("it's")}},
                                QStringLiteral("{\"q\":\"it's \\\"x\\\"\"}")};
        // A single-quoted shell word cannot contain a single quote, so it's becomes 'it'\''s':
        // close the word, add an escaped quote, open it again. Backslashes inside single quotes
        // are literal and stay as they are.
        QCOMPARE(curlCommand(source), QStringLiteral("curl -X POST 'https://a.test/search?q=it'\\''s' \\\n"
                                                     "  -H 'X-Note: it'\\''s' \\\n"
                                                     "  -d '{\"q\":\"it'\\''s \\\"x\\\"\"}'"));
        // In a JavaScript string the quote becomes \' and a backslash must be doubled, so \"x\" in
        // the body turns into \\"x\\" and evaluates to the original text.
        QCOMPARE(fetchCall(source), QStringLiteral("fetch('https://a.test/search?q=it\\'s', {\n"
                                                   "  method: 'POST',\n"
                                                   "  headers: {\n"
                                                   "    'X-Note': 'it\\'s'\n"
                                                   "  },\n"
                                                   "  body: '{\"q\":\"it\\'s \\\\\"x\\\\\"\"}'\n"
                                                   "})"));
    }

    // What a shell makes of the copied command: every value arrives as one unchanged word, and a
    // value built to break out of its quotes runs nothing.
    void curlSurvivesAShell()
    {
        const QString sh = QStandardPaths::findExecutable(QStringLiteral("sh"));
        if (sh.isEmpty())
            QSKIP("no shell on this machine");
        // Combines a single quote, command separators, both forms of command substitution, a
        // double quote and a final newline, which a shell would act on or alter outside quotes.
        const QString hostile = QStringLiteral("a'; touch /tmp/pwned-by-copy; echo '$(id)`id`\"\n");
        const CopySource source{QStringLiteral("PUT"),
                                QStringLiteral("https://a.test/x?") + hostile,
                                {{QStringLiteral("X-A"), hostile}},
                                hostile};
        // The replacement below swaps the first 7 characters, "curl -X", for a printf that repeats
        // its format for each remaining word. The output thus shows in brackets where one word
        // ends and the next begins.
        QString command = curlCommand(source);
        // Run the same words through printf instead of curl.
        command.replace(0, 7, QStringLiteral("printf '[%s]' X"));
        QProcess process;
        process.start(sh, {QStringLiteral("-c"), command});
        QVERIFY(process.waitForFinished(10000));
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        QCOMPARE(out, QStringLiteral("[X][PUT][https://a.test/x?") + hostile + QStringLiteral("][-H][X-A: ") +
                          hostile + QStringLiteral("][-d][") + hostile + QStringLiteral("]"));
    }

    void pretty_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("shown");
        QTest::newRow("one member") << "{\"a\":1}"
                                    << "{\n  \"a\": 1\n}";
        // Members stay in the order z, a, where QJsonObject would sort them, and 2.50 keeps its
        // zero. 9007199254740993 is 2^53 + 1, which a double would round to 9007199254740992. The
        // comma, colon and brace inside the string must not start new lines.
        QTest::newRow("order and numbers kept")
            << "{\"z\":[1,2.50,{}],\"a\":{\"id\":9007199254740993,\"s\":\"x,y:{\"}}"
            << "{\n  \"z\": [\n    1,\n    2.50,\n    {}\n  ],\n  \"a\": {\n    \"id\": 9007199254740993,\n"
               "    \"s\": \"x,y:{\"\n  }\n}";
        // The escaped quote does not end the string, and an empty array stays on one line.
        QTest::newRow("escaped quote in string") << "[\"a\\\"b\",[]]"
                                                 << "[\n  \"a\\\"b\",\n  []\n]";
        // Existing white space between tokens is replaced, so four spaces become two and the one
        // before the colon goes.
        QTest::newRow("already indented") << "{\n    \"a\" : true\n}"
                                          << "{\n  \"a\": true\n}";
        QTest::newRow("not JSON") << "<html>oops</html>"
                                  << "<html>oops</html>";
        // Text that breaks off is returned unchanged rather than half indented.
        QTest::newRow("truncated JSON") << "{\"a\":"
                                        << "{\"a\":";
    }
    void pretty()
    {
        QFETCH(QString, body);
        QFETCH(QString, shown);
        QCOMPARE(prettyBody(body), shown);
    }
};

// Runs with a QCoreApplication alone, so the functions tested here must not need widgets or a
// QGuiApplication.
QTEST_GUILESS_MAIN(TestDebugNetworkLogic)
#include "test_debug_network_logic.moc"
