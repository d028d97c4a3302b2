/*
 * Drives the shared page widgets much as a user would and checks the result by geometry, state and
 * grabbed pixels. Tests of the scrolling page put it in a real window, and poll until layout and
 * events have settled. Cover tests feed book JSON whose address can point at a LoopbackServer, so
 * a picture can arrive late, fail or be no picture at all. Two things outlast a single widget and
 * have to be reset by hand: the picture cache in memory, cleared before each test, and the
 * ServiceRegistry, cleared around the footer test.
 */
#include "widgets/common.h"

#include "services/api.h"
#include "services/service_registry.h"
#include "support/environment.h"
#include "support/fake_platform.h"
#include "support/loopback_server.h"
#include "widgets/app_version_footer.h"
#include "widgets/network_image.h"
#include "widgets/page_skeleton.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QTimer>
#include <QImage>
#include <QJsonObject>
#include <QLabel>
#include <QPromise>
#include <QScrollBar>
#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// The 30 by 40 picture has the same 3:4 shape as the 150 by 200 covers below, so scaling needs no
// cropping. PNG is lossless, so the colour can be compared exactly after decoding.
QByteArray pngBytes(QColor color)
{
    QImage image(30, 40, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

Reply picture(const QByteArray &bytes)
{
    Reply reply;
    reply.body = bytes;
    reply.contentType = QStringLiteral("image/png");
    return reply;
}

QJsonObject itemWithCover(qint64 id, const QString &url)
{
    return QJsonObject{{"id", id}, {"cover", QJsonObject{{"url", url}}}};
}

// The brightest pixel of a box: the glyph's white strokes over the darker gradient.
int brightest(const QImage &image, const QRect &box)
{
    // QRect::bottom() and right() are the last row and column inside the box, hence <= in the
    // loops. The box has to lie within the image, and an empty one gives 0.
    int best = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            best = std::max(best, qGray(image.pixel(x, y)));
    return best;
}

} // namespace

class TestCommon : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        installFakePlatform();
    }

    // Runs before each test and each data row. A picture cached earlier could otherwise be shown
    // without a request, and the request counts would be wrong.
    void init() { NetworkImage::clearMemoryCache(); }

    void pageScrollPadding_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<QMargins>("padding");
        QTest::newRow("600 is narrow") << 600 << QMargins(16, 16, 16, 48);
        QTest::newRow("601 is wide") << 601 << QMargins(40, 34, 40, 48);
        QTest::newRow("1360") << 1360 << QMargins(40, 34, 40, 48);
    }
    void pageScrollPadding()
    {
        QFETCH(int, windowWidth);
        QFETCH(QMargins, padding);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // The page sits beside a sidebar: the window's width decides, not the page's.
        layout->addSpacing(0);
        auto *content = new QLabel(QStringLiteral("内容"));
        auto *scroll = new PageScroll(content);
        layout->addWidget(scroll);
        window.resize(windowWidth, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(scroll->padding(), padding);
        QTRY_COMPARE(content->pos(), QPoint(padding.left(), padding.top()));

        // Crossing the breakpoint later moves the content too.
        window.resize(windowWidth > 600 ? 600 : 601, 700);
        // The expected value comes from paddingForWidth() itself, so this shows that the page
        // reacts to a resize; the exact numbers are covered by the table.
        QTRY_COMPARE(scroll->padding(), PageScroll::paddingForWidth(window.width()));
    }

    void pageScrollPullsWithTheMouse()
    {
        int refreshes = 0;
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *content = new QLabel(QStringLiteral("短内容"));
        // A refresh that stays busy until the test lets it finish.
        QPromise<void> release;
        release.start();
        // The lambda is a coroutine, and its captures live in the closure and not in the coroutine
        // frame. The closure has to stay alive while the call is suspended at co_await.
        auto *scroll = new PageScroll(content, [&refreshes, done = release.future()]() -> QCoro::Task<> {
            ++refreshes;
            co_await done;
        });
        layout->addWidget(scroll);
        window.resize(900, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QWidget *viewport = scroll->viewport();
        // With threshold T the pointer travels 2T + 40, which moves the page T + 20 at half speed,
        // past the threshold.
        const int pull = scroll->refreshThreshold() * 2 + 40; // the pull resists at half speed
        // A short pull springs back without refreshing.
        QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(200, 20));
        QTest::mouseMove(viewport, QPoint(200, 60));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(200, 60));
        QCOMPARE(refreshes, 0);
        // A long one refreshes once, and the frame shows it is busy until the callback ends.
        QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(200, 10));
        // Steps of 20 may end up to 19 short of the full pull, at 2T + 21 or more. Half of that is
        // still above T, so the threshold is passed before the release.
        for (int y = 10; y <= 10 + pull; y += 20)
            QTest::mouseMove(viewport, QPoint(200, y));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(200, 10 + pull));
        QCOMPARE(refreshes, 1);
        QVERIFY(scroll->isRefreshing());
        scroll->refresh(); // ignored while one runs
        QCOMPARE(refreshes, 1);
        release.finish();
        QTRY_VERIFY(!scroll->isRefreshing());
    }

    void pageScrollBarShowsUnderThePointerAndIsEasyToGrab()
    {
        QWidget window;
        auto *layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *beside = new QLabel(QStringLiteral("旁边"));
        // Gives the pointer a place inside the window but off the page for the last step.
        beside->setFixedWidth(120);
        layout->addWidget(beside);
        auto *content = new QLabel(QStringLiteral("很长的内容"));
        content->setMinimumHeight(5000);
        auto *scroll = new PageScroll(content);
        layout->addWidget(scroll);
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QScrollBar *bar = scroll->overlayScrollBar();
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
        QVERIFY(!bar->isVisible());

        // Over the page, before it has moved.
        QTest::mouseMove(window.windowHandle(), scroll->mapTo(&window, QPoint(200, 300)));
        QTRY_VERIFY(bar->isVisible());
        QCOMPARE(scroll->verticalScrollBar()->value(), 0);

        // The thumb is drawn in the last few pixels but caught 14 pixels in from the edge, and
        // drags the page.
        const QPoint grab = scroll->mapTo(&window, QPoint(scroll->width() - 14, 20));
        // childAt() gives the topmost child at the point, which proves that the bar and not the
        // page content would get the press.
        QCOMPARE(window.childAt(grab), bar);
        QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, grab);
        QTest::mouseMove(window.windowHandle(), grab + QPoint(0, 120));
        QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, grab + QPoint(0, 120));
        // 120 pixels are about a fifth of a 600-pixel track, so the page of over 5000 moves by
        // roughly 1000. That is more than one page step, which a single click in the groove could
        // not exceed.
        QVERIFY(scroll->verticalScrollBar()->value() > scroll->verticalScrollBar()->pageStep());

        // Away from the page it goes.
        QTest::mouseMove(window.windowHandle(), beside->mapTo(&window, QPoint(20, 300)));
        QTRY_VERIFY(!bar->isVisible());
    }

    void pageScrollBarHeldAtTheEndFollowsTheGrowingPage()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *content = new QLabel(QStringLiteral("会变长的列表"));
        content->setMinimumHeight(3000);
        auto *scroll = new PageScroll(content);
        layout->addWidget(scroll);
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QScrollBar *real = scroll->verticalScrollBar();
        QTRY_VERIFY(real->maximum() > 0);
        QTest::mouseMove(window.windowHandle(), scroll->mapTo(&window, QPoint(200, 300)));
        QScrollBar *bar = scroll->overlayScrollBar();
        QTRY_VERIFY(bar->isVisible());

        // The thumb dragged to the foot and held there: as the page loads more, the page goes on
        // to its new end; let go, it stays where it is.
        const QPoint grab = scroll->mapTo(&window, QPoint(scroll->width() - 8, 20));
        QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, grab);
        QTest::mouseMove(window.windowHandle(), scroll->mapTo(&window, QPoint(scroll->width() - 8, 599)));
        QTRY_COMPARE(real->value(), real->maximum());
        const int firstEnd = real->maximum();
        content->setMinimumHeight(6000);
        // Wait for the new range first. With the old one still in place, value and maximum would
        // be equal already and the next check would pass without proving anything.
        QTRY_VERIFY(real->maximum() > firstEnd);
        QTRY_COMPARE(real->value(), real->maximum());
        QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {},
                            scroll->mapTo(&window, QPoint(scroll->width() - 8, 599)));

        const int secondEnd = real->maximum();
        content->setMinimumHeight(9000);
        QTRY_VERIFY(real->maximum() > secondEnd);
        // The range has already grown by now, so the position is compared with the end held at
        // release.
        QCOMPARE(real->value(), secondEnd);
    }

    void skeletonLayout_data()
    {
        // A size of 0 in the glyph or bar column means that the part is left out.
        QTest::addColumn<QSizeF>("box");
        QTest::addColumn<bool>("hasProgress");
        QTest::addColumn<qreal>("glyph");
        QTest::addColumn<qreal>("bar");
        const qreal unbounded = QWIDGETSIZE_MAX;
        QTest::newRow("50x200: neither") << QSizeF(50, 200) << true << 0.0 << 0.0;
        QTest::newRow("55x400: below 56") << QSizeF(55, 400) << true << 0.0 << 0.0;
        // 0.26 * 56 = 14.56, below the least glyph size of 18.
        QTest::newRow("56: glyph clamped up to 18") << QSizeF(56, 56) << true << 18.0 << 0.0;
        QTest::newRow("95 wide: no bar") << QSizeF(95, 300) << true << 0.26 * 95 << 0.0;
        QTest::newRow("96 wide: bar") << QSizeF(96, 96) << true << 0.26 * 96 << 0.55 * 96;
        QTest::newRow("no progress: no bar") << QSizeF(400, 400) << false << 34.0 << 0.0;
        // 0.26 * 400 = 104 and 0.55 * 400 = 220 are cut to 34 and 92.
        QTest::newRow("large: clamped") << QSizeF(400, 400) << true << 34.0 << 92.0;
        QTest::newRow("unbounded: as 320") << QSizeF(unbounded, unbounded) << true << 34.0 << 92.0;
        // The finite side decides: 0.26 * 100 = 26 and 0.55 * 100 = 55.
        QTest::newRow("unbounded height") << QSizeF(100, unbounded) << true << 26.0 << 55.0;
    }
    void skeletonLayout()
    {
        QFETCH(QSizeF, box);
        QFETCH(bool, hasProgress);
        QFETCH(qreal, glyph);
        QFETCH(qreal, bar);
        const PageSkeleton::Layout l = PageSkeleton::layoutFor(box, hasProgress);
        QCOMPARE(l.glyphSize, glyph);
        QCOMPARE(l.barWidth, bar);
        if (glyph > 0 && bar > 0)
            QCOMPARE(l.barRect.top() - l.glyphRect.bottom(), 14.0); // the gap
        if (glyph > 0)                                              // centred
            QCOMPARE(l.glyphRect.center().x(), l.box.width() / 2);
    }

    void skeletonShimmersAndDrawsItsBar()
    {
        PageSkeleton skeleton;
        // A width of 50 is under the least side of 56, so neither glyph nor bar is drawn.
        skeleton.resize(50, 200);
        skeleton.show();
        QVERIFY(skeleton.isShimmering());
        // Nothing but the shimmer's greys in a narrow box.
        const QImage narrow = skeleton.grab().toImage();
        for (int y = 0; y < narrow.height(); y += 5)
            QVERIFY(narrow.pixelColor(25, y).blue() >= 0xE9);

        skeleton.resize(200, 200);
        // A full bar fills its middle, where the colour is read; with a small value that point
        // could show the empty part.
        skeleton.setProgress(1.0);
        const QImage wide = skeleton.grab().toImage();
        const PageSkeleton::Layout l = PageSkeleton::layoutFor(QSizeF(200, 200), true);
        const QPoint barMiddle = l.barRect.center().toPoint();
        QCOMPARE(wide.pixelColor(barMiddle).rgb(), QColor::fromRgb(0xCBC7D6).rgb());
    }

    void bookCoverWithoutAddressShowsTheGlyph()
    {
        BookCover cover(QJsonObject{{"id", 7}});
        cover.resize(150, 200);
        // Without an address no picture object is made at all, unlike a failed load, where
        // picture() exists and reports Failed.
        QVERIFY(!cover.picture());
        QVERIFY(cover.showsPlaceholder());
        QCOMPARE(cover.heightForWidth(150), 200);
        const QImage image = cover.grab().toImage();
        // Gradient pair 2 near the top left, the white glyph in the middle.
        const QColor corner = image.pixelColor(12, 12);
        QVERIFY(qAbs(corner.red() - 0x64) < 8 && qAbs(corner.blue() - 0xD6) < 8);
        // The glyph (white at 55 %) lightens the middle, and nothing else is drawn there.
        QVERIFY(brightest(image, QRect(55, 80, 40, 40)) > 0xC0);
        QVERIFY(brightest(image, QRect(10, 30, 30, 30)) < 0xB0);
    }

    void bookCoverFallsBackWhenThePictureFails_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("served");
        QTest::newRow("missing (404)") << "/missing.png" << true;
        QTest::newRow("not a picture") << "/garbage.png" << true;
        QTest::newRow("not http") << "ftp" << false;
    }
    void bookCoverFallsBackWhenThePictureFails()
    {
        QFETCH(QString, path);
        QFETCH(bool, served);
        LoopbackServer server;
        // The request succeeds and claims to be a PNG, so the failure comes from decoding.
        // /missing.png has no route and gets the server's 404.
        server.on("GET", "/garbage.png", picture("not a png at all"));
        // Here "ftp" is a mark and not a path: the full address needs the port, which is known
        // only once the server exists.
        const QString url = path == "ftp" ? QStringLiteral("ftp://127.0.0.1:%1/a.png").arg(server.port())
                                          : server.baseUrl() + path;
        BookCover cover(itemWithCover(3, url), 10, QStringLiteral("新"));
        cover.resize(150, 200);
        cover.show();
        QVERIFY(cover.picture());
        QTRY_COMPARE(cover.picture()->status(), NetworkImage::Status::Failed);
        QVERIFY(cover.showsPlaceholder());
        // A failed load has not been asked for again up to this point, and the ftp address does
        // not reach the server at all.
        QCOMPARE(server.requestCount(), served ? 1 : 0);
        const QImage image = cover.grab().toImage();
        QVERIFY(brightest(image, QRect(55, 80, 40, 40)) > 0xC0);
        // The badge stays above.
        auto *badge = cover.findChild<QLabel *>();
        QVERIFY(badge && badge->isVisible());
        QCOMPARE(badge->pos(), QPoint(9, 9));
        QCOMPARE(badge->text(), QStringLiteral("新"));
    }

    void bookCoverShowsThePictureAndTheSkeletonBeforeIt()
    {
        LoopbackServer server;
        Reply slow = picture(pngBytes(Qt::red));
        // The delay keeps the Loading state in place long enough to be checked right after show().
        slow.delayBeforeHeadersMs = 300;
        server.on("GET", "/red.png", slow);
        BookCover cover(itemWithCover(1, server.baseUrl() + "/red.png"));
        cover.resize(150, 200);
        cover.show();
        QCOMPARE(cover.picture()->status(), NetworkImage::Status::Loading);
        QVERIFY(cover.picture()->findChild<PageSkeleton *>());
        QTRY_COMPARE(cover.picture()->status(), NetworkImage::Status::Ready);
        QVERIFY(!cover.picture()->findChild<PageSkeleton *>());
        QVERIFY(!cover.showsPlaceholder());
        const QImage image = cover.grab().toImage();
        QCOMPARE(image.pixelColor(75, 100).rgb(), QColor(Qt::red).rgb()); // scaled to cover
    }

    void sectionCardPadsItsChild()
    {
        auto *child = new QLabel(QStringLiteral("卡片"));
        SectionCard card(child, QMargins(22, 20, 22, 18), 18);
        card.resize(300, 120);
        card.show();
        QTRY_COMPARE(child->geometry().topLeft(), QPoint(22, 20));
        // QRect::right() is left + width - 1: 22 + 256 - 1 = 277, the same as 300 - 22 - 1.
        QCOMPARE(child->geometry().right(), 300 - 22 - 1);
        const QImage image = card.grab().toImage();
        QCOMPARE(image.pixelColor(150, 5).rgb(), QColor(Qt::white).rgb());
        QVERIFY(image.pixelColor(1, 1).rgb() != QColor(Qt::white).rgb()); // the rounded corner
    }

    void shadowFollowsItsBox()
    {
        QWidget window;
        window.resize(500, 500);
        auto *card =
            new SectionCard(new QLabel(QStringLiteral("卡片")), QMargins(20, 20, 20, 20), 20, &window);
        card->setGeometry(100, 100, 200, 100);
        auto *cover = new BookCover(QJsonObject{{"id", 1}}, 10, {}, card);
        cover->setGeometry(20, 20, 60, 80);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Shadow widgets are told apart by letting mouse events through. Hidden ones are left out,
        // so hiding a cover lowers the count.
        const auto plates = [&] {
            QList<QWidget *> found;
            for (QWidget *w : window.findChildren<QWidget *>())
                if (w->testAttribute(Qt::WA_TransparentForMouseEvents) && w->isVisible())
                    found << w;
            return found;
        };
        QTRY_COMPARE(plates().size(), 2);
        // The card's shadow sits beneath it, reaching below it (offset 8 down).
        const QImage image = window.grab().toImage();
        // The card fills rows 100 to 199, so row 208 is below it. After the move to (150, 150) the
        // card itself covers this point, so the colour has to change.
        const QColor underCard = image.pixelColor(200, 100 + 100 + 8);
        QVERIFY(underCard.lightness() < QColor(theme::background).lightness());
        // It follows the card, hides with it and goes with it.
        card->move(150, 150);
        QTRY_VERIFY(window.grab().toImage().pixelColor(200, 208).rgb() != underCard.rgb());
        cover->hide();
        QTRY_COMPARE(plates().size(), 1);
        // The cover is a child of the card and is deleted with it; no visible shadow may be left
        // behind for either.
        delete card;
        QTRY_COMPARE(plates().size(), 0);
    }

    void versionFooter()
    {
        // An empty registry gives the services a fresh start, in which no version is set and the
        // footer falls back to v0.0.0.
        ServiceRegistry::instance().clear();
        {
            AppVersionFooter footer;
            QCOMPARE(footer.text(), QStringLiteral("版本 v0.0.0"));
        }
        api().setAppVersion(QStringLiteral("2.4.1"));
        AppVersionFooter footer;
        QCOMPARE(footer.text(), QStringLiteral("版本 v2.4.1"));
        auto *label = footer.findChild<QLabel *>();
        QCOMPARE(label->font().pixelSize(), 11);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(footer.layout()->contentsMargins(), QMargins(0, 24, 0, 12));
        // Keeps the version set here from reaching later users of the registry.
        ServiceRegistry::instance().clear();
    }
};

QTEST_MAIN(TestCommon)
#include "test_common.moc"
