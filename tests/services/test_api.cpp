/*
 * Drives the API client against a loopback server and checks four things: what goes over the wire,
 * what the caller gets back, what the session and its stores hold, and what the network log
 * records. A typical test signs in, scripts one or more routes, runs a request and then compares
 * the recorded requests, the client's state and the newest log record. The clock is frozen at
 * kNow, so expiry times compare exactly. Session writes can go on after a call has returned, so
 * tests wait for them before looking at the stores.
 */
#include "api_test_support.h"
#include "services/api_account.h"

#include "services/settings.h"
#include "support/environment.h"
#include "support/task_wait.h"

#include <QCoroTimer>
#include <QSignalSpy>
#include <QTcpServer>

using namespace apitest;
using namespace std::chrono_literals;

namespace {

// A credential store whose writes take a while, as a real secret service may.
class SlowCredentialStore : public CredentialStore
{
public:
    // Reads and removals go straight through; only writes are slow, so a removal can reach the
    // store while an earlier write is still waiting.
    QCoro::Task<std::optional<QString>> read(const QString &key) override
    {
        co_return co_await inner.read(key);
    }
    QCoro::Task<bool> write(const QString &key, const QString &secret) override
    {
        // Raised before the first suspension and lowered after the inner write, so zero means that
        // no write is under way. The sign-out test polls it to know when it may look at the store.
        ++writing;
        // Until this ends the inner store does not hold the secret. A removal in these 80 ms would
        // find nothing, and the write would then bring the secret back, unless the client keeps
        // the two in order.
        co_await QCoro::sleepFor(80ms);
        const bool written = co_await inner.write(key, secret);
        --writing;
        co_return written;
    }
    QCoro::Task<bool> remove(const QString &key) override { co_return co_await inner.remove(key); }

    // Public, so a test can look at the stored secrets at once instead of through a coroutine.
    FakeCredentialStore inner;
    int writing = 0; // writes on their way
};

// Turns an entry into the text form in which the preferences hold it. QJsonObject sorts its
// members, so "user" comes last here although the client writes it first; restore() has to find
// members by name.
QString entryText(const QJsonObject &entry)
{
    return QString::fromUtf8(compact(entry));
}

} // namespace

// Qt Test runs init() and cleanup() around each data row as well as around each plain test, so one
// row never meets the routes, stored values or session of the row before it. A slot ending in
// _data supplies the rows for the slot of the same name.
class TestApi : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }
    void init() { f.setUp(); }
    void cleanup() { f.tearDown(); }

    // ---- The exchange --------------------------------------------------------------------

    void platformAndClientType()
    {
        // Holds on a Linux build only; headers() expects the same name in X-App-Platform.
        QCOMPARE(platformName(), QStringLiteral("linux"));
        f.server->on("POST", "/api/v1/auth/email/login", sessionReply(session("A", "R")));
        testenv::waitTask(api().loginByEmail("a@b.c", "pw"));
        const auto sent = f.server->requestsTo("POST", "/api/v1/auth/email/login");
        QCOMPARE(parsedBody(sent.at(0)).toObject().value("client_type").toString(),
                 QStringLiteral("desktop"));
    }

    void headers_data()
    {
        QTest::addColumn<bool>("sessionCall");
        QTest::newRow("session call") << true;
        QTest::newRow("call without session") << false;
    }
    void headers()
    {
        QFETCH(bool, sessionCall);
        f.signIn("A1", "R1");
        f.server->on("GET", "/api/v1/x", Reply::data("1"));
        f.server->on("POST", "/api/v1/auth/email/send-code", Reply::data("null"));
        if (sessionCall)
            testenv::waitTask(api().request("GET", "/api/v1/x"));
        else
            testenv::waitTask(AccountApi::sendEmailCode("a@b.c", "register"));
        // signIn() clears the recorded requests after its login, so this counts the call under
        // test alone.
        QCOMPARE(f.server->requestCount(), 1);
        const RecordedRequest sent = f.server->requests().at(0);

        // The server records header names in lower case, whereas the log below keeps the spelling
        // the client used. The content type is expected even on the GET, which has no body. A map
        // compares without regard to order; the order is checked on the logged list.
        QMap<QString, QString> expected{
            {"content-type", "application/json"}, {"x-app-version", "1.2.3"}, {"x-app-platform", "linux"}};
        // The call without a session must not carry the token, even though the client is signed in
        // at this moment.
        if (sessionCall)
            expected.insert("authorization", "Bearer A1");
        QCOMPARE(clientHeaders(sent), expected);

        // The log holds the same headers in the order sent, the token masked.
        const auto record = NetworkLogger::instance().records().at(0);
        NetworkHeaders logged{
            {"Content-Type", "application/json"}, {"X-App-Version", "1.2.3"}, {"X-App-Platform", "linux"}};
        if (sessionCall)
            logged.append(NetworkHeader("Authorization", "Bearer ***"));
        QCOMPARE(record->requestHeaders(), logged);
    }

    void bodyIsCompactUtf8Json()
    {
        f.signIn();
        f.server->on("POST", "/api/v1/x", Reply::data("{}"));
        // JsonBody keeps the order given. A QJsonObject would sort its members and send "list"
        // before "n" and "名字", which the byte comparison below would catch.
        const JsonBody body{{"名字", "晴川 阅"}, {"n", 1}, {"list", QJsonArray{1, "二"}}};
        testenv::waitTask(api().request("POST", "/api/v1/x", body));
        // Members in the order given, no white space, raw UTF-8 (not escaped).
        QCOMPARE(f.server->requests().at(0).body, QByteArray(R"({"名字":"晴川 阅","n":1,"list":[1,"二"]})"));

        // Without a body nothing is sent.
        f.server->on("GET", "/api/v1/y", Reply::data("{}"));
        testenv::waitTask(api().request("GET", "/api/v1/y"));
        QVERIFY(f.server->requestsTo("GET", "/api/v1/y").at(0).body.isEmpty());
        // A request without a body is logged as having none, which is not the same as an empty
        // text.
        QCOMPARE(NetworkLogger::instance().records().at(0)->requestBody(), std::nullopt);
    }

    // The expected value tells two cases apart: a "data" member that is null gives Null, while an
    // answer with no such member gives Undefined. A body that is not JSON, or is JSON but no
    // object, also gives Undefined and is no failure as long as the status is a success.
    void answers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonValue>("expected");
        QTest::newRow("data object") << QByteArray(R"({"data":{"a":1}})") << 200
                                     << QJsonValue(QJsonObject{{"a", 1}});
        QTest::newRow("data list") << QByteArray(R"({"data":[1,2]})") << 201 << QJsonValue(QJsonArray{1, 2});
        QTest::newRow("data null") << QByteArray(R"({"data":null})") << 200 << QJsonValue(QJsonValue::Null);
        QTest::newRow("no data") << QByteArray(R"({"ok":true})") << 200 << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("not json") << QByteArray("OK") << 200 << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("json list") << QByteArray("[1]") << 200 << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("empty 204") << QByteArray() << 204 << QJsonValue(QJsonValue::Undefined);
    }
    void answers()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QJsonValue, expected);
        f.signIn();
        f.server->on("GET", "/api/v1/x", Reply::json(body, status));
        const QJsonValue data = testenv::waitTask(api().request("GET", "/api/v1/x"));
        QCOMPARE(data, expected);
        // The log lists the newest record first, so index 0 is this request and not the login that
        // signIn() made before it.
        const auto record = NetworkLogger::instance().records().at(0);
        QCOMPARE(record->statusCode(), std::optional<int>(status));
        // The log keeps the body as received, even where the caller gets Undefined: "OK" is logged
        // as "OK". The empty 204 answer is logged as a present but empty text, not as a missing
        // one.
        QCOMPARE(record->responseBody(), std::optional<QString>(QString::fromUtf8(body)));
    }

    // The message comes from error.message when that is a text or a number, so 42 becomes "42". In
    // every other row, whether the body is no JSON or a member is missing, null or a container,
    // the client falls back to its own text with the status in it.
    void failingStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("server message") << 404 << QByteArray(R"({"error":{"message":"X"}})") << "X";
        QTest::newRow("plain text") << 502 << QByteArray("<html>Bad Gateway</html>") << "请求失败 (502)";
        QTest::newRow("empty body") << 500 << QByteArray() << "请求失败 (500)";
        QTest::newRow("no error member") << 409 << QByteArray(R"({"data":1})") << "请求失败 (409)";
        QTest::newRow("error not an object") << 400 << QByteArray(R"({"error":"boom"})") << "请求失败 (400)";
        QTest::newRow("message null")
            << 403 << QByteArray(R"({"error":{"message":null}})") << "请求失败 (403)";
        QTest::newRow("message a number") << 422 << QByteArray(R"({"error":{"message":42}})") << "42";
        // Its JSON would be no message to read.
        QTest::newRow("message a list")
            << 400 << QByteArray(R"({"error":{"message":["名称","必填"]}})") << "请求失败 (400)";
        QTest::newRow("message an object")
            << 400 << QByteArray(R"({"error":{"message":{"name":"必填"}}})") << "请求失败 (400)";
        // Shown in a line or two: a message of any length keeps its first 200 characters, never
        // half a flag.
        QTest::newRow("message of 100,000 characters")
            << 400 << (R"({"error":{"message":")" + QByteArray("x").repeated(100'000) + R"("}})")
            << QString(QString(200, u'x') + QStringLiteral("…"));
        // One flag is two code points and four UTF-16 units, so 200 units hold 200 / 4 = 50 whole
        // flags. Counting code points instead would keep 100.
        QTest::newRow("message of flags")
            << 400 << (R"({"error":{"message":")" + QStringLiteral("🇨🇳").repeated(1'000).toUtf8() + R"("}})")
            << QString(QStringLiteral("🇨🇳").repeated(50) + QStringLiteral("…"));
    }
    void failingStatus()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        f.signIn();
        f.server->on("GET", "/api/v1/x", Reply::json(body, status));
        const auto failure = failureOf(api().request("GET", "/api/v1/x"));
        // A comparison that fails inside the lambda marks the test as failed but returns from the
        // lambda alone, so the checks after this statement still run.
        QVERIFY2(throws<ApiException>(failure,
                                      [&](const ApiException &e) {
                                          QCOMPARE(e.statusCode(), qint64(status));
                                          QCOMPARE(e.message(), message);
                                          QCOMPARE(e.text(), message); // the text is the message alone
                                      }),
                 qPrintable(describe(failure)));
        // A failing status is a completed exchange, and the session stays.
        QCOMPARE(NetworkLogger::instance().records().at(0)->statusCode(), std::optional<int>(status));
        QVERIFY(api().isSignedIn());
    }

    // An answer past the size limit fails like any other failed exchange, whether it declares
    // its length or streams without one, and the client stops taking it near the limit rather
    // than reading it to its end: the server offers twice the limit and counts what it sent.
    void answerOverTheSizeLimit_data()
    {
        // With a declared length the client can know from the headers that the answer is too long;
        // without one it has to count the bytes as they come in. Both ways must end in the same
        // error.
        QTest::addColumn<bool>("declareLength");
        QTest::newRow("declared length") << true;
        QTest::newRow("chunked, no length") << false;
    }
    void answerOverTheSizeLimit()
    {
        QFETCH(bool, declareLength);
        f.signIn();
        // Sent as it is: the test server would compress JSON, and the length is the point here.
        const Reply huge = Reply::stream(2 * Api::answerSizeLimit, "a", declareLength);
        f.server->on("GET", "/api/v1/huge", huge);
        const auto failure = failureOf(api().request("GET", "/api/v1/huge"));
        const QString text = QStringLiteral("服务器返回的内容过大（超过 32 MB），已停止接收");
        QVERIFY2(throws<AnswerTooLargeError>(failure,
                                             [&](const AnswerTooLargeError &e) { QCOMPARE(e.text(), text); }),
                 qPrintable(describe(failure)));
        // No status is compared here: unlike a failing status, an answer that was cut off is
        // logged as a failed exchange with the error's text.
        const auto record = NetworkLogger::instance().records().at(0);
        QVERIFY(record->isFailed());
        QCOMPARE(record->error(), std::optional<QString>(text));
        QVERIFY(api().isSignedIn());
        const qint64 sent = *huge.streamed;
        // The message names a limit of 32 MB, so the server offers 64 MB and must have sent less
        // than 40 MB. The 8 MB of room cover what is already on its way or in socket buffers when
        // the client stops reading.
        QVERIFY2(sent < Api::answerSizeLimit + 8 * 1024 * 1024, qPrintable(QString::number(sent)));

        // The client reads the next answer as usual.
        f.server->on("GET", "/api/v1/small", Reply::data("7"));
        QCOMPARE(testenv::waitTask(api().request("GET", "/api/v1/small")), QJsonValue(7));
    }

    // Large answers are decoded away from the UI thread and read exactly as small ones.
    void largeAnswers_data()
    {
        // Each row reduces its result to one text, "outcome", so that values, format errors and
        // failing statuses can share a single comparison in largeAnswers().
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");

        QJsonArray rows;
        for (int i = 0; i < 120000; ++i)
            rows.append(QJsonObject{{"id", i}, {"name", QStringLiteral("晴川 %1").arg(i)}});
        const QByteArray list = compact(QJsonObject{{"data", QJsonObject{{"items", rows}}}});
        // Guards the test data: a later change to the rows must not quietly turn this into a small
        // answer. The shortest row takes 26 bytes, so 120,000 rows come to more than 3 MB.
        QVERIFY(list.size() > 2 * 1024 * 1024);
        QTest::newRow("a long list") << 200 << list << "120000 items, last 晴川 119999";
        // The extra item stands at the very end, so masking has to reach the last part of a long
        // answer and not only its start.
        QJsonArray withToken = rows;
        withToken.append(QJsonObject{{"refresh_token", "secret-refresh"}, {"name", "晴川 end"}});
        QTest::newRow("a long list holding a token")
            << 200 << compact(QJsonObject{{"data", QJsonObject{{"items", withToken}}}})
            << "120001 items, last 晴川 end";
        QByteArray broken = list;
        // The byte 0xFF occurs nowhere in valid UTF-8, so the answer is broken wherever the middle
        // happens to fall. Writing through the index detaches the copy, and "list" itself stays
        // intact for the first row.
        broken[broken.size() / 2] = '\xff';
        QTest::newRow("not UTF-8") << 200 << broken << "format error";
        QTest::newRow("failing status, long page")
            << 502 << QByteArray(3 * 1024 * 1024, 'x') << "请求失败 (502)";
        // The message follows 3 MB of padding, so it is found only if the whole body is decoded.
        QTest::newRow("failing status with a message after a long text")
            << 400
            << QByteArray(R"({"pad":")" + QByteArray(3 * 1024 * 1024, 'x') +
                          R"(","error":{"message":"太长"}})")
            << "太长";
    }
    void largeAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        f.signIn();
        Reply large = Reply::json(body, status);
        large.contentType = QStringLiteral("application/octet-stream"); // not compressed on the way
        f.server->on("GET", "/api/v1/large", large);
        QCoro::Task<QJsonValue> call = api().request("GET", "/api/v1/large");
        std::optional<QJsonValue> data;
        std::exception_ptr failure;
        // The failure is kept rather than passed on, because for some rows it is the expected
        // outcome.
        try {
            data = testenv::waitTask(std::move(call));
        } catch (...) {
            failure = std::current_exception();
        }
        QString seen;
        if (data) {
            const QJsonArray items = data->toObject().value("items").toArray();
            seen = QStringLiteral("%1 items, last %2")
                       .arg(QString::number(items.size()), items.last().toObject().value("name").toString());
        } else if (throws<FormatError>(failure)) {
            seen = QStringLiteral("format error");
        } else if (throws<ApiException>(failure)) {
            // throws() only tells the type here, so the exception is raised once more to read its
            // message. A callback could do this too, but "seen" is needed after the branches.
            try {
                std::rethrow_exception(failure);
            } catch (const ApiException &e) {
                seen = e.message();
            }
        } else {
            seen = describe(failure);
        }
        QCOMPARE(seen, outcome);
        // The log holds the whole answer as text, masked as a short one is.
        const NetworkRecordPtr record = NetworkLogger::instance().records().at(0);
        // The row that is not UTF-8 leaves its record pending, as bodyThatIsNotUtf8() shows, so
        // there is no logged answer to compare.
        if (record->isCompleted()) {
            const QString logged = record->responseBody().value_or(QString());
            QCOMPARE(logged, NetworkLogger::maskBody(QString::fromUtf8(body)));
            // Checked on its own because the comparison above would also hold if maskBody() let
            // the token through on both sides.
            QVERIFY(!logged.contains(QStringLiteral("secret-refresh")));
        }
    }

    void bodyThatIsNotUtf8()
    {
        f.signIn();
        // Neither 0xFF nor 0xFE can occur in UTF-8, so the text is refused although the JSON
        // around it is well formed.
        f.server->on("GET", "/api/v1/x", Reply::json(QByteArray("{\"data\":\"\xff\xfe\"}"), 200));
        const auto failure = failureOf(api().request("GET", "/api/v1/x"));
        QVERIFY2(throws<FormatError>(failure), qPrintable(describe(failure)));
        // The request was logged when it was sent, but the answer could not be turned into text,
        // so the record is neither completed nor failed.
        QVERIFY(NetworkLogger::instance().records().at(0)->isPending());
    }

    void signedOutRequestSendsNothing()
    {
        // The route would answer, so a request that went out by mistake would succeed and be
        // counted below.
        f.server->on("GET", "/api/v1/x", Reply::data("1"));
        const auto failure = failureOf(api().request("GET", "/api/v1/x"));
        QVERIFY(throws<ApiException>(failure, [](const ApiException &e) {
            // The client makes this 401 itself. No server is asked and no log record is created.
            QCOMPARE(e.statusCode(), qint64(401));
            QCOMPARE(e.message(), QStringLiteral("未登录"));
        }));
        QCOMPARE(f.server->requestCount(), 0);
        QVERIFY(NetworkLogger::instance().records().isEmpty());
    }

    // A 401 on a call that carries no token says nothing about the session. It goes straight to
    // the caller: no refresh is tried and the user stays signed in.
    void callWithoutSessionGets401Plainly()
    {
        f.signIn();
        f.server->on("POST", "/api/v1/auth/email/send-code", Reply::error(401, "bad"));
        const auto failure = failureOf(AccountApi::sendEmailCode("a@b.c", "reset"));
        QVERIFY(throws<ApiException>(failure,
                                     [](const ApiException &e) { QCOMPARE(e.statusCode(), qint64(401)); }));
        QCOMPARE(f.server->requestsTo("POST", "/api/v1/auth/refresh").size(), 0);
        QVERIFY(api().isSignedIn());
    }

    void headerTimeout()
    {
        f.signIn();
        // Set after the sign-in, so the short limit applies to the late request alone. The server
        // waits 700 ms before its headers, well past the 150 ms allowed.
        api().setHeaderTimeout(150ms);
        Reply late = Reply::data("1");
        late.delayBeforeHeadersMs = 700;
        f.server->on("GET", "/api/v1/late", late);
        const auto failure = failureOf(api().request("GET", "/api/v1/late"));
        QVERIFY2(throws<TimeoutError>(failure), qPrintable(describe(failure)));
        const auto record = NetworkLogger::instance().records().at(0);
        QVERIFY(record->isFailed());
        // The log stores the same text the exception gives. Since no headers arrived in time, the
        // record has a duration but neither a status nor a body.
        QCOMPARE(record->error(), std::optional<QString>(TimeoutError().text()));
        QVERIFY(record->duration().has_value());
        QCOMPARE(record->statusCode(), std::nullopt);
        QCOMPARE(record->responseBody(), std::nullopt);
        QVERIFY(api().isSignedIn());
    }

    void bodyAfterHeadersHasNoLimit()
    {
        f.signIn();
        api().setHeaderTimeout(150ms);
        Reply slow = Reply::data(R"({"text":"a long answer that trickles in"})");
        // Four chunks have three pauses between them, 3 x 120 = 360 ms. The limit of 150 ms covers
        // only the wait for the headers, so the body may take longer than that.
        slow.slowBodyChunks = 4;
        slow.slowBodyChunkDelayMs = 120; // 360 ms in all, well over the limit
        f.server->on("GET", "/api/v1/slow", slow);
        const QJsonValue data = testenv::waitTask(api().request("GET", "/api/v1/slow"));
        QCOMPARE(data.toObject().value("text").toString(), QStringLiteral("a long answer that trickles in"));
    }

    void connectionFailure()
    {
        // Signs in while the server can still be reached. Without a session the request would fail
        // with a 401 before any connection was tried.
        f.signIn();
        // A port that was free a moment ago: nothing listens there.
        QTcpServer probe;
        // With no port given the system picks a free one. Closing the probe gives it back, so a
        // connection to it is refused at once instead of running into the time limit.
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        api().setServerUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
        const auto failure = failureOf(api().request("GET", "/api/v1/x"));
        QVERIFY2(throws<ConnectionError>(failure), qPrintable(describe(failure)));
        QVERIFY(NetworkLogger::instance().records().at(0)->isFailed());
        QVERIFY(api().isSignedIn());
    }

    void serverAddress()
    {
        f.signIn();
        f.server->on("GET", "/api/v1/x", Reply::data("1"));

        // Without an address of its own the client uses the installation's.
        InstallationSettings::set(
            InstallationSettings::fromJson(QJsonObject{{"server_url", f.server->baseUrl()}}));
        // Takes away the address that setUp() gave the client, so only the installation's address
        // is left to use.
        api().setServerUrl(QString());
        QCOMPARE(api().serverUrl(), f.server->baseUrl());
        QCOMPARE(testenv::waitTask(api().request("GET", "/api/v1/x")), QJsonValue(1));

        // None configured: every request fails, and nothing is logged.
        InstallationSettings::set(InstallationSettings::fromJson(QJsonObject{}));
        // Empties the log of the sign-in and the successful request, so the check at the end
        // speaks only of the refused ones.
        NetworkLogger::instance().clear();
        QVERIFY(throws<ConnectionError>(failureOf(api().request("GET", "/api/v1/x"))));
        // A call without a session needs an address just as much, and fails in the same way.
        QVERIFY(throws<ConnectionError>(failureOf(AccountApi::sendEmailCode("a@b.c", "register"))));

        // An address that would carry the token in the clear to another machine is refused.
        api().setServerUrl(QStringLiteral("http://api.example.com"));
        // The loopback server is also reached by plain http, so it is the combination with another
        // host that is refused. This happens before a log record is made.
        QVERIFY(throws<ConnectionError>(failureOf(api().request("GET", "/api/v1/x"))));
        QVERIFY(NetworkLogger::instance().records().isEmpty());
        // These settings belong to the process and the fixture does not reset them, so the test
        // loads the regular ones again for the tests that follow.
        InstallationSettings::set(InstallationSettings::load());
    }

    void redirectsStayOnTheServer()
    {
        f.signIn("A1");
        Reply same = Reply::json("", 302);
        same.headers.insert("Location", f.server->baseUrl() + "/api/v1/moved");
        f.server->on("GET", "/api/v1/old", same);
        f.server->on("GET", "/api/v1/moved", Reply::data(R"("here")"));
        QCOMPARE(testenv::waitTask(api().request("GET", "/api/v1/old")), QJsonValue("here"));
        // A redirect within the same origin is followed with the token; without it the moved
        // address could not serve a session call.
        QCOMPARE(f.server->requestsTo("GET", "/api/v1/moved").at(0).header("authorization"),
                 QStringLiteral("Bearer A1"));

        // Another origin (another port is another origin) never sees the request or the token.
        LoopbackServer elsewhere;
        // The route would answer, so a redirect that was followed would end in success and show in
        // the count below.
        elsewhere.on("GET", "/steal", Reply::data("1"));
        Reply away = Reply::json("", 302);
        away.headers.insert("Location", elsewhere.baseUrl() + "/steal");
        f.server->on("GET", "/api/v1/away", away);
        const auto failure = failureOf(api().request("GET", "/api/v1/away"));
        QVERIFY2(throws<ConnectionError>(failure), qPrintable(describe(failure)));
        QCOMPARE(elsewhere.requestCount(), 0);
        QVERIFY(api().isSignedIn());
    }

    // "%2E%2E" is the escaped form of "..". A URL library or a server may resolve it and reach the
    // parent path, so the client rejects such a path itself, with a format error and before
    // anything is sent.
    void dotSegmentsAreNeverSent()
    {
        f.signIn();
        // Answers every path, so the count of zero holds whatever form the path might have taken
        // on the way.
        f.server->fallback([](const RecordedRequest &) { return Reply::data("{}"); });
        const auto failure = failureOf(api().request("GET", "/api/v1/content/dictionary/%2E%2E"));
        QVERIFY2(throws<FormatError>(failure), qPrintable(describe(failure)));
        QCOMPARE(f.server->requestCount(), 0);
    }

    // ---- Refresh and sign-out ------------------------------------------------------------

    void concurrent401sShareOneRefresh()
    {
        f.signIn("A1", "R1");
        // The answer depends on the token alone: A1 is refused and A2 accepted. A call can
        // therefore succeed only by trying again after the refresh.
        f.server->on("GET", "/api/v1/a", [](const RecordedRequest &r) {
            return r.header("authorization") == "Bearer A2" ? Reply::data(R"("ok")")
                                                            : Reply::error(401, "expired");
        });
        Reply refreshed = sessionReply(session("A2", "R2"));
        // Keeps the refresh open for 300 ms, so the second 401 comes in while it is still running
        // and has to join it.
        refreshed.delayBeforeHeadersMs = 300;
        f.server->on("POST", "/api/v1/auth/refresh", refreshed);
        QSignalSpy changed(&api(), &Api::changed);

        // A QCoro task starts as soon as it is created, so both requests are on their way before
        // the first wait. Waiting for each in turn would let the first refresh finish before the
        // second call began.
        auto first = api().request("GET", "/api/v1/a");
        auto second = api().request("GET", "/api/v1/a");
        QCOMPARE(testenv::waitTask(std::move(first)), QJsonValue("ok"));
        QCOMPARE(testenv::waitTask(std::move(second)), QJsonValue("ok"));

        const auto refreshes = f.server->requestsTo("POST", "/api/v1/auth/refresh");
        QCOMPARE(refreshes.size(), 1);
        // The refresh token travels in the body. The refused access token is not sent along, as
        // the next check shows.
        QCOMPARE(parsedBody(refreshes.at(0)), QJsonValue(QJsonObject{{"refresh_token", "R1"}}));
        QVERIFY(!refreshes.at(0).hasHeader("authorization"));
        const auto calls = f.server->requestsTo("GET", "/api/v1/a");
        QCOMPARE(calls.size(), 4); // each: the refused try and one retry
        int retries = 0;
        for (const auto &c : calls)
            retries += c.header("authorization") == "Bearer A2";
        QCOMPARE(retries, 2);
        QCOMPARE(api().accessToken(), std::optional<QString>("A2"));
        QCOMPARE(changed.size(), 1); // the refresh saved a login
        // The request returns before the credential store has taken the new token, so this has to
        // be polled.
        QTRY_COMPARE(f.fakes.credentials->secrets.value("velmora_refresh_token"), QStringLiteral("R2"));

        // A finished refresh is never reused: the next 401 starts a new one.
        f.server->on("GET", "/api/v1/b", [](const RecordedRequest &r) {
            return r.header("authorization") == "Bearer A3" ? Reply::data("1") : Reply::error(401, "expired");
        });
        // From here on the refresh route hands out A3. The request to /b goes out with A2, is
        // refused, refreshes and succeeds with A3.
        f.server->on("POST", "/api/v1/auth/refresh", sessionReply(session("A3", "R3")));
        QCOMPARE(testenv::waitTask(api().request("GET", "/api/v1/b")), QJsonValue(1));
        // The count covers the whole test: the one shared refresh from before and this new one.
        QCOMPARE(f.server->requestsTo("POST", "/api/v1/auth/refresh").size(), 2);
    }

    void persisting401SignsOutOnce()
    {
        f.signIn("A1", "R1");
        // Waits until the login is stored. Otherwise the missing entry further down could mean
        // that it was never written instead of removed.
        QTRY_VERIFY(f.fakes.preferences->values.contains("velmora_session"));
        // The two messages tell which try the caller hears of: "expired" answers the first, "still
        // refused" the retry with the new token.
        f.server->on("GET", "/api/v1/a", [](const RecordedRequest &r) {
            return Reply::error(401, r.header("authorization") == "Bearer A2" ? "still refused" : "expired");
        });
        Reply refreshed = sessionReply(session("A2", "R2"));
        refreshed.delayBeforeHeadersMs = 200;
        f.server->on("POST", "/api/v1/auth/refresh", refreshed);
        QSignalSpy changed(&api(), &Api::changed);

        auto first = api().request("GET", "/api/v1/a");
        auto second = api().request("GET", "/api/v1/a");
        // Both entries of the list are evaluated before the loop body runs, so both calls have
        // ended and the sign-out is done when the first failure is checked.
        for (auto failure : {failureOf(std::move(first)), failureOf(std::move(second))}) {
            QVERIFY2(throws<ApiException>(failure,
                                          [](const ApiException &e) {
                                              QCOMPARE(e.statusCode(), qint64(401));
                                              QCOMPARE(e.message(), QStringLiteral("still refused"));
                                          }),
                     qPrintable(describe(failure)));
        }
        QVERIFY(!api().isSignedIn());
        // The sign-out clears the user and the refresh token in memory as well as the entry and
        // the secrets in the stores.
        QCOMPARE(api().user(), std::nullopt);
        QCOMPARE(api().refreshToken(), std::nullopt);
        QVERIFY(!f.fakes.preferences->values.contains("velmora_session"));
        QVERIFY(f.fakes.credentials->secrets.isEmpty());
        QCOMPARE(changed.size(), 2); // the refresh's saved login, then one sign-out
        // Signed out locally: the server is not told.
        QCOMPARE(f.server->requestsTo("POST", "/api/v1/auth/logout").size(), 0);
    }

    void refusedRefreshSignsOut()
    {
        f.signIn("A1", "R1");
        f.server->on("GET", "/api/v1/a", Reply::error(401, "expired"));
        f.server->on("POST", "/api/v1/auth/refresh", Reply::error(401, "refresh refused"));
        QSignalSpy changed(&api(), &Api::changed);
        const auto failure = failureOf(api().request("GET", "/api/v1/a"));
        // The caller gets the refusal of the refresh, not the "expired" of its own request.
        QVERIFY(throws<ApiException>(failure, [](const ApiException &e) {
            QCOMPARE(e.message(), QStringLiteral("refresh refused"));
        }));
        QVERIFY(!api().isSignedIn());
        QCOMPARE(changed.size(), 1);
        // With no new token there is nothing to retry with, so the request is sent once only.
        QCOMPARE(f.server->requestsTo("GET", "/api/v1/a").size(), 1);
    }

    // The client refreshes ahead of time when the access token has little time left. The two rows
    // sit on either side of 30 seconds, and the frozen clock keeps the test's own running time
    // from shifting 31 to 29. Exactly 30 is not tested.
    void nearExpiryRefreshesFirst_data()
    {
        QTest::addColumn<int>("expiresIn");
        QTest::addColumn<bool>("refreshed");
        QTest::newRow("29 s left") << 29 << true;
        QTest::newRow("31 s left") << 31 << false;
    }
    void nearExpiryRefreshesFirst()
    {
        QFETCH(int, expiresIn);
        QFETCH(bool, refreshed);
        f.signIn("A1", "R1", expiresIn);
        f.server->on("POST", "/api/v1/auth/refresh", sessionReply(session("A2", "R2")));
        f.server->on("GET", "/api/v1/a", Reply::data("1"));
        testenv::waitTask(api().request("GET", "/api/v1/a"));
        QCOMPARE(f.server->requestsTo("POST", "/api/v1/auth/refresh").size(), refreshed ? 1 : 0);
        const auto calls = f.server->requestsTo("GET", "/api/v1/a");
        // The request goes out once in both rows, since the refresh comes before it and not after
        // a 401.
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.at(0).header("authorization"),
                 refreshed ? QStringLiteral("Bearer A2") : QStringLiteral("Bearer A1"));
    }

    void refreshTimeoutKeepsTheSession()
    {
        // Ten seconds are inside the refresh margin, so the request cannot be sent before the
        // refresh has been answered.
        f.signIn("A1", "R1", 10);
        QTRY_VERIFY(f.fakes.preferences->values.contains("velmora_session"));
        api().setHeaderTimeout(150ms);
        Reply late = sessionReply(session("A2", "R2"));
        late.delayBeforeHeadersMs = 700;
        f.server->on("POST", "/api/v1/auth/refresh", late);
        f.server->on("GET", "/api/v1/a", Reply::data("1"));
        const auto failure = failureOf(api().request("GET", "/api/v1/a"));
        QVERIFY2(throws<TimeoutError>(failure), qPrintable(describe(failure)));
        // A timeout does not say whether the refresh token is still good, so both tokens and the
        // stored entry stay as they were. Compare refusedRefreshSignsOut(), where the server said
        // no.
        QCOMPARE(api().accessToken(), std::optional<QString>("A1"));
        QCOMPARE(api().refreshToken(), std::optional<QString>("R1"));
        QVERIFY(f.fakes.preferences->values.contains("velmora_session"));
        // The request itself is given up, not sent with the old token.
        QCOMPARE(f.server->requestsTo("GET", "/api/v1/a").size(), 0);
    }

    void refreshAnsweredAfterSignOutIsDropped()
    {
        f.signIn("A1", "R1", 10);
        Reply late = sessionReply(session("A2", "R2"));
        late.delayBeforeHeadersMs = 400;
        f.server->on("POST", "/api/v1/auth/refresh", late);
        f.server->on("GET", "/api/v1/a", Reply::data("1"));
        auto pending = api().request("GET", "/api/v1/a");
        // Waits until the refresh has reached the server, so that the sign-out falls into the 400
        // ms before its answer.
        QTRY_COMPARE(f.server->requestsTo("POST", "/api/v1/auth/refresh").size(), 1);
        // With false the server is not told, so the late refresh is the only exchange still open.
        testenv::waitTask(api().logout(false));
        // Created after the sign-out, whose own notification would otherwise be counted. Zero then
        // means that the late answer changed nothing.
        QSignalSpy changed(&api(), &Api::changed);

        const auto failure = failureOf(std::move(pending));
        QVERIFY(throws<ApiException>(failure,
                                     [](const ApiException &e) { QCOMPARE(e.statusCode(), qint64(401)); }));
        QVERIFY(!api().isSignedIn());
        QCOMPARE(changed.size(), 0);
        QCOMPARE(f.server->requestsTo("GET", "/api/v1/a").size(), 0);
        // The stores may only be read once all writes have ended; an empty store before that could
        // simply mean that a write is still to come.
        QTRY_VERIFY(api().sessionStored().isFinished());
        QVERIFY(f.fakes.credentials->secrets.isEmpty());
        QVERIFY(!f.fakes.preferences->values.contains("velmora_session"));
    }

    void signOutIsNeverOvertakenByAnOlderWrite()
    {
        auto slow = std::make_unique<SlowCredentialStore>();
        // Ownership goes to the platform with the next line. The plain pointer stays usable until
        // tearDown() clears the platform.
        SlowCredentialStore *store = slow.get();
        Platform::instance().registerCredentials(std::move(slow));
        f.server->on("POST", "/api/v1/auth/email/login", sessionReply(session("A1", "R1")));
        testenv::waitTask(api().loginByEmail("a@b.c", "pw")); // its write is still on its way
        // The login has returned within the 80 ms delay, so nothing is stored yet. This proves
        // that the sign-out below really meets a write in progress.
        QVERIFY(store->inner.secrets.isEmpty());
        testenv::waitTask(api().logout(false));
        QTRY_COMPARE(store->writing, 0); // the sign-in's own writes have ended as well
        // Still empty after the older writes have ended: the removal took effect last.
        QVERIFY(store->inner.secrets.isEmpty());
        QVERIFY(!f.fakes.preferences->values.contains("velmora_session"));
    }

    void withoutCredentialStoreTheSessionStaysInMemory()
    {
        // Set before the sign-in, so the very first attempt to store the tokens fails.
        f.fakes.credentials->available = false;
        f.signIn("A1", "R1");
        QTRY_VERIFY(api().sessionStored().isFinished());
        QVERIFY(api().isSignedIn());
        // The entry with the user and the times is not left behind either. It is of no use at the
        // next start without the tokens, as the "no tokens stored" row of restore_data() shows.
        QVERIFY(!f.fakes.preferences->values.contains("velmora_session"));
        QVERIFY(f.fakes.credentials->secrets.isEmpty());
        f.server->on("GET", "/api/v1/a", Reply::data("1"));
        QCOMPARE(testenv::waitTask(api().request("GET", "/api/v1/a")), QJsonValue(1));
    }

    void loginStoresTheSession()
    {
        QSignalSpy changed(&api(), &Api::changed);
        // Both lifetimes are left out of the answer, which makes the client fall back to its
        // defaults: 15 x 60 = 900 s and 30 x 86,400 = 2,592,000 s.
        f.server->on("POST", "/api/v1/auth/email/login",
                     sessionReply(session("A1", "R1", std::nullopt, std::nullopt)));
        testenv::waitTask(api().loginByEmail("a@b.c", "pw"));
        QCOMPARE(changed.size(), 1);
        // Default lifetimes: 15 minutes and 30 days.
        QCOMPARE(api().accessExpiresAt(), kNow.addSecs(900));
        QCOMPARE(api().refreshExpiresAt(), kNow.addSecs(2'592'000));
        QTRY_VERIFY(f.fakes.preferences->values.contains("velmora_session"));
        const QJsonObject entry =
            QJsonDocument::fromJson(f.fakes.preferences->values.value("velmora_session").toString().toUtf8())
                .object();
        // The comparison covers the whole object, so it also proves that the entry holds no token.
        // Those are in the credential store alone.
        QCOMPARE(entry, (QJsonObject{{"user", QJsonObject{{"id", 7}, {"nickname", "小明"}}},
                                     {"access_exp", double(kNow.addSecs(900).toMSecsSinceEpoch())},
                                     {"refresh_exp", double(kNow.addSecs(2'592'000).toMSecsSinceEpoch())}}));
        QCOMPARE(f.fakes.credentials->secrets.value("velmora_access_token"), QStringLiteral("A1"));
        QCOMPARE(f.fakes.credentials->secrets.value("velmora_refresh_token"), QStringLiteral("R1"));
    }

    // Lifetimes come as JSON numbers and so can be any double. The client must hold them between
    // zero and a century before it counts with them: converting 2^63 or more to a 64-bit integer
    // is undefined in C++, and a date so far off could not be stored.
    void lifetimesAtTheEndsGiveASaneExpiry_data()
    {
        QTest::addColumn<double>("lifetime");
        QTest::addColumn<qint64>("heldS");
        // 3,153,600,000 seconds do not fit into a signed 32-bit int; the LL suffix makes the whole
        // product 64 bits wide.
        const qint64 century = 100LL * 365 * 24 * 3600;
        QTest::newRow("an hour") << 3600.0 << qint64(3600);
        QTest::newRow("a century and a second") << double(century + 1) << century;
        QTest::newRow("2^53") << 9007199254740992.0 << century;
        QTest::newRow("2^63") << 9223372036854775808.0 << century;
        QTest::newRow("2^64") << 18446744073709551616.0 << century;
        QTest::newRow("1e300") << 1e300 << century;
        // A negative lifetime becomes zero, so the token expires at the very moment it is
        // received.
        QTest::newRow("-1") << -1.0 << qint64(0);
        QTest::newRow("-2^63") << -9223372036854775808.0 << qint64(0);
    }
    void lifetimesAtTheEndsGiveASaneExpiry()
    {
        QFETCH(double, lifetime);
        QFETCH(qint64, heldS);
        QJsonObject answer = session("A1", "R1", std::nullopt, std::nullopt);
        // session() takes whole numbers only, so the doubles are put in afterwards. A QJsonObject
        // hands out copies, which is why "tokens" is taken out, changed and inserted again.
        QJsonObject tokens = answer.value("tokens").toObject();
        tokens.insert("expires_in", lifetime);
        tokens.insert("refresh_expires_in", lifetime);
        answer.insert("tokens", tokens);
        f.server->on("POST", "/api/v1/auth/email/login", sessionReply(answer));
        wait(api().loginByEmail("a@b.c", "pw"));
        QCOMPARE(api().accessExpiresAt(), kNow.addSecs(heldS));
        QCOMPARE(api().refreshExpiresAt(), kNow.addSecs(heldS));

        if (heldS == 0)
            return; // spent: the next start begins signed out
        // The stored entry gives the same expiry back at the next start.
        QTRY_VERIFY(api().sessionStored().isFinished());
        QVERIFY(f.fakes.preferences->values.contains("velmora_session"));
        // Replaces only the client and keeps the platform fakes, as a restart would. The new
        // client knows no server address until it is given one.
        ServiceRegistry::instance().install(std::make_unique<Api>());
        api().setServerUrl(f.server->baseUrl());
        wait(api().restore());
        // The entry holds the time in milliseconds as a double. Even a century ahead that is
        // 4,853,600,000,000, far below 2^53, so the value comes back exactly.
        QCOMPARE(api().accessExpiresAt(), kNow.addSecs(heldS));
        QCOMPARE(api().refreshExpiresAt(), kNow.addSecs(heldS));
    }

    void sessionSurvivesARestart_data()
    {
        QTest::addColumn<QString>("nickname");
        // Chained QString::arg() once made the first unreadable and changed the second.
        QTest::newRow("%1") << QStringLiteral("小明%1");
        QTest::newRow("%2 and a quote") << QStringLiteral("%2 \"小明\"");
    }
    void sessionSurvivesARestart()
    {
        QFETCH(QString, nickname);
        // The nickname looks like a placeholder of QString::arg(). If the entry were built by
        // chained calls, the time meant for a later placeholder would land inside the name.
        const QJsonObject user{{"id", 7}, {"nickname", nickname}};
        f.server->on("POST", "/api/v1/auth/email/login",
                     sessionReply(session("A1", "R1", 3600, 86400, user)));
        wait(api().loginByEmail("a@b.c", "pw"));
        QTRY_VERIFY(f.fakes.preferences->values.contains("velmora_session"));

        // A new start: a fresh client over the same preferences and credential store.
        ServiceRegistry::instance().install(std::make_unique<Api>());
        api().setServerUrl(f.server->baseUrl());
        // Has to be created after the install: api() now gives the new client, and a spy on the
        // old one would see nothing.
        QSignalSpy changed(&api(), &Api::changed);
        wait(api().restore());
        QVERIFY(api().isSignedIn());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(api().user(), std::optional<QJsonObject>(user));
        QCOMPARE(api().accessToken(), std::optional<QString>("A1"));
        QCOMPARE(api().accessExpiresAt(), kNow.addSecs(3600));
        QCOMPARE(api().refreshExpiresAt(), kNow.addSecs(86400));
        // The access token has an hour left by the frozen clock, so restore() needs no refresh.
        QCOMPARE(f.server->requestCount(), 1); // the sign-in alone: nothing refreshed
    }

    void storedEntryKeepsItsMemberOrder()
    {
        f.signIn("A1", "R1");
        QTRY_VERIFY(f.fakes.preferences->values.contains("velmora_session"));
        // Compared as text, since parsing would lose the order of the members. With kNow at
        // 1,700,000,000,000 the times are 1,700,003,600,000 and 1,700,086,400,000.
        const QString expected = QStringLiteral(R"({"user":{"id":7,"nickname":"小明"},"access_exp":%1,)"
                                                R"("refresh_exp":%2})")
                                     .arg(kNow.addSecs(3600).toMSecsSinceEpoch())
                                     .arg(kNow.addSecs(86400).toMSecsSinceEpoch());
        QCOMPARE(f.fakes.preferences->values.value("velmora_session").toString(), expected);
    }

    // Every row is a successful answer that lacks what a session needs, from a missing "tokens"
    // member to an access token that is a number.
    void loginAnswerOfWrongShape_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("no tokens") << QByteArray(R"({"user":{"id":1}})");
        QTest::newRow("tokens not an object") << QByteArray(R"({"user":{"id":1},"tokens":"x"})");
        QTest::newRow("token not text") << QByteArray(R"({"tokens":{"access_token":1,"refresh_token":"R"}})");
        QTest::newRow("data not an object") << QByteArray(R"("x")");
        QTest::newRow("no data") << QByteArray("null");
    }
    void loginAnswerOfWrongShape()
    {
        QFETCH(QByteArray, data);
        QSignalSpy changed(&api(), &Api::changed);
        f.server->on("POST", "/api/v1/auth/email/login", Reply::data(data));
        const auto failure = failureOf(api().loginByEmail("a@b.c", "pw"));
        // A wrong shape is a type error and not a format error, since the JSON itself can be read.
        QVERIFY2(throws<TypeError>(failure), qPrintable(describe(failure)));
        QVERIFY(!api().isSignedIn());
        QCOMPARE(api().user(), std::nullopt);
        // The answer is checked before any of it is taken over, so no user, notification or stored
        // entry remains from half a login.
        QCOMPARE(changed.size(), 0);
        QTRY_VERIFY(api().sessionStored().isFinished());
        QVERIFY(f.fakes.preferences->values.isEmpty());
    }

    void loginRefusedLeavesSessionAlone()
    {
        // A 401 here means a wrong password and not an expired token, so the server's message
        // reaches the user and no refresh follows.
        f.server->on("POST", "/api/v1/auth/email/login", Reply::error(401, "密码错误"));
        const auto failure = failureOf(api().loginByEmail("a@b.c", "pw"));
        QVERIFY(throws<ApiException>(failure, [](const ApiException &e) {
            QCOMPARE(e.statusCode(), qint64(401));
            QCOMPARE(e.message(), QStringLiteral("密码错误"));
        }));
        QVERIFY(!api().isSignedIn());
        QCOMPARE(f.server->requestsTo("POST", "/api/v1/auth/refresh").size(), 0);
    }

    void logoutTellsTheServer()
    {
        f.signIn("A1", "R1");
        f.server->on("POST", "/api/v1/auth/logout", Reply::data("null"));
        QSignalSpy changed(&api(), &Api::changed);
        // Without an argument the server is told as well. The refresh token in the body names the
        // session to end, and no access token is needed.
        testenv::waitTask(api().logout());
        const auto sent = f.server->requestsTo("POST", "/api/v1/auth/logout");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(parsedBody(sent.at(0)), QJsonValue(QJsonObject{{"refresh_token", "R1"}}));
        QVERIFY(!sent.at(0).hasHeader("authorization"));
        QVERIFY(!api().isSignedIn());
        QCOMPARE(changed.size(), 1);
        // Needs no polling: when logout() returns, the stores have already been cleared.
        QVERIFY(f.fakes.credentials->secrets.isEmpty());
        QVERIFY(!f.fakes.preferences->values.contains("velmora_session"));
    }

    void logoutWhileServerUnreachable()
    {
        f.signIn("A1", "R1");
        api().setServerUrl(QStringLiteral("http://127.0.0.1:1"));
        QSignalSpy changed(&api(), &Api::changed);
        // waitTask() passes on what a task throws, so its plain return shows that logout() keeps
        // the failed call to itself. The user is signed out on this machine even if the server
        // cannot be told.
        testenv::waitTask(api().logout());
        QVERIFY(!api().isSignedIn());
        QCOMPARE(changed.size(), 1);
        QVERIFY(f.fakes.credentials->secrets.isEmpty());
    }

    // ---- Restore -------------------------------------------------------------------------

    void restore_data()
    {
        // The rows fall into three groups. A usable entry signs the user in, with a refresh first
        // if the access token is about to expire. A readable entry that cannot be used ends in a
        // sign-out, with one notification and both stores cleared. An entry that cannot be read is
        // left alone without a notification.
        QTest::addColumn<QString>("entry");      // empty: no entry
        QTest::addColumn<bool>("tokensInStore"); // A0/R0 in the credential store
        QTest::addColumn<int>("refreshStatus");  // 0: the refresh route is not scripted
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("refreshCalls");
        QTest::addColumn<int>("notifications");
        QTest::addColumn<bool>("entryKept");

        const qint64 now = kNow.toMSecsSinceEpoch();
        const QJsonObject user{{"id", 3}};
        // Takes both times as milliseconds from the frozen now; a negative value lies in the past.
        auto entry = [&](qint64 accessIn, qint64 refreshIn) {
            return entryText(QJsonObject{{"user", user},
                                         {"access_exp", double(now + accessIn)},
                                         {"refresh_exp", double(now + refreshIn)}});
        };
        QTest::newRow("no entry") << QString() << false << 0 << false << 0 << 0 << false;
        QTest::newRow("valid") << entry(3'600'000, 86'400'000) << true << 0 << true << 0 << 1 << true;
        QTest::newRow("refresh expired") << entry(3'600'000, -1000) << true << 0 << false << 0 << 1 << false;
        // The boundary: a refresh token with 0 ms left already counts as expired.
        QTest::newRow("refresh expires now") << entry(3'600'000, 0) << true << 0 << false << 0 << 1 << false;
        // The only row with two notifications, as the refresh saves a new login and restore()
        // reports the session too.
        QTest::newRow("access in 10 s") << entry(10'000, 86'400'000) << true << 200 << true << 1 << 2 << true;
        QTest::newRow("refresh refused")
            << entry(10'000, 86'400'000) << true << 401 << false << 1 << 1 << false;
        // At start-up a 500 on the refresh ends the session just as a refusal does.
        QTest::newRow("refresh fails otherwise")
            << entry(10'000, 86'400'000) << true << 500 << false << 1 << 1 << false;
        QTest::newRow("no tokens stored")
            << entry(3'600'000, 86'400'000) << false << 0 << false << 0 << 1 << false;
        // Missing times count as expired, so this is a sign-out that removes the entry. Compare
        // "time of wrong type" below, which counts as unreadable and keeps it.
        QTest::newRow("no times") << entryText(QJsonObject{{"user", user}}) << true << 0 << false << 0 << 1
                                  << false;
        QTest::newRow("not json") << "{user" << true << 0 << false << 0 << 0 << true;
        QTest::newRow("user of wrong type")
            << R"({"user":"x","access_exp":1,"refresh_exp":1})" << true << 0 << false << 0 << 0 << true;
        QTest::newRow("time of wrong type")
            << QString(R"({"user":null,"access_exp":"soon","refresh_exp":%1})").arg(now + 86'400'000) << true
            << 0 << false << 0 << 0 << true;
        // Null is accepted as a user where a text is not; the session is restored without one.
        QTest::newRow("null user") << entryText(QJsonObject{{"user", QJsonValue::Null},
                                                            {"access_exp", double(now + 3'600'000)},
                                                            {"refresh_exp", double(now + 86'400'000)}})
                                   << true << 0 << true << 0 << 1 << true;
    }
    void restore()
    {
        QFETCH(QString, entry);
        QFETCH(bool, tokensInStore);
        QFETCH(int, refreshStatus);
        QFETCH(bool, signedIn);
        QFETCH(int, refreshCalls);
        QFETCH(int, notifications);
        QFETCH(bool, entryKept);

        if (!entry.isNull())
            f.fakes.preferences->values.insert("velmora_session", entry);
        if (tokensInStore) {
            f.fakes.credentials->secrets.insert("velmora_access_token", "A0");
            f.fakes.credentials->secrets.insert("velmora_refresh_token", "R0");
        }
        // Only the 200 row answers with new tokens; 401 and 500 share the error reply. Rows with 0
        // leave the route out, since they expect no refresh at all.
        if (refreshStatus == 200)
            f.server->on("POST", "/api/v1/auth/refresh", sessionReply(session("A2", "R2")));
        else if (refreshStatus != 0)
            f.server->on("POST", "/api/v1/auth/refresh", Reply::error(refreshStatus, "no"));
        // In place before restore(), so that every notification of the start is counted.
        QSignalSpy changed(&api(), &Api::changed);

        testenv::waitTask(api().restore());
        QCOMPARE(api().isSignedIn(), signedIn);
        QCOMPARE(f.server->requestsTo("POST", "/api/v1/auth/refresh").size(), refreshCalls);
        QCOMPARE(changed.size(), notifications);
        // restore() may start writes or removals that outlast it, so the stores are looked at only
        // after those have ended.
        QTRY_VERIFY(api().sessionStored().isFinished());
        QCOMPARE(f.fakes.preferences->values.contains("velmora_session"), entryKept);
        if (signedIn) {
            // After a refresh the new pair A2/R2 must be in use and stored; without one it is
            // still the A0/R0 that the test put there.
            QCOMPARE(api().accessToken(), std::optional<QString>(refreshCalls ? "A2" : "A0"));
            QCOMPARE(f.fakes.credentials->secrets.value("velmora_refresh_token"),
                     QString(refreshCalls ? "R2" : "R0"));
        } else {
            QCOMPARE(api().user(), std::nullopt);
            // The rows with an unreadable entry send no notification and leave A0/R0 in the store,
            // so they are exempt from this check.
            if (changed.size() > 0) // a sign-out also clears the store
                QVERIFY(f.fakes.credentials->secrets.isEmpty());
        }
        // Even a sign-out during start-up stays local; the server hears nothing of it.
        QCOMPARE(f.server->requestsTo("POST", "/api/v1/auth/logout").size(), 0);
    }

    void restoreMovesOlderTokensIntoTheStore()
    {
        const qint64 now = kNow.toMSecsSinceEpoch();
        // The older form, with the tokens between the user and the times.
        const QString legacy = QStringLiteral(R"({"user":{"id":3},"access":"OLD-A","refresh":"OLD-R",)"
                                              R"("access_exp":%1,"refresh_exp":%2})")
                                   .arg(now + 3'600'000)
                                   .arg(now + 86'400'000);
        // The credential store is left empty, so the tokens can only come from the entry itself.
        f.fakes.preferences->values.insert("velmora_session", legacy);
        testenv::waitTask(api().restore());
        QVERIFY(api().isSignedIn());
        QCOMPARE(api().accessToken(), std::optional<QString>("OLD-A"));
        QCOMPARE(f.fakes.credentials->secrets.value("velmora_access_token"), QStringLiteral("OLD-A"));
        QCOMPARE(f.fakes.credentials->secrets.value("velmora_refresh_token"), QStringLiteral("OLD-R"));
        const QString stored = f.fakes.preferences->values.value("velmora_session").toString();
        // The entry is written again without its tokens, so they are not left lying in the
        // preferences once the store has them.
        QVERIFY(!stored.contains("OLD-"));
        const QJsonObject entry = QJsonDocument::fromJson(stored.toUtf8()).object();
        // keys() gives the names sorted, which is why "user" comes last here and not first as in
        // the stored text.
        QCOMPARE(entry.keys(), (QStringList{"access_exp", "refresh_exp", "user"}));
        QCOMPARE(entry.value("access_exp").toDouble(), double(now + 3'600'000));
    }

    void restoreOfOlderEntryWithoutCredentialStore()
    {
        // The tokens must leave the preferences even when they cannot go to the store.
        f.fakes.credentials->available = false;
        const qint64 now = kNow.toMSecsSinceEpoch();
        f.fakes.preferences->values.insert(
            "velmora_session",
            QStringLiteral(
                R"({"user":null,"access":"OLD-A","refresh":"OLD-R","access_exp":%1,"refresh_exp":%2})")
                .arg(now + 3'600'000)
                .arg(now + 86'400'000));
        testenv::waitTask(api().restore());
        QVERIFY(api().isSignedIn()); // for this run
        // The whole entry goes, not just its tokens, so the session lasts for this run only.
        QVERIFY(!f.fakes.preferences->values.contains("velmora_session"));
    }

    // ---- The log holds no secret ---------------------------------------------------------

    void logHoldsNoSecret()
    {
        // The ten seconds force a refresh before the next request, which brings the refresh
        // exchange with both its tokens into the log.
        f.signIn("ACCESS-1", "REFRESH-1", 10); // the login request carried the password
        f.server->on("POST", "/api/v1/auth/refresh", sessionReply(session("ACCESS-2", "REFRESH-2")));
        // The answer repeats secrets inside a list inside an object, and the request below nests a
        // password too, so masking only the top level would not be enough.
        f.server->on("POST", "/api/v1/x", [](const RecordedRequest &) {
            return Reply::data(R"({"nested":[{"refresh_token":"REFRESH-2","password":"pw-123456"}]})");
        });
        f.server->on("POST", "/api/v1/auth/logout", Reply::data("null"));
        testenv::waitTask(
            api().request("POST", "/api/v1/x", JsonBody{{"deep", JsonBody{{"password", "pw-123456"}}}}));
        testenv::waitTask(api().logout());

        const auto records = NetworkLogger::instance().records();
        // Makes sure the loop below really sees all four exchanges; over a shorter log it would
        // pass too easily.
        QCOMPARE(records.size(), 4); // login, refresh, request, sign-out
        for (const auto &r : records) {
            // Either body may be absent from a record; an empty text in its place simply holds no
            // secret.
            QStringList texts{r->requestBody().value_or(QString()), r->responseBody().value_or(QString())};
            for (const auto &[name, value] : r->requestHeaders())
                texts << value;
            for (const QString &text : texts)
                for (const char *secret : {"ACCESS-1", "ACCESS-2", "REFRESH-1", "REFRESH-2", "pw-123456"})
                    QVERIFY2(!text.contains(QLatin1String(secret)), qPrintable(r->path() + ": " + text));
        }
    }

    void logShowsTheBodyAsSent()
    {
        f.server->on("POST", "/api/v1/auth/email/login", sessionReply(session("A1", "R1")));
        wait(api().loginByEmail("lin@example.com", "pw-123456"));
        const auto record = NetworkLogger::instance().records().at(0);
        // Only the password's value is replaced; the other members and their order stay as sent.
        // The next check shows that masking touches the log alone and the server still gets the
        // real password.
        QCOMPARE(record->requestBody(),
                 std::optional<QString>(
                     R"({"email":"lin@example.com","password":"***","client_type":"desktop"})"));
        QCOMPARE(f.server->requests().at(0).body,
                 QByteArray(R"({"email":"lin@example.com","password":"pw-123456","client_type":"desktop"})"));
    }

    void logKeepsTheLatest200()
    {
        f.signIn();
        f.server->on("GET", "/api/v1/n", Reply::data("1"));
        // The sign-in and 201 requests make 202 records, so the oldest two, the login and i=0,
        // drop out. That leaves i=200 as the first and i=1 as the last.
        for (int i = 0; i < 201; ++i)
            testenv::waitTask(api().request("GET", QStringLiteral("/api/v1/n?i=%1").arg(i)));
        const auto records = NetworkLogger::instance().records();
        QCOMPARE(records.size(), 200);
        QCOMPARE(records.first()->path(), QStringLiteral("/api/v1/n?i=200"));
        QCOMPARE(records.last()->path(), QStringLiteral("/api/v1/n?i=1"));
    }

    // ---- Helpers -------------------------------------------------------------------------

    void extractItems_data()
    {
        // Absent data counts as an empty list: null, nothing at all, or an object whose "items" is
        // missing or null. Data that is present but of another type is an error.
        QTest::addColumn<QJsonValue>("data");
        QTest::addColumn<QJsonValue>("expected"); // Undefined: the format error
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << QJsonValue(QJsonArray());
        QTest::newRow("nothing") << QJsonValue(QJsonValue::Undefined) << QJsonValue(QJsonArray());
        QTest::newRow("list") << QJsonValue(QJsonArray{1, 2}) << QJsonValue(QJsonArray{1, 2});
        QTest::newRow("items") << QJsonValue(QJsonObject{{"items", QJsonArray{1, 2}}})
                               << QJsonValue(QJsonArray{1, 2});
        QTest::newRow("no items") << QJsonValue(QJsonObject{{"total", 0}}) << QJsonValue(QJsonArray());
        QTest::newRow("items null") << QJsonValue(QJsonObject{{"items", QJsonValue::Null}})
                                    << QJsonValue(QJsonArray());
        QTest::newRow("items text") << QJsonValue(QJsonObject{{"items", "x"}})
                                    << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("text") << QJsonValue("x") << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("number") << QJsonValue(3) << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("flag") << QJsonValue(true) << QJsonValue(QJsonValue::Undefined);
    }
    void extractItems()
    {
        QFETCH(QJsonValue, data);
        QFETCH(QJsonValue, expected);
        // Undefined can serve as the mark for an error because a successful call returns an array,
        // never Undefined.
        if (expected.isUndefined()) {
            // The call needs its leading colons: inside the class the plain name means this slot,
            // which hides the function under test.
            try {
                ::extractItems(data);
                QFAIL("no format error");
            } catch (const FormatError &e) {
                QCOMPARE(e.text(), QStringLiteral("列表接口返回格式不正确"));
            }
        } else {
            QCOMPARE(QJsonValue(::extractItems(data)), expected);
        }
    }

private:
    // One fixture serves the whole class. setUp() replaces its fakes and server before each test,
    // so nothing taken from them may be kept from one test to the next.
    Fixture f;
};

// A core application is enough: the tests need an event loop for sockets, timers and coroutines
// but show no window.
QTEST_GUILESS_MAIN(TestApi)
#include "test_api.moc"
