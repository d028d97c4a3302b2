#include "support/environment.h"
#include "support/fixture_process.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// The fixture server's slow media link (--media-rate, --media-stall-at, --media-stall-ms) and
// its count of what went out (/__fixture/media-log), as a player and a benchmark meet them.
class TestFixtureMediaLink : public QObject
{
    Q_OBJECT

    // About 1.2 s for the narration below: slow enough to watch, quick enough for a test.
    static constexpr int kRate = 65536;
    static constexpr auto kTrack = "/media/books/301/track-1.mp3";
    static constexpr auto kRecitation = "/media/poetry/ru-meng-ling-chang-ji-xi-ting-ri-mu.mp3";

    QNetworkAccessManager m_manager;

    static QByteArray dataFile(const QString &path)
    {
        QFile file(QStringLiteral(QINGCHUAN_SOURCE_DIR "/tools/fixture_server/data") + path);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("missing fixture file");
        return file.readAll();
    }

    std::unique_ptr<QNetworkReply> get(const QString &base, const QString &path, const QByteArray &range = {})
    {
        QNetworkRequest request(QUrl(base + path));
        if (!range.isEmpty())
            request.setRawHeader("Range", range);
        return std::unique_ptr<QNetworkReply>(m_manager.get(request));
    }

    // What the server says went out, by file.
    QJsonObject mediaLog(const QString &base)
    {
        std::unique_ptr<QNetworkReply> reply = get(base, QStringLiteral("/__fixture/media-log"));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        if (!finished.wait(10000))
            qFatal("no media log");
        return QJsonDocument::fromJson(reply->readAll())
            .object()
            .value("data")
            .toObject()
            .value("files")
            .toObject();
    }

private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    // One slow line per file: two transfers of one file split its budget, while a file of its
    // own goes at the whole rate; and the log counts each file's requests and bytes.
    void transfersOfOneFileShareItsRate()
    {
        FixtureServerProcess server;
        const QString base = server.start({"--media-rate", QString::number(kRate)});
        QVERIFY(!base.isEmpty());
        const QByteArray track = dataFile(kTrack);
        const QByteArray recitation = dataFile(kRecitation);

        std::unique_ptr<QNetworkReply> first = get(base, kRecitation);
        std::unique_ptr<QNetworkReply> second = get(base, kRecitation);
        std::unique_ptr<QNetworkReply> alone = get(base, kTrack);
        QSignalSpy aloneDone(alone.get(), &QNetworkReply::finished);
        QVERIFY(aloneDone.wait(60000));
        QCOMPARE(alone->readAll(), track);
        // Sharing, each had about half of what the lone transfer had; alone, each would have
        // finished with it. The bound is generous for a busy machine.
        const qint64 bound = track.size() * 3 / 4;
        QVERIFY2(
            first->bytesAvailable() < bound && second->bytesAvailable() < bound,
            qPrintable(QStringLiteral("%1 and %2 bytes while %3 went alone")
                           .arg(QString::number(first->bytesAvailable()),
                                QString::number(second->bytesAvailable()), QString::number(track.size()))));

        for (QNetworkReply *reply : {first.get(), second.get()}) {
            if (!reply->isFinished())
                QVERIFY(QSignalSpy(reply, &QNetworkReply::finished).wait(60000));
            QCOMPARE(reply->readAll(), recitation);
        }
        const QJsonObject log = mediaLog(base);
        QCOMPARE(log.value(kRecitation)["requests"].toInt(), 2);
        QCOMPARE(log.value(kRecitation)["bytes_sent"].toDouble(), 2.0 * recitation.size());
        QCOMPARE(log.value(kTrack)["requests"].toInt(), 1);
        QCOMPARE(log.value(kTrack)["bytes_sent"].toDouble(), double(track.size()));
        QCOMPARE(log.value(kTrack)["open"].toInt(), 0);
    }

    // A player seeks with Range requests: they still get the part asked for.
    void rangeStillAnswersPartially_data()
    {
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("to"); // exclusive; -1: the end
        QTest::newRow("middle") << QByteArray("bytes=1000-4999") << qint64(1000) << qint64(5000);
        QTest::newRow("to the end") << QByteArray("bytes=70000-") << qint64(70000) << qint64(-1);
    }

    void rangeStillAnswersPartially()
    {
        QFETCH(QByteArray, range);
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        FixtureServerProcess server;
        const QString base = server.start({"--media-rate", QString::number(kRate)});
        QVERIFY(!base.isEmpty());
        const QByteArray track = dataFile(kTrack);
        if (to < 0)
            to = track.size();

        std::unique_ptr<QNetworkReply> reply = get(base, kTrack, range);
        QVERIFY(QSignalSpy(reply.get(), &QNetworkReply::finished).wait(30000));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 206);
        QCOMPARE(reply->rawHeader("Content-Range"),
                 QStringLiteral("bytes %1-%2/%3")
                     .arg(QString::number(from), QString::number(to - 1), QString::number(track.size()))
                     .toLatin1());
        QCOMPARE(reply->readAll(), track.mid(from, to - from));
    }

    // Stopped at 40 %, the transfer sits at exactly that byte for the stop, then the rest comes
    // whole.
    void stallHoldsThenTheRestArrives()
    {
        FixtureServerProcess server;
        const QString base = server.start(
            {"--media-rate", QString::number(kRate), "--media-stall-at", "0.4", "--media-stall-ms", "4000"});
        QVERIFY(!base.isEmpty());
        const QByteArray track = dataFile(kTrack);
        const qint64 stallPoint = qint64(0.4 * track.size());

        std::unique_ptr<QNetworkReply> reply = get(base, kTrack);
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        QTRY_COMPARE_WITH_TIMEOUT(reply->bytesAvailable(), stallPoint, 30000);
        // Well inside the stop, even on a busy machine.
        QTest::qWait(500);
        QCOMPARE(reply->bytesAvailable(), stallPoint);
        QVERIFY(finished.wait(60000));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->readAll(), track);
    }

    // Stopped for good, a file never gets past the fraction, however many transfers ask for it;
    // and a multiple of the rate follows the narration's own playing rate.
    void stallForGoodSendsNoMore()
    {
        FixtureServerProcess server;
        const QString base =
            server.start({"--media-rate", "40x", "--media-stall-at", "0.4", "--media-stall-ms", "forever"});
        QVERIFY(!base.isEmpty());
        const QByteArray track = dataFile(kTrack);
        const qint64 stallPoint = qint64(0.4 * track.size());

        std::unique_ptr<QNetworkReply> first = get(base, kTrack);
        QTRY_COMPARE_WITH_TIMEOUT(first->bytesAvailable(), stallPoint, 30000);
        std::unique_ptr<QNetworkReply> again = get(base, kTrack, "bytes=0-");
        QVERIFY(QSignalSpy(again.get(), &QNetworkReply::metaDataChanged).wait(30000));
        QCOMPARE(again->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 206);
        QTest::qWait(300);
        QCOMPARE(first->bytesAvailable(), stallPoint);
        QCOMPARE(again->bytesAvailable(), qint64(0));
        QCOMPARE(first->readAll(), track.left(stallPoint));

        const QJsonObject log = mediaLog(base).value(kTrack).toObject();
        QCOMPARE(log["requests"].toInt(), 2);
        QCOMPARE(log["open"].toInt(), 2);
        QCOMPARE(log["bytes_sent"].toDouble(), double(stallPoint));
        // The book's own record says how long the narration plays.
        const QJsonObject narration = QJsonDocument::fromJson(dataFile("/content/items/301.json"))
                                          .object()
                                          .value("media_tracks")
                                          .toArray()
                                          .first()
                                          .toObject();
        const double ownRate = track.size() / (narration.value("duration_ms").toDouble() / 1000);
        QVERIFY2(ownRate > 1000, "no playing length in the data");
        QVERIFY2(qAbs(log["bytes_per_second"].toDouble() / 40 - ownRate) < ownRate * 0.03,
                 qPrintable(QString::number(log["bytes_per_second"].toDouble() / 40)));
    }

    // The log begins again when asked, so that each run of a benchmark counts its own.
    void logStartsAfresh()
    {
        FixtureServerProcess server;
        const QString base = server.start({});
        QVERIFY(!base.isEmpty());
        std::unique_ptr<QNetworkReply> reply = get(base, kTrack);
        QVERIFY(QSignalSpy(reply.get(), &QNetworkReply::finished).wait(30000));
        QCOMPARE(reply->readAll(), dataFile(kTrack));
        QCOMPARE(mediaLog(base).value(kTrack)["requests"].toInt(), 1);

        std::unique_ptr<QNetworkReply> reset(
            m_manager.deleteResource(QNetworkRequest(QUrl(base + "/__fixture/media-log"))));
        QVERIFY(QSignalSpy(reset.get(), &QNetworkReply::finished).wait(10000));
        QVERIFY(mediaLog(base).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestFixtureMediaLink)
#include "test_fixture_media_link.moc"
