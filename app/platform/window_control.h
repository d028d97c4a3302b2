/*
 * Abstract interface to the main window, letting callers drive it without knowing the class behind
 * it.
 */
#pragma once

#include <QColor>
#include <QCoroTask>
#include <QPoint>
#include <QSize>
#include <QString>

// Control of the main window.
class WindowControl
{
public:
    // Virtual, so deleting an implementation through this type runs its own destructor.
    virtual ~WindowControl() = default;

    // This and waitUntilReadyToShow() return tasks: a caller that relies on the result must
    // co_await them before going on.
    virtual QCoro::Task<> ensureInitialized() = 0;
    virtual QCoro::Task<> waitUntilReadyToShow() = 0;
    virtual bool isFullScreen() const = 0;
    virtual void leaveFullScreen() = 0;
    virtual bool isMaximized() const = 0;
    virtual void unmaximize() = 0;
    virtual bool isMinimized() const = 0;
    virtual void restore() = 0;
    virtual QSize size() const = 0;
    virtual void setSize(const QSize &size) = 0;
    virtual void setPosition(const QPoint &topLeft) = 0;
    virtual void setMinimumSize(const QSize &size) = 0;
    virtual void setBackgroundColor(const QColor &color) = 0;
    virtual void setTitle(const QString &title) = 0;
    virtual void show() = 0;
    virtual void focus() = 0;
};
