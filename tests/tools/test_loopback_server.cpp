#include "support/environment.h"
#include "support/loopback_server.h"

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
        server.on("POST", "/api/v1/x%20y", Reply::data(R"({"ok":true})", 201));
        QNetworkAccessManager manager;
        QNetworkRequest request(QUrl(server.baseUrl() + "/api/v1/x%20y?b=2&a=1"));
        request.setRawHeader("X-Test", "yes");
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply *reply = manager.post(request, QByteArray(R"({"k":1})"));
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

    void unscriptedIs404()
    {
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
