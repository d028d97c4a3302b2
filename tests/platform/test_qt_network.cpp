/*
 * Builds the network access object on a temporary folder and checks its disk cache twice: first
 * its settings and folder permissions, then its effect on real requests to a loopback server. The
 * second check fetches one image two times and relies on the server's request count to show where
 * the second copy came from.
 */
#include "platform/qt_network.h"
#include "support/environment.h"
#include "support/loopback_server.h"

#include <QFile>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The shared network manager: its disk cache is private, bounded, and serves repeated images.
class TestQtNetwork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    void cacheIsPrivateAndBounded()
    {
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("network"));
        QtNetworkAccess access(folder);
        const auto *cache = qobject_cast<QNetworkDiskCache *>(access.manager()->cache());
        QVERIFY(cache);
        // QNetworkDiskCache reports its directory with a trailing slash.
        QCOMPARE(cache->cacheDirectory(), folder + QLatin1Char('/'));
        QCOMPARE(cache->maximumCacheSize(), QtNetworkAccess::cacheBytes);
        // Keeps just the group and other bits, which must all be clear; the owner's bits are not
        // looked at.
        QCOMPARE(QFile::permissions(folder) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup |
                                               QFile::WriteOther | QFile::ExeGroup | QFile::ExeOther),
                 QFile::Permissions());
    }

    void repeatedImagesComeFromTheCache()
    {
        LoopbackServer server;
        Reply image;
        image.body = QByteArray(2048, 'x');
        image.contentType = QStringLiteral("image/png");
        // Fresh for an hour, so the second round needs no check with the server.
        image.headers.insert(QStringLiteral("Cache-Control"), QStringLiteral("max-age=3600"));
        server.on("GET", "/media/cover.png", image);

        QTemporaryDir root;
        QtNetworkAccess access(root.filePath(QStringLiteral("network")));
        for (int round = 0; round < 2; ++round) {
            QNetworkReply *reply =
                access.manager()->get(QNetworkRequest(QUrl(server.baseUrl() + "/media/cover.png")));
            QSignalSpy finished(reply, &QNetworkReply::finished);
            QVERIFY(finished.wait(5000));
            QCOMPARE(reply->readAll().size(), 2048);
            QCOMPARE(reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool(), round == 1);
            reply->deleteLater();
        }
        // Round 0 reached the server and round 1 did not.
        QCOMPARE(server.requestCount(), 1);
    }
};

QTEST_GUILESS_MAIN(TestQtNetwork)
#include "test_qt_network.moc"
