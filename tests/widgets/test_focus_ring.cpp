#include "widgets/focus_ring.h"

#include "widgets/buttons.h"

#include "support/environment.h"
#include "support/fake_platform.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QPushButton>
#include <QTest>

// Focus shows as the kit's accent ring after Tab and leaves no mark after a click, also once
// Tab has been pressed in the window (the style then drew its focus box on every clicked
// control).
class TestFocusRing : public QObject
{
    Q_OBJECT

    static int accentPixelsAround(const QImage &window, const QRect &control)
    {
        const QColor accent(theme::accent);
        int count = 0;
        const QRect band =
            control.adjusted(-FocusRing::margin, -FocusRing::margin, FocusRing::margin, FocusRing::margin);
        for (int y = band.top(); y <= band.bottom(); ++y) {
            for (int x = band.left(); x <= band.right(); ++x) {
                if (control.contains(x, y))
                    continue;
                const QColor c = window.pixelColor(x, y);
                if (qAbs(c.red() - accent.red()) < 24 && qAbs(c.green() - accent.green()) < 24 &&
                    qAbs(c.blue() - accent.blue()) < 24)
                    ++count;
            }
        }
        return count;
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        installFakePlatform();
        installFocusRing();
    }

    void ringFollowsTheKeyboardNotThePointer_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("filled") << int(ButtonKind::Filled);
        QTest::newRow("outlined") << int(ButtonKind::Outlined);
        QTest::newRow("text") << int(ButtonKind::Text);
    }

    void ringFollowsTheKeyboardNotThePointer()
    {
        QFETCH(int, kind);
        QWidget window;
        window.setStyleSheet(QStringLiteral("background: white;"));
        auto *row = new QHBoxLayout(&window);
        row->setContentsMargins(20, 20, 20, 20);
        row->setSpacing(24);
        QPushButton *first = makeButton(ButtonKind(kind), QStringLiteral("保存设置"), &window);
        QPushButton *second = makeButton(ButtonKind(kind), QStringLiteral("取消"), &window);
        row->addWidget(first);
        row->addWidget(second);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        // Tab: one ring in the accent, just outside the control.
        second->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(&window, Qt::Key_Tab);
        QTRY_VERIFY(first->hasFocus());
        QTRY_VERIFY(FocusRing::current() && FocusRing::current()->isVisible());
        QCOMPARE(FocusRing::current()->widget(), first);
        QVERIFY(accentPixelsAround(window.grab().toImage(), first->geometry()) > first->width());
        QCOMPARE(accentPixelsAround(window.grab().toImage(), second->geometry()), 0);

        // A click moves the focus without a mark: the clicked control looks as it does
        // unfocused, with the pointer still over it.
        // Through the window, so the press finds its control the way a real one does.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                          second->mapTo(&window, second->rect().center()));
        QTRY_VERIFY(second->hasFocus());
        QVERIFY(!FocusRing::current());
        QCoreApplication::processEvents();
        const QImage clicked = window.grab().toImage();
        QCOMPARE(accentPixelsAround(clicked, first->geometry()), 0);
        second->clearFocus();
        QCoreApplication::processEvents();
        QCOMPARE(window.grab().toImage(), clicked);

        // Back by keyboard: the ring returns.
        QTest::keyClick(&window, Qt::Key_Backtab);
        QTRY_VERIFY(FocusRing::current());
        QCOMPARE(FocusRing::current()->widget(), QApplication::focusWidget());
    }

    void tabKeyGivesTheRing()
    {
        QWidget window;
        auto *row = new QHBoxLayout(&window);
        QPushButton *first = makeButton(ButtonKind::Filled, QStringLiteral("下一题"), &window);
        QPushButton *second = makeButton(ButtonKind::Tonal, QStringLiteral("下一个 →"), &window);
        row->addWidget(first);
        row->addWidget(second);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        first->setFocus(Qt::MouseFocusReason);
        QVERIFY(!FocusRing::current());

        QTest::keyClick(&window, Qt::Key_Tab);
        QTRY_VERIFY(second->hasFocus());
        QVERIFY(FocusRing::current());
        QCOMPARE(FocusRing::current()->widget(), second);

        // Any press of the pointer takes it away, wherever it lands.
        QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, QPoint(2, 2));
        QVERIFY(!FocusRing::current());
        QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, QPoint(2, 2));
    }

    // A click that takes its control away (signing in replaces the form): Qt hands the focus
    // to the next control "by Tab", but no key was pressed, so no ring.
    void clickThatRemovesItsControlLeavesNoRing()
    {
        QWidget window;
        auto *row = new QHBoxLayout(&window);
        QPushButton *first = makeButton(ButtonKind::Filled, QStringLiteral("登录"), &window);
        QPushButton *second = makeButton(ButtonKind::Text, QStringLiteral("取消"), &window);
        row->addWidget(first);
        row->addWidget(second);
        QObject::connect(first, &QPushButton::clicked, first, &QWidget::hide);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        first->setFocus(Qt::MouseFocusReason);

        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                          first->mapTo(&window, first->rect().center()));
        QTRY_VERIFY(first->isHidden());
        QTRY_VERIFY(second->hasFocus());
        QVERIFY(!FocusRing::current());
    }
};

QTEST_MAIN(TestFocusRing)
#include "test_focus_ring.moc"
