#include "widgets/tappable.h"

#include "support/environment.h"
#include "support/fake_platform.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

// The kit's tap target: a click released inside it, or Return, Enter or Space with the focus on
// it, runs the callback once; a release outside, another button or a key meant for a field
// inside it does not; and the callback may delete the widget it came from.
class TestTappable : public QObject
{
    Q_OBJECT

    struct Window
    {
        QWidget top;
        QWidget *target = nullptr;
        QLineEdit *field = nullptr;  // inside the target
        QLineEdit *before = nullptr; // ahead of it in the Tab chain
        int taps = 0;

        Window()
        {
            top.resize(300, 240);
            auto *column = new QVBoxLayout(&top);
            before = new QLineEdit(&top);
            column->addWidget(before);
            target = new QWidget(&top);
            target->setFixedSize(200, 120);
            auto *inner = new QVBoxLayout(target);
            inner->setContentsMargins(10, 60, 10, 10);
            field = new QLineEdit(target);
            inner->addWidget(field);
            column->addWidget(target);
            column->addStretch(1);
            TapHandler::attach(target, [this] { ++taps; });
            top.show();
            top.activateWindow();
        }
        QPoint inTarget(QPoint at = {20, 20}) const { return target->mapTo(&top, at); }
    };

private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        installFakePlatform();
    }

    void pointerTaps_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QPoint>("releaseOffset"); // from the press, in the target
        QTest::addColumn<int>("taps");
        QTest::newRow("left, released inside") << int(Qt::LeftButton) << QPoint(30, 10) << 1;
        QTest::newRow("left, released outside") << int(Qt::LeftButton) << QPoint(0, 400) << 0;
        QTest::newRow("right button") << int(Qt::RightButton) << QPoint(0, 0) << 0;
    }

    void pointerTaps()
    {
        QFETCH(int, button);
        QFETCH(QPoint, releaseOffset);
        QFETCH(int, taps);
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.top));
        QCOMPARE(w.target->cursor().shape(), Qt::PointingHandCursor);
        // Pressed and released through the window's own hit-testing.
        const QPoint at = w.inTarget();
        QTest::mousePress(w.top.windowHandle(), Qt::MouseButton(button), {}, at);
        QTest::mouseRelease(w.top.windowHandle(), Qt::MouseButton(button), {}, at + releaseOffset);
        QCOMPARE(w.taps, taps);
        // A click does not take the keyboard focus.
        QVERIFY(!w.target->hasFocus());
    }

    void keysTap_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("taps");
        QTest::newRow("return") << int(Qt::Key_Return) << 1;
        QTest::newRow("enter") << int(Qt::Key_Enter) << 1;
        QTest::newRow("space") << int(Qt::Key_Space) << 1;
        QTest::newRow("a letter") << int(Qt::Key_A) << 0;
    }

    void keysTap()
    {
        QFETCH(int, key);
        QFETCH(int, taps);
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(&w.top));
        // Reached with Tab from the field before it.
        w.before->setFocus();
        QTest::keyClick(w.top.windowHandle(), Qt::Key_Tab);
        QTRY_VERIFY(w.target->hasFocus());
        QTest::keyClick(w.top.windowHandle(), Qt::Key(key));
        QCOMPARE(w.taps, taps);
    }

    void keysInAFieldInsideDoNotTap()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(&w.top));
        w.field->setFocus();
        QTRY_VERIFY(w.field->hasFocus());
        QTest::keyClick(w.top.windowHandle(), Qt::Key_Return);
        QTest::keyClick(w.top.windowHandle(), Qt::Key_Space);
        QCOMPARE(w.taps, 0);
        QCOMPARE(w.field->text(), QStringLiteral(" "));
    }

    void aCallbackMayDeleteTheWidget_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("click") << false;
        QTest::newRow("space") << true;
    }

    void aCallbackMayDeleteTheWidget()
    {
        QFETCH(bool, byKey);
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(&w.top));
        // The callback holds the only other reference to `token`: were it run from the stored
        // copy, deleting the widget would free the token while the callback still runs.
        auto token = std::make_shared<int>(7);
        const std::weak_ptr<int> watch = token;
        bool aliveAfterDelete = false;
        QPointer<QWidget> target = w.target;
        TapHandler::attach(target, [target, token = std::move(token), watch, &aliveAfterDelete] {
            delete target.data();
            aliveAfterDelete = !watch.expired() && *token == 7;
        });
        if (byKey) {
            target->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(target->hasFocus());
            QTest::keyClick(w.top.windowHandle(), Qt::Key_Space);
        } else {
            QTest::mouseClick(w.top.windowHandle(), Qt::LeftButton, {}, w.inTarget());
        }
        QVERIFY(target.isNull());
        QVERIFY(aliveAfterDelete);
        QVERIFY(watch.expired());
    }
};

QTEST_MAIN(TestTappable)
#include "test_tappable.moc"
