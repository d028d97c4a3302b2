#include "pages/reader/picture_stage.h"

#include "support/environment.h"
#include "support/fake_platform.h"
#include "support/loopback_server.h"
#include "widgets/network_image.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

namespace {

Reply picture()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    Reply reply;
    QBuffer buffer(&reply.body);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    reply.contentType = QStringLiteral("image/png");
    return reply;
}

QJsonArray onePage(const QString &url, const QString &backup)
{
    return QJsonArray{QJsonObject{{"image", QJsonObject{{"url", url}, {"backup_url", backup}}}}};
}

} // namespace

// Page pictures on a loopback server: audio first, then the primary address, then the backup.
class TestPictureStage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        installFakePlatform();
    }
    void init() { NetworkImage::clearMemoryCache(); }

    void nothingBeforeTheAudioThenTheBackup()
    {
        LoopbackServer server;
        server.on("GET", "/backup-1.png", picture());
        const QString backup = server.baseUrl() + "/backup-1.png";
        PagePictures pictures(onePage(server.baseUrl() + "/missing-1.png", backup));
        QSignalSpy loaded(&pictures, &PagePictures::loaded);
        pictures.want(0, 2);
        QCOMPARE(pictures.picture(0).state, PagePictures::State::AwaitingAudio);
        QCOMPARE(server.requestCount(), 0);
        pictures.setAllowed(true);
        QTRY_COMPARE(pictures.picture(0).state, PagePictures::State::Ready);
        QCOMPARE(pictures.picture(0).image.size(), QSize(8, 8));
        QCOMPARE(server.requestsTo("GET", "/missing-1.png").size(), 1);
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(loaded.first().first().toString(), backup);
    }

    void backupEqualToPrimaryIsNotTriedAgain()
    {
        LoopbackServer server;
        const QString url = server.baseUrl() + "/missing-2.png";
        PagePictures pictures(onePage(url, url));
        pictures.setAllowed(true);
        pictures.want(0, 0);
        QTRY_COMPARE(pictures.picture(0).state, PagePictures::State::Unavailable);
        QCOMPARE(server.requestCount(), 1);
    }

    void emptyPrimaryLoadsTheBackupAlone()
    {
        LoopbackServer server;
        PagePictures pictures(onePage(QString(), server.baseUrl() + "/missing-3.png"));
        pictures.setAllowed(true);
        pictures.want(0, 0);
        QTRY_COMPARE(pictures.picture(0).state, PagePictures::State::Unavailable);
        QCOMPARE(server.requestCount(), 1);
    }

    void noAddressIsUnavailableAtOnce()
    {
        PagePictures pictures(QJsonArray{QJsonObject{}});
        pictures.setAllowed(true);
        pictures.want(0, 0);
        QCOMPARE(pictures.picture(0).state, PagePictures::State::Unavailable);
    }
};

QTEST_MAIN(TestPictureStage)
#include "test_picture_stage.moc"
