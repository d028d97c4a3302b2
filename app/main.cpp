#include "main.h"

#include "platform/platform.h"
#include "services/api.h"
#include "services/async.h"
#include "shell.h"
#include "widgets/focus_ring.h"
#include "widgets/one_gesture.h"
#include "widgets/scroll_keys.h"
#include "widgets/theme.h"

#include <QLocale>
#include <QMainWindow>
#include <QVBoxLayout>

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
