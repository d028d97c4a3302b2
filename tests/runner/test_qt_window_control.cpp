/*
 * Checks QtWindowControl against a real QMainWindow: size, position, title, window states,
 * background colour, and what happens once the window is gone. init() builds a fresh pair for each
 * test and runs the control's two asynchronous start-up steps to their end before the test body
 * begins. The control gets a plain pointer while the test owns both objects, so a test can change
 * the window directly and read the result through the control, or the other way round.
 */
#include "qt_window_control.h"
#include "support/environment.h"
#include "support/task_wait.h"

#include <QMainWindow>
#include <QTest>

#include <memory>

// Window control over a real main window on the offscreen platform.
class TestQtWindowControl : public QObject
{
    Q_OBJECT

    std::unique_ptr<QMainWindow> m_window;
    std::unique_ptr<QtWindowControl> m_control;

private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    void init()
    {
        m_window = std::make_unique<QMainWindow>();
        m_control = std::make_unique<QtWindowControl>(m_window.get());
        testenv::waitTask(m_control->ensureInitialized());
        testenv::waitTask(m_control->waitUntilReadyToShow());
    }

    void cleanup()
    {
        m_control.reset();
        m_window.reset();
    }

    void sizeKeepsTheMinimum()
    {
        m_control->setMinimumSize(QSize(1120, 720));
        m_control->setSize(QSize(1360, 860));
        QCOMPARE(m_control->size(), QSize(1360, 860));
        m_control->setSize(QSize(800, 600));
        // 800 x 600 is below the minimum in both directions, so each is raised to its bound: 1120
        // x 720.
        QCOMPARE(m_control->size(), QSize(1120, 720));
    }

    void positionTitleAndShow()
    {
        m_control->setTitle(QStringLiteral("晴川阅"));
        m_control->setSize(QSize(1360, 860));
        m_control->setPosition(QPoint(120, 70));
        m_control->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_control->focus();
        QTRY_VERIFY(m_window->isActiveWindow());
        QCOMPARE(m_window->windowTitle(), QStringLiteral("晴川阅"));
        QCOMPARE(m_window->pos(), QPoint(120, 70));
    }

    void windowStates_data()
    {
        QTest::addColumn<int>("state");
        QTest::newRow("full screen") << int(Qt::WindowFullScreen);
        QTest::newRow("maximised") << int(Qt::WindowMaximized);
        QTest::newRow("minimised") << int(Qt::WindowMinimized);
    }
    void windowStates()
    {
        QFETCH(int, state);
        // Set on the window itself, so the control has to report a state that none of its own
        // methods brought about.
        m_window->setWindowState(Qt::WindowState(state));
        m_window->show();
        QCOMPARE(m_control->isFullScreen(), state == Qt::WindowFullScreen);
        QCOMPARE(m_control->isMaximized(), state == Qt::WindowMaximized);
        QCOMPARE(m_control->isMinimized(), state == Qt::WindowMinimized);
        // All three run whatever the row, so two of them meet a window that is not in their state.
        m_control->leaveFullScreen();
        m_control->unmaximize();
        m_control->restore();
        QVERIFY(!m_control->isFullScreen());
        QVERIFY(!m_control->isMaximized());
        QVERIFY(!m_control->isMinimized());
    }

    void showRestoresAMinimisedWindow()
    {
        m_window->setWindowState(Qt::WindowMinimized);
        m_control->show();
        QVERIFY(!m_control->isMinimized());
        QVERIFY(m_window->isVisible());
    }

    void backgroundColour()
    {
        m_control->setSize(QSize(400, 300));
        m_control->setBackgroundColor(QColor(0xF4, 0xF3, 0xF9));
        const QImage image = m_window->grab().toImage();
        QCOMPARE(image.pixelColor(200, 150), QColor(0xF4, 0xF3, 0xF9));
    }

    void outlivesItsWindow()
    {
        // Takes the window away first; the calls below must then do nothing, and size() gives the
        // invalid default QSize.
        m_window.reset();
        m_control->setSize(QSize(10, 10));
        m_control->show();
        QCOMPARE(m_control->size(), QSize());
        QVERIFY(!m_control->isFullScreen());
    }
};

QTEST_MAIN(TestQtWindowControl)
#include "test_qt_window_control.moc"
