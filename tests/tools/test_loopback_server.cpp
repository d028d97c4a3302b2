/*
 * Plays both ends of an HTTP exchange: a LoopbackServer is scripted with a reply for a method and
 * path, and a QNetworkAccessManager sends real requests to its baseUrl(). Each test builds its own
 * server and client, so no route or recorded request carries over. Control then passes to the
 * event loop through a signal spy or a polling check with a time limit, and the reply's status,
 * headers or bytes are compared with the script.
 */
#include "support/environment.h"
#include "support/loopback_server.h"

#include <media_link.h>

#include <QCoroNetworkReply>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

// The loopback server itself: scripted answers arrive as scripted and requests are recorded.
class TestLoopbackServer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    void answersAndRecords()
    {
        LoopbackServer server;
        // The route is given in its encoded spelling and without a query, and requestsTo() below
        // looks it up the same way. Reply::data() puts the JSON inside a "data" member:
        // {"ok":true} reaches the client as {"data":{"ok":true}}.
        server.on("POST", "/api/v1/x%20y", Reply::data(R"({"ok":true})", 201));
        QNetworkAccessManager manager;
        QNetworkRequest request(QUrl(server.baseUrl() + "/api/v1/x%20y?b=2&a=1"));
        request.setRawHeader("X-Test", "yes");
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply *reply = manager.post(request, QByteArray(R"({"k":1})"));
        // Attaching the spy after post() loses nothing, because the reply reports from the event
        // loop, which first runs inside wait().
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(5000));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
        QCOMPARE(reply->readAll(), QByteArray(R"({"data":{"ok":true}})"));
        reply->deleteLater();

        const auto recorded = server.requestsTo("POST", "/api/v1/x%20y");
        QCOMPARE(recorded.size(), 1);
        QCOMPARE(recorded[0].query, QStringLiteral("b=2&a=1"));
        QCOMPARE(recorded[0].header("x-test"), QStringLiteral("yes"));
        QCOMPARE(recorded[0].body, QByteArray(R"({"k":1})"));
    }

    void holdsTheAnswerBack()
    {
        LoopbackServer server;
        Reply slow = Reply::data(R"({"ok":true})");
        slow.delayBeforeHeadersMs = 300;
        server.on("GET", "/slow", slow);
        QNetworkAccessManager manager;
        QElapsedTimer clock;
        // Started before the request goes out, so the measured time covers the whole delay. The
        // check accepts 290 ms, 10 less than scripted, to allow for timer rounding.
        clock.start();
        QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(server.baseUrl() + "/slow")));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(5000));
        QVERIFY(clock.elapsed() >= 290);
        QCOMPARE(reply->readAll(), QByteArray(R"({"data":{"ok":true}})"));
        reply->deleteLater();
    }

    void sendsASlowBodyInChunks()
    {
        LoopbackServer server;
        Reply chunked;
        chunked.body = QByteArray(3000, 'a');
        chunked.contentType = QStringLiteral("application/octet-stream");
        // Pauses within the body put time between the headers and the last byte; without them
        // finished could fire along with metaDataChanged and the isEmpty() check would fail.
        chunked.slowBodyChunks = 3;
        chunked.slowBodyChunkDelayMs = 150;
        server.on("GET", "/body", chunked);
        QNetworkAccessManager manager;
        QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(server.baseUrl() + "/body")));
        QSignalSpy metaData(reply, &QNetworkReply::metaDataChanged);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // The headers arrive before the whole body.
        QVERIFY(metaData.wait(5000));
        QVERIFY(finished.isEmpty());
        QVERIFY(finished.wait(5000));
        QCOMPARE(reply->readAll().size(), 3000);
        reply->deleteLater();
    }

    // A ranged body answers as a file server does: a seek that asks for bytes from n gets the
    // bytes from n.
    void servesTheRangeAskedFor_data()
    {
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("from");
        QTest::addColumn<QByteArray>("contentRange");
        // No Range header is sent for this row; Content-Range is then expected to be missing,
        // which rawHeader() reports as an empty array.
        QTest::newRow("whole") << QByteArray() << 200 << 0 << QByteArray();
        QTest::newRow("from the start")
            << QByteArray("bytes=0-") << 206 << 0 << QByteArray("bytes 0-999/1000");
        QTest::newRow("open-ended") << QByteArray("bytes=300-") << 206 << 300
                                    << QByteArray("bytes 300-999/1000");
        QTest::newRow("near the end")
            << QByteArray("bytes=872-") << 206 << 872 << QByteArray("bytes 872-999/1000");
    }

    void servesTheRangeAskedFor()
    {
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(int, from);
        QFETCH(QByteArray, contentRange);
        QByteArray body;
        // The pattern repeats after 251 bytes, so a slice from a nearby wrong offset differs:
        // offset 300 holds 300 - 251 = 49, offset 301 holds 50.
        for (int i = 0; i < 1000; ++i)
            body.append(char(i % 251));
        LoopbackServer server;
        server.on("GET", "/audio.mp3", [body](const RecordedRequest &request) {
            return Reply::ranged(body, QStringLiteral("audio/mpeg"), request);
        });
        QNetworkAccessManager manager;
        QNetworkRequest request(QUrl(server.baseUrl() + "/audio.mp3"));
        if (!range.isEmpty())
            request.setRawHeader("Range", range);
        QNetworkReply *reply = manager.get(request);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(5000));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
        QCOMPARE(reply->rawHeader("Content-Range"), contentRange);
        QCOMPARE(reply->readAll(), body.mid(from));
        reply->deleteLater();
    }

    // Transfers given one slow link share it: the range a seek asks for still comes as asked,
    // and a link stopped for good holds every transfer of the file at its fraction, yet lets
    // the server stop.
    void throttledSharesItsLink()
    {
        QByteArray body;
        for (int i = 0; i < 100000; ++i)
            body.append(char(i % 251));
        medialink::Shape shape;
        shape.stallAt = 0.5;
        // The link gives out 0.5 of 100,000 bytes, which is 50,000 for all its transfers together,
        // and the negative duration makes the stop endless.
        shape.stallMs = std::chrono::milliseconds(-1);
        // The test keeps its own reference beside the handler's, so the counters can still be read
        // after the server is destroyed.
        const auto link = std::make_shared<medialink::MediaLink>(shape, size_t(body.size()));
        auto server = std::make_unique<LoopbackServer>();
        server->on("GET", "/audio.mp3", [body, link](const RecordedRequest &request) {
            return Reply::throttled(body, QStringLiteral("audio/mpeg"), request, link);
        });
        QNetworkAccessManager manager;
        QNetworkRequest seek(QUrl(server->baseUrl() + "/audio.mp3"));
        // Both ends of an HTTP range are included: 29999 - 10000 + 1 = 20,000 bytes, the length
        // passed to mid().
        seek.setRawHeader("Range", "bytes=10000-29999");
        std::unique_ptr<QNetworkReply> part(manager.get(seek));
        QVERIFY(QSignalSpy(part.get(), &QNetworkReply::finished).wait(10000));
        QCOMPARE(part->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 206);
        QCOMPARE(part->rawHeader("Content-Range"), QByteArray("bytes 10000-29999/100000"));
        QCOMPARE(part->readAll(), body.mid(10000, 20000));

        // Half the file is the link's to send, and the seek took 20,000 bytes of it.
        std::unique_ptr<QNetworkReply> whole(
            manager.get(QNetworkRequest(QUrl(server->baseUrl() + "/audio.mp3"))));
        // This reply does not finish, so the buffered byte count is polled instead of the finished
        // signal: 50,000 - 20,000 leaves 30,000.
        QTRY_COMPARE_WITH_TIMEOUT(whole->bytesAvailable(), qint64(30000), 10000);
        // A further wait shows that the count has stopped there and was not just passing through.
        QTest::qWait(200);
        QCOMPARE(whole->bytesAvailable(), qint64(30000));
        QCOMPARE(whole->readAll(), body.left(30000));
        QCOMPARE(link->bytesSent(), size_t(50000));
        QCOMPARE(link->transfers(), 2);
        server.reset(); // would wait for ever on the held transfer
        QCOMPARE(link->openTransfers(), 0);
    }

    void unscriptedIs404()
    {
        // No route is scripted. finished is emitted for an error status too, so the wait works as
        // for a good reply.
        LoopbackServer server;
        QNetworkAccessManager manager;
        QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(server.baseUrl() + "/nothing")));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(5000));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
        reply->deleteLater();
    }
};

QTEST_GUILESS_MAIN(TestLoopbackServer)
#include "test_loopback_server.moc"
