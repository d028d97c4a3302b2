/*
 * Checks small interface helpers: tinted icons, buttons with literal texts, a wrapping layout and
 * a watcher for the end of a scroll area. Icons are judged by their pixels and buttons by their
 * properties. The layout and the watcher need a shown window, and the tests wait for the event
 * loop to bring geometry and scroll ranges up to date before they compare.
 */
#include "support/environment.h"
#include "support/fake_platform.h"
#include "widgets/buttons.h"
#include "widgets/flow_layout.h"
#include "widgets/icons.h"
#include "widgets/scroll_watcher.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

class TestUiHelpers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        installFakePlatform();
    }

    void iconsAreCompiledInAndDrawnInAnyColour()
    {
        QVERIFY(hasIcon(QStringLiteral("home"), IconStyle::Outlined));
        QVERIFY(hasIcon(QStringLiteral("home"), IconStyle::Rounded));
        const QImage red = iconPixmap(QStringLiteral("home"), 48, Qt::red).toImage();
        int coloured = 0;
        for (int y = 0; y < red.height(); ++y)
            for (int x = 0; x < red.width(); ++x) {
                const QColor c = red.pixelColor(x, y);
                // Edge pixels are partly transparent and their colour may be rounded, so only
                // opaque ones are compared. The count afterwards keeps a blank pixmap from
                // passing.
                if (c.alpha() == 255) {
                    QCOMPARE(c.rgb(), QColor(Qt::red).rgb());
                    ++coloured;
                }
            }
        QVERIFY(coloured > 100);
        // Two styles draw differently.
        QVERIFY(iconPixmap("home", 48, Qt::red, IconStyle::Rounded).toImage() != red);
        // A high-density screen gets a sharper pixmap of the same logical size.
        const QPixmap dense = iconPixmap("home", 24, Qt::red, IconStyle::Outlined, 2.0);
        // size() is in device pixels: 24 at a ratio of 2.0 gives 48.
        QCOMPARE(dense.size(), QSize(48, 48));
        QCOMPARE(dense.deviceIndependentSize(), QSizeF(24, 24));
    }

    void unknownIconIsBlankNotACrash()
    {
        // Has to come before the call that warns. It also makes the test fail if the warning never
        // appears.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not compiled in"));
        const QImage blank = iconPixmap(QStringLiteral("no_such_icon"), 24, Qt::red).toImage();
        QCOMPARE(blank.size(), QSize(24, 24));
        QCOMPARE(blank.pixelColor(12, 12).alpha(), 0);
    }

    void buttonTextsStayLiteral()
    {
        std::unique_ptr<QPushButton> button(makeButton(ButtonKind::Filled, QStringLiteral("Tom & Jerry")));
        // Qt takes a single ampersand in a button's text as a shortcut mark; a doubled one is
        // shown as one.
        QCOMPARE(button->text(), QStringLiteral("Tom && Jerry"));
        QVERIFY(!button->autoDefault());
        std::unique_ptr<QToolButton> icon(makeIconButton("close", QStringLiteral("<b>关闭</b>")));
        // Tooltips may be read as rich text, so the markup is escaped. The accessible name is
        // plain and keeps the text as given.
        QCOMPARE(icon->toolTip(), QStringLiteral("<qt>&lt;b&gt;关闭&lt;/b&gt;</qt>"));
        QCOMPARE(icon->accessibleName(), QStringLiteral("<b>关闭</b>"));
    }

    void flowLayoutWraps()
    {
        QWidget host;
        auto *flow = new FlowLayout(&host, 10, 6);
        QList<QWidget *> chips;
        for (int i = 0; i < 5; ++i) {
            auto *chip = new QWidget;
            chip->setFixedSize(100, 30);
            flow->addWidget(chip);
            chips << chip;
        }
        // 330 wide: three per row (100 + 10 + 100 + 10 + 100), then two.
        QCOMPARE(flow->heightForWidth(330), 30 + 6 + 30);
        host.resize(330, flow->heightForWidth(330));
        host.show();
        QTRY_COMPARE(chips[2]->geometry(), QRect(220, 0, 100, 30));
        QCOMPARE(chips[3]->geometry(), QRect(0, 36, 100, 30));
        QCOMPARE(flow->heightForWidth(1000), 30);
        // One chip per row: five rows of 30 and four gaps of 6 make 174.
        QCOMPARE(flow->heightForWidth(100), 5 * 30 + 4 * 6);
        chips[1]->hide();
        // A hidden chip takes neither room nor gap, so the fourth moves up into the third place,
        // at 2 * (100 + 10).
        QTRY_COMPARE(chips[3]->geometry(), QRect(220, 0, 100, 30));

        flow->setRowAlignment(Qt::AlignHCenter);
        host.resize(1000, 30);
        // Four chips are still visible, 430 wide with their gaps, which leaves 285 on the left.
        QTRY_COMPARE(chips[0]->x(), (1000 - (4 * 100 + 3 * 10)) / 2);
    }

    void nearEndWatcher()
    {
        QScrollArea area;
        auto *content = new QWidget;
        content->setFixedSize(300, 2000);
        area.setWidget(content);
        area.resize(320, 500);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        NearEndWatcher watcher(&area, 400);
        QSignalSpy near(&watcher, &NearEndWatcher::nearEnd);
        QScrollBar *bar = area.verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 1000);
        // The distance is inclusive: 401 from the end is still silent, 400 reports.
        bar->setValue(bar->maximum() - 401);
        QCOMPARE(near.count(), 0);
        bar->setValue(bar->maximum() - 400);
        QCOMPARE(near.count(), 1);
        // A list too short to scroll asks for more as soon as its size settles.
        near.clear();
        content->setFixedSize(300, 200);
        // The resize may be reported more than once while the layout settles, so the exact count
        // is left open.
        QTRY_VERIFY(near.count() >= 1);
    }
};

QTEST_MAIN(TestUiHelpers)
#include "test_ui_helpers.moc"
