#include "widgets/network_image.h"

#include "support/environment.h"
#include "support/fake_platform.h"
#include "support/loopback_server.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

Reply picture(QColor color)
{
    return Reply::png(8, 8, color);
}

// Sent in three parts with pauses between them and no declared length.
Reply slowPicture(QColor color, int pauseMs)
{
    Reply reply = picture(color);
    reply.slowBodyChunks = 3;
    reply.slowBodyChunkDelayMs = pauseMs;
    return reply;
}

} // namespace

class TestNetworkImage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        installFakePlatform();
    }

    void init() { NetworkImage::clearMemoryCache(); }

    // "%2F" once read as a place for the size: the two addresses shared one memory-cache entry.
    void addressesThatLookLikePlaceholdersStayApart()
    {
        LoopbackServer server;
        server.on("GET", "/a%2Fb.png", picture(Qt::red));
        server.on("GET", "/a-1Fb.png", picture(Qt::blue));
        NetworkImage first;
        first.setUrl(server.baseUrl() + "/a%2Fb.png");
        QTRY_COMPARE(first.status(), NetworkImage::Status::Ready);
        NetworkImage second;
        second.setUrl(server.baseUrl() + "/a-1Fb.png");
        QTRY_COMPARE(second.status(), NetworkImage::Status::Ready);
        QCOMPARE(first.image().pixelColor(0, 0), QColor(Qt::red));
        QCOMPARE(second.image().pixelColor(0, 0), QColor(Qt::blue));
        QCOMPARE(server.requestCount(), 2);
    }

    void progressAndTheLaterAddressWin()
    {
        LoopbackServer server;
        server.on("GET", "/slow.png", slowPicture(Qt::red, 300));
        server.on("GET", "/green.png", picture(Qt::green));
        NetworkImage view;
        QSignalSpy progress(&view, &NetworkImage::progressChanged);
        view.setUrl(server.baseUrl() + "/slow.png");
        QVERIFY(progress.wait());
        QCOMPARE(progress.first().first().toDouble(), -1.0); // no declared length
        // Asked for another picture mid-download: the older one is dropped, never shown.
        view.setUrl(server.baseUrl() + "/green.png");
        QTRY_COMPARE(view.status(), NetworkImage::Status::Ready);
        QCOMPARE(view.image().pixelColor(0, 0), QColor(Qt::green));
    }

    void viewGoingAwayMidDownloadIsQuiet()
    {
        LoopbackServer server;
        server.on("GET", "/slow.png", slowPicture(Qt::red, 200));
        auto view = std::make_unique<NetworkImage>();
        QSignalSpy progress(view.get(), &NetworkImage::progressChanged);
        view->setUrl(server.baseUrl() + "/slow.png");
        QVERIFY(progress.wait());
        view.reset();
        // The picture was never finished, so it is not in the memory cache: a new view fetches it.
        NetworkImage again;
        again.setUrl(server.baseUrl() + "/slow.png");
        QTRY_COMPARE(again.status(), NetworkImage::Status::Ready);
        QCOMPARE(server.requestCount(), 2);
    }
};

QTEST_MAIN(TestNetworkImage)
#include "test_network_image.moc"
