/*
 * Implements the WindowControl interface on a single QWidget, so that code written against the
 * interface can drive the host's window.
 */
#pragma once

#include "platform/window_control.h"

#include <QPointer>
#include <QWidget>

// Control of the host's main window, a top-level widget.
class QtWindowControl : public WindowControl
{
public:
    explicit QtWindowControl(QWidget *window);

    QCoro::Task<> ensureInitialized() override;
    QCoro::Task<> waitUntilReadyToShow() override;
    bool isFullScreen() const override;
    void leaveFullScreen() override;
    bool isMaximized() const override;
    void unmaximize() override;
    bool isMinimized() const override;
    void restore() override;
    QSize size() const override;
    void setSize(const QSize &size) override;
    void setPosition(const QPoint &topLeft) override;
    void setMinimumSize(const QSize &size) override;
    void setBackgroundColor(const QColor &color) override;
    void setTitle(const QString &title) override;
    void show() override;
    void focus() override;

private:
    // Not owned: whoever made the window destroys it, possibly before this object. The pointer
    // then turns null by itself, which is why the methods test it before use.
    QPointer<QWidget> m_window;
};
