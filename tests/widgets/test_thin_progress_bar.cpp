/*
 * Sets a share on a progress bar, reads it back, then grabs the widget and compares pixels along
 * its middle row with the fill and track colours.
 */
#include "widgets/thin_progress_bar.h"

#include "support/environment.h"
#include "support/fake_platform.h"

#include <QImage>
#include <QTest>

class TestThinProgressBar : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        installFakePlatform();
    }

    void fillsTheShareFromTheLeft_data()
    {
        QTest::addColumn<double>("share");
        QTest::addColumn<double>("shown");
        QTest::newRow("empty") << 0.0 << 0.0;
        QTest::newRow("part") << 0.4 << 0.4;
        QTest::newRow("full") << 1.0 << 1.0;
        // Shares outside 0 to 1 are accepted and pulled to the nearer end, both in what is
        // reported and in what is painted.
        QTest::newRow("below") << -0.5 << 0.0;
        QTest::newRow("above") << 1.7 << 1.0;
    }
    void fillsTheShareFromTheLeft()
    {
        QFETCH(double, share);
        QFETCH(double, shown);
        const QColor track = QColor::fromRgb(0xE6DFD3);
        const QColor fill = QColor::fromRgb(0x3F7A5A);
        ThinProgressBar bar(ThinBarLook{track, fill, 6, 3});
        bar.resize(200, 40);
        bar.setShare(share);
        // The resize above asked for 40, but the height from the look wins.
        QCOMPARE(bar.height(), 6);
        QCOMPARE(bar.share(), shown);
        QCOMPARE(bar.property("value").toDouble(), shown);

        const QImage image = bar.grab().toImage();
        const int y = image.height() / 2;
        // Sample away from the rounded ends and from the edge of the fill.
        for (int x = 10; x < 190; x += 20) {
            // At a share of 0.4 the fill ends at 80: samples 10 to 70 must be fill and 90 to 170
            // track. Samples within 5 pixels of the edge would be left unchecked.
            const bool filled = x < 200 * shown - 5;
            const bool open = x > 200 * shown + 5;
            if (filled)
                QCOMPARE(image.pixelColor(x, y).rgb(), fill.rgb());
            else if (open)
                QCOMPARE(image.pixelColor(x, y).rgb(), track.rgb());
        }
    }
};

QTEST_MAIN(TestThinProgressBar)
#include "test_thin_progress_bar.moc"
