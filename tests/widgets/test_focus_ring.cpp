#include "widgets/focus_ring.h"

#include "widgets/buttons.h"
#include "widgets/tappable.h"

#include "support/environment.h"
#include "support/fake_platform.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

// Focus shows as the kit's accent ring after Tab and leaves no mark after a click, also once
// Tab has been pressed in the window (the style then drew its focus box on every clicked
// control); and no key acts on a control without its ring.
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

        // A click leaves no mark: the clicked control looks as it does unfocused, with the
        // pointer still over it, and it does not keep the keyboard without its ring.
        // Through the window, so the press finds its control the way a real one does.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                          second->mapTo(&window, second->rect().center()));
        QVERIFY(!first->hasFocus());
        QVERIFY(!second->hasFocus());
        QVERIFY(!FocusRing::current());
        QCoreApplication::processEvents();
        const QImage clicked = window.grab().toImage();
        QCOMPARE(accentPixelsAround(clicked, first->geometry()), 0);
        second->clearFocus();
        QCoreApplication::processEvents();
        QCOMPARE(window.grab().toImage(), clicked);
        QTest::keyClick(window.windowHandle(), Qt::Key_Tab);
        QTRY_VERIFY(first->hasFocus());
        QTest::keyClick(window.windowHandle(), Qt::Key_Tab);
        QTRY_VERIFY(second->hasFocus());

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
        // Code that hands a control the keyboard on purpose marks it too.
        first->setFocus(Qt::OtherFocusReason);
        QVERIFY(FocusRing::current());
        QCOMPARE(FocusRing::current()->widget(), first);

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
    // to the next control "by Tab", but no key was pressed: neither a ring nor the keyboard
    // goes there.
    void clickThatRemovesItsControlLeavesNoRing()
    {
        QWidget window;
        auto *row = new QHBoxLayout(&window);
        QPushButton *first = makeButton(ButtonKind::Filled, QStringLiteral("登录"), &window);
        QPushButton *second = makeButton(ButtonKind::Text, QStringLiteral("取消"), &window);
        row->addWidget(first);
        row->addWidget(second);
        QObject::connect(first, &QPushButton::clicked, first, &QWidget::hide);
        QSignalSpy pressed(second, &QPushButton::clicked);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        first->setFocus(Qt::OtherFocusReason);

        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                          first->mapTo(&window, first->rect().center()));
        QTRY_VERIFY(first->isHidden());
        QVERIFY(!second->hasFocus());
        QVERIFY(!FocusRing::current());
        QTest::keyClick(window.windowHandle(), Qt::Key_Space);
        QTest::keyClick(window.windowHandle(), Qt::Key_Return);
        QCOMPARE(pressed.count(), 0);
    }

    // However the keyboard came to rest where the user cannot see it, Return and Space press
    // nothing: a click on a button, a click that hides a button, a click elsewhere after Tab
    // ringed a link, a window that comes up without a focus widget (Qt picks the head of its
    // chain: here the link, as the sidebar's site link is in the app).
    void unseenFocusTakesNoKeys_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("click on a button") << "click";
        QTest::newRow("click that hides a button") << "hide";
        QTest::newRow("click after Tab ringed the link") << "tab then click";
        QTest::newRow("window shown without a focus widget") << "activate";
    }

    void unseenFocusTakesNoKeys()
    {
        QFETCH(QString, how);
        QWidget window;
        window.resize(480, 200);
        auto *column = new QVBoxLayout(&window);
        int linkTaps = 0;
        auto *link = new QLabel(QStringLiteral("www.example.com"), &window);
        TapHandler::attach(link, [&linkTaps] { ++linkTaps; });
        column->addWidget(link);
        QPushButton *start = makeButton(ButtonKind::Filled, QStringLiteral("随机测试"), &window);
        column->addWidget(start);
        QPushButton *other = makeButton(ButtonKind::Outlined, QStringLiteral("测试记录"), &window);
        column->addWidget(other);
        // The click's own effect counts once; only a key could press a button again.
        int starts = 0;
        QObject::connect(start, &QPushButton::clicked, &window, [&] {
            ++starts;
            if (how == QLatin1String("hide"))
                start->hide();
        });
        QSignalSpy others(other, &QPushButton::clicked);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        const QPoint onStart = start->mapTo(&window, start->rect().center());
        if (how == QLatin1String("tab then click")) {
            QTest::keyClick(window.windowHandle(), Qt::Key_Tab);
            QTRY_VERIFY(link->hasFocus());
            QCOMPARE(FocusRing::current()->widget(), link);
            const QPoint blank(window.width() - 4, window.height() - 4);
            QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, blank);
        } else if (how != QLatin1String("activate")) {
            QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, onStart);
        }
        const int startsByClick = starts;
        QVERIFY(!FocusRing::current());
        QWidget *focus = QApplication::focusWidget();
        QVERIFY2(!focus || !window.isAncestorOf(focus), qPrintable(focus ? focus->objectName() : QString()));
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Enter})
            QTest::keyClick(window.windowHandle(), key);
        QCOMPARE(linkTaps, 0);
        QCOMPARE(starts, startsByClick);
        QCOMPARE(others.count(), 0);

        // The keyboard still moves by Tab, and then acts where its ring shows.
        QTest::keyClick(window.windowHandle(), Qt::Key_Tab);
        QTRY_VERIFY(link->hasFocus());
        QCOMPARE(FocusRing::current()->widget(), link);
        QTest::keyClick(window.windowHandle(), Qt::Key_Return);
        QCOMPARE(linkTaps, 1);
    }

    // A click gives the keyboard to the view under the pointer that takes keys (a quiz that
    // takes letters), also when it lands on a button inside that view.
    void clickGivesTheKeysToTheViewUnderThePointer()
    {
        QWidget window;
        window.resize(480, 240);
        auto *column = new QVBoxLayout(&window);
        auto *field = new QLineEdit(&window);
        column->addWidget(field);
        auto *view = new QWidget(&window);
        view->setFocusPolicy(Qt::StrongFocus);
        auto *inside = new QVBoxLayout(view);
        QPushButton *answer = makeButton(ButtonKind::Outlined, QStringLiteral("A  明月"), view);
        inside->addWidget(answer);
        auto *blank = new QWidget(view);
        blank->setFixedHeight(40);
        inside->addWidget(blank);
        column->addWidget(view);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        field->setFocus(Qt::MouseFocusReason);
        QVERIFY(field->hasFocus());
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                          answer->mapTo(&window, answer->rect().center()));
        QTRY_VERIFY(view->hasFocus());
        QVERIFY(!FocusRing::current());
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, blank->mapTo(&window, QPoint(4, 4)));
        QVERIFY(view->hasFocus());
        // A click on the field gives it the keyboard, as always.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                          field->mapTo(&window, field->rect().center()));
        QTRY_VERIFY(field->hasFocus());
    }
};

QTEST_MAIN(TestFocusRing)
#include "test_focus_ring.moc"
