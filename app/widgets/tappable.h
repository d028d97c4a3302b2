#pragma once

#include <QObject>
#include <QWidget>

#include <functional>

// Makes any widget a tap target: a left click released inside it, or Return, Enter or Space
// while it has the keyboard focus, runs the callback. The widget joins the Tab chain (a click
// does not take the focus) and shows the pointing hand unless told not to. The callback runs
// from a copy, so it may delete the widget (and this handler with it): tapping a row often
// replaces the screen the row is on.
class TapHandler : public QObject
{
    Q_OBJECT
public:
    enum class Cursor { PointingHand, Keep };

    // Installs a handler on `widget`, owned by it; a widget has at most one (a second call
    // replaces the callback).
    static TapHandler *attach(QWidget *widget, std::function<void()> onTap,
                              Cursor cursor = Cursor::PointingHand);
    // The handler on `widget`, if any.
    static TapHandler *of(const QWidget *widget);

    void setOnTap(std::function<void()> onTap) { m_onTap = std::move(onTap); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TapHandler(QWidget *widget, std::function<void()> onTap);
    bool tap();

    QWidget *m_widget;
    std::function<void()> m_onTap;
};

// Shorthand for TapHandler::attach that returns the widget, for use inside layout calls.
template<typename W>
W *tappable(W *widget, std::function<void()> onTap,
            TapHandler::Cursor cursor = TapHandler::Cursor::PointingHand)
{
    TapHandler::attach(widget, std::move(onTap), cursor);
    return widget;
}
