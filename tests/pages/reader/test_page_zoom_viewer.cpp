#include "pages/reader/page_zoom_viewer.h"

#include "support/environment.h"
#include "support/fake_platform.h"
#include "support/loopback_server.h"
#include "widgets/network_image.h"

#include <QJsonArray>
#include <limits>
#include <QJsonObject>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

namespace {

// Pages without addresses: the viewer shows its stand-in and fetches nothing.
QJsonArray blankPages(int count)
{
    QJsonArray pages;
    for (int i = 0; i < count; ++i)
        pages.append(QJsonObject());
    return pages;
}

// Sends one trackpad gesture to the middle of the viewer; true when the viewer took it.
bool pinch(QWidget &viewer, Qt::NativeGestureType type, double value)
{
    const QPointF at(viewer.width() / 2.0, viewer.height() / 2.0);
    QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, at, at,
                              viewer.mapToGlobal(at), value, QPointF());
    QCoreApplication::sendEvent(&viewer, &event);
    return event.isAccepted();
}

// One page whose picture, 2:1, comes from the loopback server.
QJsonArray widePage(LoopbackServer &server)
{
    server.on("GET", "/wide.png", Reply::png(200, 100, Qt::darkGreen));
    return QJsonArray{QJsonObject{{"image", QJsonObject{{"url", server.baseUrl() + "/wide.png"}}}}};
}

// Drags through the window from the middle by `by`.
void drag(QWidget &viewer, const QPoint &by)
{
    const QPoint from = viewer.rect().center();
    QWindow *window = viewer.window()->windowHandle();
    QTest::mousePress(window, Qt::LeftButton, {}, from);
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(window, from + by * step / 4);
    QTest::mouseRelease(window, Qt::LeftButton, {}, from + by);
}

} // namespace

// The zoom viewer: counter, arrows and keys, the zoom limits and closing.
class TestPageZoomViewer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        installFakePlatform();
    }

    void counterMovesBeforeTheSlideEnds()
    {
        PageZoomViewer viewer(blankPages(8), 2);
        viewer.resize(900, 600);
        viewer.show();
        QCOMPARE(viewer.counterText(), "3 / 8");
        QVERIFY(viewer.previousButton()->isEnabled());
        QVERIFY(viewer.nextButton()->isEnabled());
        viewer.nextButton()->click();
        QVERIFY(viewer.isSliding());
        QCOMPARE(viewer.counterText(), "4 / 8");
        QTRY_VERIFY(!viewer.isSliding());
        QCOMPARE(viewer.index(), 3);
    }

    void arrowsStopAtTheEnds()
    {
        PageZoomViewer viewer(blankPages(3), 0);
        viewer.resize(900, 600);
        viewer.show();
        QVERIFY(!viewer.previousButton()->isEnabled());
        QTest::keyClick(&viewer, Qt::Key_Left);
        QCOMPARE(viewer.index(), 0);
        QVERIFY(!viewer.isSliding());
        QTest::keyClick(&viewer, Qt::Key_Right);
        QTest::keyClick(&viewer, Qt::Key_Right);
        QCOMPARE(viewer.counterText(), "3 / 3");
        QVERIFY(!viewer.nextButton()->isEnabled());
        QTest::keyClick(&viewer, Qt::Key_Right);
        QCOMPARE(viewer.index(), 2);
        QTest::keyClick(&viewer, Qt::Key_Right, Qt::ControlModifier); // only without modifiers
        QTest::keyClick(&viewer, Qt::Key_Left, Qt::ControlModifier);
        QCOMPARE(viewer.index(), 2);
    }

    void onePage()
    {
        PageZoomViewer viewer(blankPages(1), 0);
        QCOMPARE(viewer.counterText(), "1 / 1");
        QVERIFY(!viewer.previousButton()->isEnabled());
        QVERIFY(!viewer.nextButton()->isEnabled());
    }

    void zoomStaysWithinOneToFive()
    {
        PageZoomViewer viewer(blankPages(2), 0);
        viewer.resize(900, 600);
        viewer.show();
        for (int i = 0; i < 30; ++i)
            viewer.zoomBy(1.5);
        QCOMPARE(viewer.scale(), PageZoomViewer::maxScale);
        for (int i = 0; i < 30; ++i)
            viewer.zoomBy(0.5);
        QCOMPARE(viewer.scale(), 1.0);
    }

    void pinchZoomsWithinTheSameLimits()
    {
        PageZoomViewer viewer(blankPages(2), 0);
        viewer.resize(900, 600);
        viewer.show();
        QVERIFY(pinch(viewer, Qt::BeginNativeGesture, 0));
        QVERIFY(pinch(viewer, Qt::ZoomNativeGesture, 0.25));
        QCOMPARE(viewer.scale(), 1.25);
        QVERIFY(pinch(viewer, Qt::RotateNativeGesture, 30)); // taken, changes nothing
        QCOMPARE(viewer.scale(), 1.25);
        for (int i = 0; i < 20; ++i)
            pinch(viewer, Qt::ZoomNativeGesture, 0.5);
        QCOMPARE(viewer.scale(), PageZoomViewer::maxScale);
        pinch(viewer, Qt::ZoomNativeGesture, std::numeric_limits<double>::quiet_NaN());
        QCOMPARE(viewer.scale(), PageZoomViewer::maxScale);
        for (int i = 0; i < 20; ++i)
            pinch(viewer, Qt::ZoomNativeGesture, -0.6);
        QCOMPARE(viewer.scale(), 1.0);
        pinch(viewer, Qt::ZoomNativeGesture, -5); // a wild step stays in range
        QCOMPARE(viewer.scale(), 1.0);
        QVERIFY(pinch(viewer, Qt::EndNativeGesture, 0));
        QCOMPARE(viewer.index(), 0); // a pinch is no page change
    }

    // However far it is dragged, the zoomed picture keeps covering the window along the axis
    // where it is larger than the window, and stays centred along the other.
    void panStaysOnThePicture_data()
    {
        QTest::addColumn<QPoint>("by");
        QTest::newRow("right and down") << QPoint(3000, 2000);
        QTest::newRow("left and up") << QPoint(-3000, -2000);
    }
    void panStaysOnThePicture()
    {
        QFETCH(QPoint, by);
        NetworkImage::clearMemoryCache();
        LoopbackServer server;
        PageZoomViewer viewer(widePage(server), 0);
        viewer.resize(900, 600);
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        // Fitted to 900 × 450; at 1.25 times 1125 × 562.5: wider than the window, not taller.
        QTRY_COMPARE(viewer.pictureRect().size(), QSizeF(900, 450));
        viewer.zoomBy(1.25);
        drag(viewer, by);
        QRectF picture = viewer.pictureRect();
        QCOMPARE(picture.width(), 1125.0);
        QVERIFY(picture.left() <= 0 && picture.right() >= 900);
        QVERIFY(qAbs(picture.center().y() - 300) <= 1);
        // Dragged as far as it goes: one edge meets the window's.
        QVERIFY(qAbs(picture.left()) <= 1 || qAbs(picture.right() - 900) <= 1);

        // Twice as large: taller than the window as well; the edge stays outside.
        viewer.zoomBy(2);
        drag(viewer, by);
        picture = viewer.pictureRect();
        QVERIFY(picture.left() <= 0 && picture.right() >= 900);
        QVERIFY(picture.top() <= 0 && picture.bottom() >= 600);
        QVERIFY(qAbs(picture.top()) <= 1 || qAbs(picture.bottom() - 600) <= 1);

        // A narrower window keeps the picture over it too.
        viewer.resize(700, 600);
        QTRY_COMPARE(viewer.width(), 700);
        picture = viewer.pictureRect();
        QVERIFY(picture.left() <= 0 && picture.right() >= 700);
        QVERIFY(picture.top() <= 0 && picture.bottom() >= 600);
    }

    void escapeAsksToClose()
    {
        PageZoomViewer viewer(blankPages(2), 1);
        QSignalSpy close(&viewer, &PageZoomViewer::closeRequested);
        QTest::keyClick(&viewer, Qt::Key_Escape);
        QCOMPARE(close.size(), 1);
    }

    void addresses()
    {
        const QString a = QStringLiteral("https:") + "//pics.test/a.jpg";
        const QString b = QStringLiteral("https:") + "//pics.test/b.jpg";
        QCOMPARE(PageZoomViewer::urlFor(QJsonObject{{"image", QJsonObject{{"url", a}, {"backup_url", b}}}}),
                 a);
        QCOMPARE(PageZoomViewer::urlFor(QJsonObject{{"image", QJsonObject{{"url", ""}, {"backup_url", b}}}}),
                 b);
        QCOMPARE(PageZoomViewer::urlFor(QJsonObject{}), QString());
    }
};

QTEST_MAIN(TestPageZoomViewer)
#include "test_page_zoom_viewer.moc"
