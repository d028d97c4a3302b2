#include "main.h"

#include "platform/platform.h"
#include "services/api.h"
#include "services/async.h"
#include "services/listening_reports.h"
#include "shell.h"
#include "widgets/focus_ring.h"
#include "widgets/one_gesture.h"
#include "widgets/scroll_keys.h"
#include "widgets/theme.h"

#include <QCoroFuture>
#include <QGuiApplication>
#include <QLocale>
#include <QMainWindow>
#include <QPointer>
#include <QVBoxLayout>

namespace {

QCoro::Task<> quitAfterReports(std::function<void()> quit, std::chrono::milliseconds limit)
{
    const QFuture<void> settled = listeningReports().settleWithin(limit);
    co_await settled;
    quit();
}

// Watches the main window for the close that ends the program.
class CloseToQuit : public QObject
{
public:
    CloseToQuit(QMainWindow &window, std::function<void()> quit, std::chrono::milliseconds limit)
        : QObject(&window), m_window(&window), m_quit(std::move(quit)), m_limit(limit)
    {
        window.installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Close && !m_closing)
            // After the close has been handled: it may still be refused, and the pages must
            // not go while a handler of theirs is on the stack.
            QMetaObject::invokeMethod(this, &CloseToQuit::afterClose, Qt::QueuedConnection);
        return false;
    }

private:
    void afterClose()
    {
        if (!m_window || m_window->isVisible() || m_closing)
            return;
        m_closing = true;
        // The pages go now, not after the event loop: what they hand on as they go (the last
        // listening report) still has the loop and the network to go out on.
        delete m_window->centralWidget();
        runDetached(quitAfterReports(m_quit, m_limit), "quitting");
    }

    QPointer<QMainWindow> m_window;
    const std::function<void()> m_quit;
    const std::chrono::milliseconds m_limit;
    bool m_closing = false;
};

} // namespace

LeafwayApp::LeafwayApp(QWidget *parent) : QWidget(parent)
{
    // Built anew with the frame, from the fonts the platform has loaded by now.
    theme::installTheme(theme::buildTheme());
    installFocusRing();
    installOneGestureRule();
    installScrollKeys();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, theme::background);
    setPalette(p);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_home = new AppShell;
    layout->addWidget(m_home);
}

QCoro::Task<> prepareWindow()
{
    WindowControl &window = platform().window();
    co_await window.waitUntilReadyToShow();
    if (window.isFullScreen())
        window.leaveFullScreen();
    if (window.isMaximized())
        window.unmaximize();
    if (window.isMinimized())
        window.restore();
    window.setSize(QSize(theme::windowWidth, theme::windowHeight));

    const ScreenInfo &screen = platform().screen();
    const QRect area = screen.availableGeometryAt(screen.cursorPosition());
    const QSize size = window.size();
    // Centred; on a work area smaller than the window, its title bar stays on the screen.
    window.setPosition(QPoint(std::max(area.x(), area.x() + (area.width() - size.width()) / 2),
                              std::max(area.y(), area.y() + (area.height() - size.height()) / 2)));

    window.setMinimumSize(QSize(theme::minimumWindowWidth, theme::minimumWindowHeight));
    window.setBackgroundColor(theme::background);
    window.setTitle(theme::appTitle.toString());
    if (window.isMinimized())
        window.restore();
    window.show();
    window.focus();
}

QCoro::Task<> appMain(QMainWindow *window)
{
    QPointer<QMainWindow> host(window);
    co_await platform().window().ensureInitialized();

    // Not awaited: the window comes up while the version is read and the session restored.
    runDetached(prepareWindow(), "window preparation");

    Api &client = api();
    try {
        client.setAppVersion(platform().packageInfo().version());
    } catch (const std::exception &error) {
        logFailure("reading the app version", error); // it stays "0.0.0"
    }

    try {
        co_await client.restore();
    } catch (const std::exception &error) {
        // The restore ends signed out on any unusable session; whatever else goes wrong must
        // not keep the window empty.
        qWarning("session restore failed: %s", error.what());
    }

    if (!host)
        co_return;
    host->setCentralWidget(new LeafwayApp);
}

void quitWhenClosed(QMainWindow &window, std::function<void()> quit, std::chrono::milliseconds reportLimit)
{
    // The program ends here, not when Qt sees its last window close before the reports are out.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    new CloseToQuit(window, std::move(quit), reportLimit);
}
