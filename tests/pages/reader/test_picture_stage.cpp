/*
 * Follows a page picture from request to pixels: PagePictures loads it and reports a state, and
 * PictureStage::paintPicture draws that state. Loading needs both setAllowed, which stands for the
 * audio being ready, and want, which names the pages; it then proceeds in the event loop. The
 * animation tests replace the clock with a local number, so fade, shimmer and spin depend on exact
 * times, while real timers still send the changed signal. NetworkImage keeps a memory cache beyond
 * a single PagePictures, so it is emptied before each test.
 */
#include "pages/reader/picture_stage.h"

#include "pages/reader/page_flip_view.h"
#include "services/async.h"
#include "support/environment.h"
#include "support/fake_platform.h"
#include "support/loopback_server.h"
#include "widgets/network_image.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

namespace {

Reply picture()
{
    return Reply::png(8, 8, Qt::darkGreen);
}

// Both keys are present in any case: a null address is stored as an empty string.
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
    // Qt Test runs this before each test function. A picture left in memory could otherwise be
    // shown without a request and upset the request counts.
    void init() { NetworkImage::clearMemoryCache(); }
    // Pictures still loading when a test's stage goes end in the next turns of the event loop;
    // after the last test there would be none, and their frames would leak.
    void cleanup() { QTRY_COMPARE(runningDetachedTasks(), 0); }

    void nothingBeforeTheAudioThenTheBackup()
    {
        LoopbackServer server;
        server.on("GET", "/backup-1.png", picture());
        const QString backup = server.baseUrl() + "/backup-1.png";
        PagePictures pictures(onePage(server.baseUrl() + "/missing-1.png", backup));
        QSignalSpy loaded(&pictures, &PagePictures::loaded);
        // Wanting comes before permission here, and after it in the other loading tests; both
        // orders have to work. Page 2 does not exist in this one-page book.
        pictures.want(0, 2);
        QCOMPARE(pictures.picture(0).state, PagePictures::State::AwaitingAudio);
        QCOMPARE(server.requestCount(), 0);
        // Starts the load of a page that was already wanted. The server has no reply set up for
        // the primary address, so the backup follows.
        pictures.setAllowed(true);
        QTRY_COMPARE(pictures.picture(0).state, PagePictures::State::Ready);
        QCOMPARE(pictures.picture(0).image.size(), QSize(8, 8));
        QCOMPARE(server.requestsTo("GET", "/missing-1.png").size(), 1);
        QCOMPARE(loaded.size(), 1);
        // The signal carries the address that delivered the picture, not the one tried first.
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
        // One request in total: the failed address is not asked again under its second name.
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

    void aLoadedPictureFadesIn()
    {
        LoopbackServer server;
        server.on("GET", "/page-1.png", picture());
        const QString url = server.baseUrl() + "/page-1.png";
        qint64 now = 1000;
        PagePictures pictures(onePage(url, QString()));
        // The clock reads now by reference, so now is declared before pictures and outlives it.
        pictures.setClock([&now] { return now; });
        QSignalSpy changed(&pictures, &PagePictures::changed);
        pictures.setAllowed(true);
        pictures.want(0, 0);
        QTRY_COMPARE(pictures.picture(0).state, PagePictures::State::Ready);
        // Ready means loaded, not visible: the clock has not moved since the fade began.
        QCOMPARE(pictures.picture(0).opacity, 0.0);
        QCOMPARE(pictures.picture(0).placeholderOpacity, 1.0);
        QVERIFY(pictures.isFading());
        now += 60;
        // The placeholder leaves faster than the picture arrives. At 60 ms it is half gone, at 130
        // ms it is gone with the picture at half strength, and at 260 ms the picture is solid.
        QCOMPARE(pictures.picture(0).placeholderOpacity, 0.5);
        now += 70;
        QCOMPARE(pictures.picture(0).opacity, 0.5);
        QCOMPARE(pictures.picture(0).placeholderOpacity, 0.0);
        const int before = changed.size();
        // The test's clock stands at 130 ms, so the fade remains unfinished and the real timer
        // keeps asking for repaints.
        QTRY_VERIFY(changed.size() > before); // the fade repaints by itself
        now += 130;
        QCOMPARE(pictures.picture(0).opacity, 1.0);
        QVERIFY(!pictures.isFading());

        // The same picture again comes from memory: shown at once.
        PagePictures again(onePage(url, QString()));
        again.setClock([&now] { return now; });
        again.setAllowed(true);
        again.want(0, 0);
        // Compared without waiting: a picture in memory must be ready when want returns, and with
        // no fade.
        QCOMPARE(again.picture(0).state, PagePictures::State::Ready);
        QCOMPARE(again.picture(0).opacity, 1.0);
        QCOMPARE(server.requestCount(), 1);
    }

    void aFadeLeavesATurnAlone()
    {
        LoopbackServer server;
        server.on("GET", "/page-2.png", picture());
        qint64 now = 0;
        PagePictures pictures(onePage(server.baseUrl() + "/page-2.png", QString()));
        pictures.setClock([&now] { return now; });
        // The spread number is ignored, so page 0 is painted on the right half of both spreads and
        // can still be sampled after the turn.
        PageFlipView view(2, 0, [&pictures](QPainter &painter, const QRectF &rect, int) {
            const QRectF right(rect.center().x(), rect.top(), rect.width() / 2, rect.height());
            // Static, so the cached glyph survives from one paint call to the next.
            static PageSkeleton::GlyphCache glyph;
            PictureStage::paintPicture(painter, right, pictures.picture(0), glyph);
        });
        connect(&pictures, &PagePictures::changed, &view, qOverload<>(&QWidget::update));
        view.resize(800, 500);
        view.show();
        QSignalSpy settled(&view, &PageFlipView::spreadSettled);
        pictures.setAllowed(true);
        pictures.want(0, 0);
        QTRY_COMPARE(pictures.picture(0).state, PagePictures::State::Ready);
        view.nextSpread();
        // The clock stays here while the turn runs in real time, so the fade is still at half when
        // the view is grabbed.
        now += 130; // halfway through the fade while the page turns
        QVERIFY(view.isTurning());
        QTRY_COMPARE(settled.size(), 1);
        QCOMPARE(settled.first().first().toInt(), 1);
        QCOMPARE(view.currentSpread(), 1);
        const QColor green = QColor(Qt::darkGreen);
        // The middle of the right half, which spans x = 400 to 800.
        const QColor half = view.grab().toImage().pixelColor(600, 250);
        // Qt::darkGreen has a green value of exactly 0x80, so a higher one shows the lighter
        // placeholder or background still mixed in.
        QVERIFY2(half != green && half.green() > 0x80, qPrintable(half.name()));
        now += 130;
        QCOMPARE(view.grab().toImage().pixelColor(600, 250), green);
        // The repaints of the fade must not report the spread as settled again.
        QCOMPARE(settled.size(), 1);
    }

    void aLoadingPageShimmers()
    {
        LoopbackServer server;
        Reply slow = picture();
        // Holds the reply back long enough for the page to stay in the Loading state during the
        // checks. One second also fits within the five seconds that QTRY_COMPARE in cleanup waits
        // by default.
        slow.delayBeforeHeadersMs = 1000;
        server.on("GET", "/page-3.png", slow);
        qint64 now = 0;
        PagePictures pictures(onePage(server.baseUrl() + "/page-3.png", QString()));
        pictures.setClock([&now] { return now; });
        QSignalSpy changed(&pictures, &PagePictures::changed);
        pictures.setAllowed(true);
        pictures.want(0, 0);
        QCOMPARE(pictures.picture(0).state, PagePictures::State::Loading);
        QVERIFY(pictures.isAnimating());
        // Half of one shimmer period from time 0, hence 0.5.
        now = PageSkeleton::shimmerMs / 2;
        QCOMPARE(pictures.picture(0).shimmer, 0.5);
        const int before = changed.size();
        QTRY_VERIFY(changed.size() > before); // the shimmer repaints by itself

        // The skeleton's look, not a flat fill: its shimmer colour at the corner, its glyph in the middle.
        QImage half(200, 300, QImage::Format_ARGB32_Premultiplied);
        // Black shows up any pixel the skeleton leaves unpainted.
        half.fill(Qt::black);
        QPainter painter(&half);
        PageSkeleton::GlyphCache glyph;
        PictureStage::paintPicture(painter, half.rect(), pictures.picture(0), glyph);
        // Painting has to end before the pixels are read.
        painter.end();
        QCOMPARE(half.pixelColor(2, 2), QColor(0xE9, 0xE7, 0xF0));
        QVERIFY(!glyph.pixmap.isNull());

        // Negative indices name no page.
        pictures.want(-1, -1); // let go: nothing left to animate
        QVERIFY(!pictures.isAnimating());
    }

    // While the audio comes first, the waiting ring turns by itself.
    void aWaitingPageSpins()
    {
        qint64 now = 0;
        // Without setAllowed the page stays at AwaitingAudio, so no server is needed behind this
        // address.
        PagePictures pictures(onePage("http://127.0.0.1:1/page-4.png", QString()));
        pictures.setClock([&now] { return now; });
        QSignalSpy changed(&pictures, &PagePictures::changed);
        pictures.want(0, 0);
        // Each call starts from a fresh image and an empty glyph cache, so a difference between
        // two results comes from the picture's state at that clock time.
        const auto drawn = [&pictures] {
            QImage half(200, 300, QImage::Format_ARGB32_Premultiplied);
            half.fill(Qt::black);
            QPainter painter(&half);
            PageSkeleton::GlyphCache glyph;
            PictureStage::paintPicture(painter, half.rect(), pictures.picture(0), glyph);
            return half;
        };
        const PagePictures::Picture first = pictures.picture(0);
        QCOMPARE(first.state, PagePictures::State::AwaitingAudio);
        const QImage before = drawn();
        now += 100;
        QCOMPARE(pictures.picture(0).state, PagePictures::State::AwaitingAudio);
        QVERIFY(pictures.picture(0).spin != first.spin);
        QVERIFY(drawn() != before);
        QVERIFY(pictures.isAnimating());
        // The test's clock is not moved any more, so this signal has to come from the running
        // timer.
        QVERIFY(changed.wait()); // repainted by itself

        pictures.want(-1, -1); // nothing wanted: nothing to turn
        QVERIFY(!pictures.isAnimating());
    }

    void noAddressIsUnavailableAtOnce()
    {
        // The page object lacks even the image entry. With nothing to request, the state is final
        // as soon as want returns, so the check does not wait.
        PagePictures pictures(QJsonArray{QJsonObject{}});
        pictures.setAllowed(true);
        pictures.want(0, 0);
        QCOMPARE(pictures.picture(0).state, PagePictures::State::Unavailable);
    }
};

// The tests use a widget and pixmaps, so they need the full application object.
QTEST_MAIN(TestPictureStage)
#include "test_picture_stage.moc"
