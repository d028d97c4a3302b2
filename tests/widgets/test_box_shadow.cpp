/*
 * Checks painted shadows in two ways. For a table of box sizes, the image that boxShadowImage()
 * returns serves as the reference, and drawBoxShadow() has to reproduce it pixel for pixel. For
 * widgets, a host is grabbed as shadows are attached and removed, one pixel below the box is read,
 * and the extra child widgets that carry shadows are counted.
 */
#include "widgets/box_shadow.h"

#include "support/environment.h"

#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>

// Shadows of large boxes are drawn from a small image; they must match the blur of the whole box.
// A shadow attached to a widget can change its look and be taken away.
class TestBoxShadow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    void largeBoxesMatchTheWholeBlur_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<qreal>("cornerRadius");
        QTest::addColumn<qreal>("blurRadius");
        QTest::addColumn<bool>("topCornersOnly");
        QTest::newRow("sign-in card") << QSize(960, 600) << 22.0 << 64.0 << false;
        QTest::newRow("card") << QSize(420, 180) << 16.0 << 22.0 << false;
        // Two corners of 20 use up the whole height of 40, so no straight side is left between
        // them.
        QTest::newRow("wide and low") << QSize(700, 40) << 20.0 << 22.0 << false;
        QTest::newRow("tall and narrow") << QSize(30, 500) << 8.0 << 6.0 << false;
        QTest::newRow("sheet") << QSize(800, 300) << 28.0 << 22.0 << true;
        QTest::newRow("fractional corner") << QSize(300, 200) << 12.5 << 10.0 << false;
        QTest::newRow("no blur") << QSize(300, 200) << 12.0 << 0.0 << false;
    }
    void largeBoxesMatchTheWholeBlur()
    {
        QFETCH(QSize, size);
        QFETCH(qreal, cornerRadius);
        QFETCH(qreal, blurRadius);
        QFETCH(bool, topCornersOnly);
        const QColor color(14, 10, 40, 96);
        int margin = 0;
        // boxShadowImage() writes the room it added for the blur to margin, and the same number
        // places the box when drawing below.
        const QImage whole = boxShadowImage(size, cornerRadius, color, blurRadius, &margin, topCornersOnly);
        QCOMPARE(whole.size(), size + QSize(2 * margin, 2 * margin));

        QImage drawn(whole.size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        {
            QPainter painter(&drawn);
            drawBoxShadow(painter, QPointF(margin, margin), size, color, blurRadius, cornerRadius,
                          topCornersOnly);
        }
        // QImage treats different formats as unequal, hence the conversion before an exact
        // comparison.
        QCOMPARE(drawn, whole.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }

    void attachingAgainChangesTheLookAndRemovingTakesItAway()
    {
        QWidget host;
        host.resize(300, 240);
        host.setAutoFillBackground(true);
        host.setPalette(QPalette(Qt::white));
        auto *box = new QWidget(&host);
        // The box ends at row 139 and is centred on x = 150, so the sampled point (150, 150) lies
        // under its middle.
        box->setGeometry(80, 60, 140, 80);
        host.show();
        // Just below the box, where only its shadow lies.
        const auto below = [&] { return host.grab().toImage().pixelColor(150, 150); };
        // The box itself is a child of the host, so it is taken off the count.
        const auto plates = [&] { return host.findChildren<QWidget *>().size() - 1; };

        attachBoxShadow(box, BoxShadow{QColor(0, 0, 0, 160), QPointF(0, 8), 12, 10});
        QCOMPARE(plates(), 1);
        const QColor grey = below();
        QVERIFY2(grey.red() < 230 && qAbs(grey.red() - grey.blue()) < 4, qPrintable(grey.name()));

        attachBoxShadow(box, BoxShadow{QColor(255, 0, 0, 160), QPointF(0, 8), 12, 10});
        // No event loop runs here, so objects passed to deleteLater() would stay alive and be
        // counted unless their deletion is forced.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(plates(), 1);
        const QColor red = below();
        QVERIFY2(red.red() > 250 && red.blue() < 230, qPrintable(red.name()));

        removeBoxShadow(box);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(plates(), 0);
        QCOMPARE(below(), QColor(Qt::white));
        removeBoxShadow(box); // none left: nothing happens

        attachBoxShadow(box, BoxShadow{QColor(0, 0, 0, 160), QPointF(0, 8), 12, 10});
        QCOMPARE(plates(), 1);
        // The same look gives exactly the first colour again, so no red is left over.
        QCOMPARE(below(), grey);
    }
};

QTEST_MAIN(TestBoxShadow)
#include "test_box_shadow.moc"
