/*
 * Runs a callback once, just after something inside a main window's central widget first paints. A
 * watcher filters the whole application's events, because the paint goes to whichever child draws
 * first; it then unhooks itself and leaves the callback to the event loop. The benchmark marker is
 * one such callback, set up only when its environment variable is non-empty.
 */
#include "first_frame.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>

namespace {

class FirstFrameWatch : public QObject
{
public:
    // The window is the parent, so a window destroyed before its first paint takes the watcher
    // along and the callback never runs.
    FirstFrameWatch(QMainWindow &window, std::function<void()> then)
        : QObject(&window), m_window(&window), m_then(std::move(then))
    {
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_painted && isContent(watched)) {
            m_painted = true;
            qApp->removeEventFilter(this);
            // The backing store goes to the screen when this paint round ends: after it.
            QTimer::singleShot(0, this, [this] {
                // Held in a local, so the callback stays alive even if it destroys the window and
                // this watcher with it.
                const std::function<void()> then = std::move(m_then);
                deleteLater();
                then();
            });
        }
        return false;
    }

private:
    // A widget of the window's content; an opaque child may cover its root, which then paints
    // nothing itself.
    bool isContent(QObject *object) const
    {
        // Looked up at each paint, so a central widget set after the watch began still counts.
        QWidget *content = m_window ? m_window->centralWidget() : nullptr;
        auto *widget = qobject_cast<QWidget *>(object);
        return content && widget && (widget == content || content->isAncestorOf(widget));
    }

    QPointer<QMainWindow> m_window;
    std::function<void()> m_then;
    bool m_painted = false;
};

} // namespace

void afterFirstFrame(QMainWindow &window, std::function<void()> then)
{
    new FirstFrameWatch(window, std::move(then));
}

void markFirstFrame(QMainWindow &window)
{
    if (qEnvironmentVariableIsEmpty("QINGCHUAN_MARK_FIRST_FRAME"))
        return;
    afterFirstFrame(window, [] {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        std::printf("first-frame %lld\n", static_cast<long long>(std::chrono::nanoseconds(now).count()));
        std::fflush(stdout);
    });
}
