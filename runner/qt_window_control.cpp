/*
 * Carries out window commands on a QWidget that may be destroyed first. Once it is gone, commands
 * do nothing, state queries answer false and size() gives an invalid QSize. The two waits finish
 * at once, as they have nothing to wait for.
 */
#include "qt_window_control.h"

QtWindowControl::QtWindowControl(QWidget *window) : m_window(window)
{}

QCoro::Task<> QtWindowControl::ensureInitialized()
{
    // The host made the window before App started; there is nothing to wait for.
    co_return;
}

QCoro::Task<> QtWindowControl::waitUntilReadyToShow()
{
    co_return;
}

bool QtWindowControl::isFullScreen() const
{
    return m_window && m_window->windowState().testFlag(Qt::WindowFullScreen);
}

void QtWindowControl::leaveFullScreen()
{
    // Clears this one flag and keeps the rest: a window that is both maximized and full screen
    // comes back maximized.
    if (m_window)
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowFullScreen);
}

bool QtWindowControl::isMaximized() const
{
    return m_window && m_window->windowState().testFlag(Qt::WindowMaximized);
}

void QtWindowControl::unmaximize()
{
    if (m_window)
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowMaximized);
}

bool QtWindowControl::isMinimized() const
{
    return m_window && m_window->windowState().testFlag(Qt::WindowMinimized);
}

void QtWindowControl::restore()
{
    if (m_window)
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
}

QSize QtWindowControl::size() const
{
    // A default QSize is -1 by -1, which no real window size can equal.
    return m_window ? m_window->size() : QSize();
}

void QtWindowControl::setSize(const QSize &size)
{
    if (m_window)
        m_window->resize(size);
}

void QtWindowControl::setPosition(const QPoint &topLeft)
{
    if (m_window)
        m_window->move(topLeft);
}

void QtWindowControl::setMinimumSize(const QSize &size)
{
    if (m_window)
        m_window->setMinimumSize(size);
}

void QtWindowControl::setBackgroundColor(const QColor &color)
{
    if (!m_window)
        return;
    QPalette palette = m_window->palette();
    palette.setColor(QPalette::Window, color);
    m_window->setPalette(palette);
    // Without this a child widget would not fill itself with the palette colour; a top-level
    // window normally does.
    m_window->setAutoFillBackground(true);
}

void QtWindowControl::setTitle(const QString &title)
{
    if (m_window)
        m_window->setWindowTitle(title);
}

void QtWindowControl::show()
{
    if (!m_window)
        return;
    // Showing a minimized window leaves it minimized, so that flag is cleared first.
    if (isMinimized())
        restore();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void QtWindowControl::focus()
{
    if (!m_window)
        return;
    // Activation brings the keyboard to the window, and setFocus then picks the widget inside it.
    // Unlike show(), this does not restore a minimized window.
    m_window->activateWindow();
    m_window->setFocus(Qt::ActiveWindowFocusReason);
}
