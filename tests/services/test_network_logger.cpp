/*
 * Checks the log of network requests: what start() records, how complete() and fail() finish a
 * record, and which secrets are masked on the way in. Records are shared pointers, so a caller,
 * the list and a panel see the same object change. The changed signal is counted with QSignalSpy,
 * once for each start, completion, failure or clearing. The last test fills the log with large
 * answers to check the limit on the bytes it holds.
 */
#include "services/network_logger.h"

#include "base/errors.h"
#include "support/environment.h"
#include "support/fake_platform.h"

#include <QSignalSpy>
#include <QTest>

class TestNetworkLogger : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    void init()
    {
        m_fakes = installFakePlatform();
        // The clock stands still unless a test moves it, so start times and durations can be
        // compared exactly.
        m_fakes.clock->current = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    }

    void keepsTheNewest200NewestFirst()
    {
        NetworkLogger logger;
        QSignalSpy changed(&logger, &NetworkLogger::changed);
        NetworkRecordPtr first;
        // One record more than the log keeps, so exactly one, /r/0, has to be pushed out.
        for (int i = 0; i < 201; ++i) {
            auto record = logger.start("GET", QStringLiteral("/r/%1").arg(i), std::nullopt, {});
            if (i == 0)
                first = record;
        }
        // Pushing out the oldest record sends no signal of its own: 201 starts give 201 signals.
        QCOMPARE(changed.size(), 201);
        const auto records = logger.records();
        QCOMPARE(records.size(), 200);
        QCOMPARE(records.first()->path(), QStringLiteral("/r/200"));
        QCOMPARE(records.last()->path(), QStringLiteral("/r/1"));
        for (const auto &r : records)
            QVERIFY(r != first);

        // The panel may still hold a record that was pushed out; it still sees the answer.
        logger.complete(first, QStringLiteral("{}"), 200);
        QCOMPARE(first->statusCode(), std::optional<int>(200));
        // Completing a record that is no longer listed still notifies, because someone may be
        // showing it.
        QCOMPARE(changed.size(), 202);
    }

    void completeAndFailWriteTheSharedRecord()
    {
        NetworkLogger logger;
        QSignalSpy changed(&logger, &NetworkLogger::changed);
        auto ok =
            logger.start("POST", "/a", QStringLiteral(R"({"x":1})"), {{"Content-Type", "application/json"}});
        auto broken = logger.start("GET", "/b", std::nullopt, {});
        QVERIFY(ok->isPending());
        QCOMPARE(ok->startedAt(), m_fakes.clock->current);
        QCOMPARE(broken->requestBody(), std::nullopt);

        // The clock moves before the answer is recorded, so the duration comes out as exactly 250
        // ms.
        m_fakes.clock->current = m_fakes.clock->current.addMSecs(250);
        logger.complete(ok, QStringLiteral("server error"), 500);
        // A failing status is an answer, not a failure.
        QVERIFY(ok->isCompleted());
        QVERIFY(!ok->isFailed());
        QVERIFY(!ok->isPending());
        QCOMPARE(ok->statusCode(), std::optional<int>(500));
        QCOMPARE(ok->responseBody(), std::optional<QString>(QStringLiteral("server error")));
        QCOMPARE(ok->duration(), std::optional(std::chrono::milliseconds(250)));

        // A failure leaves status and body unset and fills in the error text; the duration is
        // still measured.
        logger.fail(broken, TimeoutError());
        QVERIFY(broken->isFailed());
        QVERIFY(!broken->isPending());
        QCOMPARE(broken->statusCode(), std::nullopt);
        QCOMPARE(broken->responseBody(), std::nullopt);
        QCOMPARE(broken->error(), std::optional<QString>(TimeoutError().text()));
        QVERIFY(broken->duration().has_value());

        // The list shares the same objects.
        QCOMPARE(logger.records().at(1).get(), ok.get());
        // Two starts, one completion and one failure. The newest record comes first, which is why
        // the completed one was found at index 1.
        QCOMPARE(changed.size(), 4);
    }

    void clearNotifiesEvenWhenEmpty()
    {
        NetworkLogger logger;
        QSignalSpy changed(&logger, &NetworkLogger::changed);
        logger.clear();
        QCOMPARE(changed.size(), 1);
        logger.start("GET", "/a", std::nullopt, {});
        logger.clear();
        // One signal from the first clearing, one from the start and one from the second clearing.
        QCOMPARE(changed.size(), 3);
        QVERIFY(logger.records().isEmpty());
    }

    void authorizationIsMasked_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("recorded");
        QTest::newRow("bearer") << "Authorization"
                                << "Bearer eyJ.secret.token"
                                << "Bearer ***";
        QTest::newRow("any case") << "authorization"
                                  << "Bearer abc"
                                  << "Bearer ***";
        QTest::newRow("upper case") << "AUTHORIZATION"
                                    << "Basic dXNlcjpwdw=="
                                    << "Basic ***";
        // What stands before the space is kept as the scheme. Without a space nothing tells a
        // scheme from a token, so the whole value is replaced.
        QTest::newRow("no scheme") << "Authorization"
                                   << "rawtoken"
                                   << "***";
        QTest::newRow("other header kept") << "X-App-Version"
                                           << "1.2.3"
                                           << "1.2.3";
    }
    void authorizationIsMasked()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QString, recorded);
        NetworkLogger logger;
        const NetworkHeaders headers{
            {"Content-Type", "application/json"}, {name, value}, {"X-App-Platform", "linux"}};
        auto record = logger.start("GET", "/me", std::nullopt, headers);
        // The name keeps its spelling and the header its place, and the neighbours are untouched;
        // the comparison covers the whole list.
        const NetworkHeaders expected{
            {"Content-Type", "application/json"}, {name, recorded}, {"X-App-Platform", "linux"}};
        QCOMPARE(record->requestHeaders(), expected);
    }

    void bodiesAreMasked_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("recorded"); // exactly: members in the order sent, no white space
        QTest::newRow("login request") << R"({"email":"a@b.c","password":"hunter2","client_type":"desktop"})"
                                       << R"({"email":"a@b.c","password":"***","client_type":"desktop"})";
        QTest::newRow("login answer")
            << R"({"data":{"user":{"id":1},"tokens":{"access_token":"A1","refresh_token":"R1","expires_in":900}}})"
            << R"({"data":{"user":{"id":1},"tokens":{"access_token":"***","refresh_token":"***","expires_in":900}}})";
        QTest::newRow("refresh request") << R"({"refresh_token":"R1"})"
                                         << R"({"refresh_token":"***"})";
        // A secret is replaced whole whatever its type: the object under access_token becomes a
        // plain "***". The search goes through lists inside lists.
        QTest::newRow("inside a list")
            << R"({"items":[{"password":"p","n":1},[{"access_token":{"deep":1}}]]})"
            << R"({"items":[{"password":"***","n":1},[{"access_token":"***"}]]})";
        QTest::newRow("top-level list") << R"([{"refresh_token":"R"}])"
                                        << R"([{"refresh_token":"***"}])";
        // Even null becomes the string "***", so the record doesn't show whether a value was set.
        QTest::newRow("null secret masked too") << R"({"password":null})"
                                                << R"({"password":"***"})";
        // Numbers are copied as text: going through a double would turn 1.50 into 1.5 and 1e3 into
        // 1000. Only white space outside strings is dropped, and only because something was
        // masked.
        QTest::newRow("spaced, unsorted, numbers as written")
            << "{ \"z\": 1.50, \"password\" : \"p w\",\n \"a\": [ 1e3, true, null ] }"
            << R"({"z":1.50,"password":"***","a":[1e3,true,null]})";
        // (Plain literals: moc misreads a backslash inside a raw string.)
        QTest::newRow("text beyond ASCII") << R"({"名字":"晴川","password":"密码","备注":"阅"})"
                                           << R"({"名字":"晴川","password":"***","备注":"阅"})";
        QTest::newRow("escaped member name") << "{\"pass\\u0077ord\":\"p\",\"note\":\"\\\"password\\\"\"}"
                                             << "{\"pass\\u0077ord\":\"***\",\"note\":\"\\\"password\\\"\"}";
    }
    void bodiesAreMasked()
    {
        QFETCH(QString, body);
        QFETCH(QString, recorded);
        NetworkLogger logger;
        auto record = logger.start("POST", "/api/v1/auth/email/login", body, {});
        // The same text goes in as request and as answer, so both ways into the record are checked
        // with one expected result.
        logger.complete(record, body, 200);
        QCOMPARE(*record->requestBody(), recorded);
        QCOMPARE(*record->responseBody(), recorded);
    }

    void bodiesWithoutSecretsAreKeptAsSent_data()
    {
        QTest::addColumn<QString>("body");
        QTest::newRow("plain text") << "<html>502 Bad Gateway</html>";
        // Here "password" is a value and not a member name, so nothing is masked and the spacing
        // stays.
        QTest::newRow("no secret, spacing kept") << R"({ "b": 1, "a": "password" })";
        QTest::newRow("empty") << "";
    }
    void bodiesWithoutSecretsAreKeptAsSent()
    {
        QFETCH(QString, body);
        NetworkLogger logger;
        auto record = logger.start("POST", "/x", body, {});
        logger.complete(record, body, 502);
        QCOMPARE(*record->requestBody(), body);
        QCOMPARE(*record->responseBody(), body);
        // Not rewritten: the log keeps the very bytes it was given.
        const QByteArray utf8 = body.toUtf8();
        QCOMPARE(NetworkLogger::maskBody(utf8).constData(), utf8.constData());
    }

    // The log holds at most maxBodyBytes of bodies however large the answers: every record stays,
    // the newest bodies whole, the oldest cut to their beginning with their size after it.
    void boundedByTheBytesOfBodies_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("answers");
        QTest::addColumn<QString>("sizeShown");
        // The text around the filling takes 11 bytes, 9 before it and 2 after, so the answer is
        // exactly 4 MB.
        const QByteArray fourMb = "{\"data\":\"" + QByteArray(4 * 1024 * 1024 - 11, 'a') + "\"}";
        QTest::newRow("300 answers of 4 MB") << fourMb << 300 << "（共 4.0 MB）";
        // Cut anywhere, a character of three bytes is never split.
        QByteArray chinese;
        // Each round adds 9 bytes, so the text ends a few bytes above 3 MB, which still shows as
        // 3.0.
        while (chinese.size() < 3 * 1024 * 1024)
            chinese += "晴川阅";
        QTest::newRow("Chinese text") << chinese << 20 << "（共 3.0 MB）";
        // Alone in the log, still no more than half the room.
        QTest::newRow("one answer of 20 MB") << QByteArray(20 * 1024 * 1024, 'z') << 1 << "（共 20.0 MB）";
    }
    void boundedByTheBytesOfBodies()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, answers);
        QFETCH(QString, sizeShown);
        NetworkLogger logger;
        qint64 most = 0;
        for (int i = 0; i < answers; ++i) {
            auto record = logger.start("GET", QStringLiteral("/big/%1").arg(i), std::nullopt, {});
            logger.completeMasked(record, answer, 200);
            // Measured after every answer, since the limit has to hold all along and not just at
            // the end.
            most = std::max(most, logger.heldBodyBytes());
        }
        QVERIFY2(most <= NetworkLogger::maxBodyBytes, qPrintable(QString::number(most)));

        const QList<NetworkRecordPtr> records = logger.records();
        // Of 300 answers only maxRecords stay; with 20 or 1 nothing is pushed out, so bodies are
        // cut to make room without removing records.
        QCOMPARE(records.size(), std::min(answers, NetworkLogger::maxRecords));
        qint64 held = 0;
        for (const NetworkRecordPtr &record : records) {
            QCOMPARE(record->statusCode(), std::optional(200));
            const LoggedBody &body = *record->loggedResponseBody();
            // The size is that of the full answer even when only its beginning is kept; the note
            // at the end of the text is made from it.
            QCOMPARE(body.size, answer.size());
            QVERIFY(answer.startsWith(body.kept));
            held += body.kept.size();
            const QString text = *record->responseBody();
            if (body.isCut()) {
                QVERIFY2(text.endsWith("…" + sizeShown), qPrintable(text.right(20)));
                // A cut through the middle of a character would show up as a replacement character
                // after decoding.
                QVERIFY(!text.contains(QChar::ReplacementCharacter));
            } else {
                QCOMPARE(text.size(), QString::fromUtf8(answer).size());
            }
        }
        // The running count has to match what is really kept. The requests here have no bodies, so
        // the answers make up the whole sum.
        QCOMPARE(held, logger.heldBodyBytes());
        // The newest answer is shown whole unless it alone is too large.
        QCOMPARE(records.first()->loggedResponseBody()->isCut(),
                 answer.size() > NetworkLogger::maxBodyBytes / 2);
        // With a single answer the oldest is also the newest, so this is asked only of the longer
        // runs.
        if (answers > 4)
            QVERIFY(records.last()->loggedResponseBody()->isCut());

        // Records that leave the log, by its cap or by clear(), give their room back.
        logger.clear();
        QCOMPARE(logger.heldBodyBytes(), 0);
    }

private:
    FakePlatform m_fakes{};
};

QTEST_GUILESS_MAIN(TestNetworkLogger)
#include "test_network_logger.moc"
