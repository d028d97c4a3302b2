#include "pages/reader/page_zoom_viewer.h"

#include "support/environment.h"
#include "support/fake_platform.h"

#include <QJsonArray>
#include <limits>
#include <QJsonObject>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QTest>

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
