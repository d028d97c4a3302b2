#include "widgets/network_image.h"

#include "support/environment.h"
#include "support/fake_platform.h"
#include "support/gate.h"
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

    // Views asking for one address while it downloads share the one request; one view leaving
    // ends only its own wait. The views differ in decode size, so none is answered from another's
    // decoded picture.
    void oneAddressOneRequest_data()
    {
        QTest::addColumn<int>("views");
        QTest::addColumn<int>("leaving"); // how many of them go away while the answer is held
        QTest::newRow("two") << 2 << 0;
        QTest::newRow("many") << 12 << 0;
        QTest::newRow("one of two leaves") << 2 << 1;
        QTest::newRow("all but one leave") << 5 << 4;
    }
    void oneAddressOneRequest()
    {
        QFETCH(int, views);
        QFETCH(int, leaving);
        LoopbackServer server;
        testenv::Gate held;
        server.on("GET", "/shared.png", held.holding(picture(Qt::red)));
        std::vector<std::unique_ptr<NetworkImage>> shown;
        for (int i = 0; i < views; ++i) {
            shown.push_back(std::make_unique<NetworkImage>());
            shown.back()->setMaxDecodeSize(QSize(100 + i, 100 + i));
            shown.back()->setUrl(server.baseUrl() + "/shared.png");
        }
        QTRY_COMPARE(server.requestCount(), 1);
        shown.erase(shown.begin(), shown.begin() + leaving);
        held.open();
        for (const auto &view : shown) {
            QTRY_COMPARE(view->status(), NetworkImage::Status::Ready);
            QCOMPARE(view->image().pixelColor(0, 0), QColor(Qt::red));
        }
        QCOMPARE(server.requestCount(), 1);
    }

    // When every view has gone, the download stops; a view that comes later fetches afresh
    // instead of waiting on the one that was given up.
    void aDownloadNobodyWaitsForIsNotJoined()
    {
        LoopbackServer server;
        testenv::Gate held;
        server.on("GET", "/given-up.png", held.holding(picture(Qt::red)));
        auto first = std::make_unique<NetworkImage>();
        auto second = std::make_unique<NetworkImage>();
        first->setUrl(server.baseUrl() + "/given-up.png");
        second->setUrl(server.baseUrl() + "/given-up.png");
        QTRY_COMPARE(server.requestCount(), 1);
        first.reset();
        second.reset();
        server.on("GET", "/given-up.png", picture(Qt::blue));
        NetworkImage later;
        later.setUrl(server.baseUrl() + "/given-up.png");
        QTRY_COMPARE(later.status(), NetworkImage::Status::Ready);
        QCOMPARE(later.image().pixelColor(0, 0), QColor(Qt::blue));
        QCOMPARE(server.requestCount(), 2);
        held.open();
    }
};

QTEST_MAIN(TestNetworkImage)
#include "test_network_image.moc"
