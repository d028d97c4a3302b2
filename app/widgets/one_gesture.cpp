#include "widgets/one_gesture.h"

#include "widgets/tappable.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QStyleHints>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <tuple>

namespace {

const char *const everyPressProperty = "takesEveryPress";

// Something a press acts on when it is released over it.
bool isControl(const QWidget *widget)
{
    return widget && (qobject_cast<const QAbstractButton *>(widget) || TapHandler::of(widget));
}

bool isToggle(const QWidget *widget)
{
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget); button && button->isCheckable())
        return true;
    return widget->property(everyPressProperty).toBool();
}

QRect globalRect(const QWidget *widget)
{
    return {widget->mapToGlobal(QPoint(0, 0)), widget->size()};
}

class GestureWatcher : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
            if (!event->spontaneous())
                break;
            if (watched->isWidgetType())
                return mouse(static_cast<QWidget *>(watched), static_cast<QMouseEvent *>(event));
            if (auto *window = qobject_cast<QWindow *>(watched))
                return windowMouse(window, static_cast<QMouseEvent *>(event));
            break;
        default:
            break;
        }
        return false;
    }

private:
    // The press that opened the gesture, and the control that its release acted on.
    struct Gesture
    {
        bool open = false;
        // Gone when the press rebuilt it, as the presses that follow find.
        QPointer<QWidget> control;
        QPointer<QWidget> window;
        QRect place;   // the control's, when it was released on
        QPointF start; // the first press, global
        quint64 lastPress = 0;
        bool toggle = false;
    };

    // A mouse event travels from the widget under the pointer up to the parents that ignore it:
    // true for each stop after the first.
    bool travelling(QWidget *widget, const QMouseEvent *event)
    {
        const auto stamp = std::tuple(event->type(), event->timestamp(), event->globalPosition());
        const bool onward = stamp == m_lastStamp && m_lastStop && m_lastStop->parentWidget() == widget;
        m_lastStamp = stamp;
        m_lastStop = widget;
        return onward;
    }

    // The window gets each event before Qt hands it to a widget, and before Qt moves the focus
    // for a press: a press dropped here leaves the focus where it was (in the field a sheet
    // opened, say). What the window cannot tell (a grab, a popup) is left to the widgets.
    bool windowMouse(QWindow *window, QMouseEvent *event)
    {
        if (event->type() == QEvent::MouseButtonPress)
            m_dropping = false; // a release that never came
        if (m_dropping) {
            if (event->type() == QEvent::MouseButtonRelease && event->buttons() == Qt::NoButton)
                m_dropping = false;
            event->accept();
            return true;
        }
        if (event->type() != QEvent::MouseButtonPress || !follows(event) ||
            QApplication::activePopupWidget() || QWidget::mouseGrabber())
            return false;
        QWidget *top = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->windowHandle() == window)
                top = widget;
        if (!top)
            return false;
        QWidget *under = top->childAt(top->mapFromGlobal(event->globalPosition().toPoint()));
        if (mayRepeat(under ? under : top))
            return false;
        m_gesture.lastPress = event->timestamp();
        m_dropping = true;
        event->accept();
        return true;
    }

    bool mouse(QWidget *widget, QMouseEvent *event)
    {
        const bool onward = travelling(widget, event);
        // Widgets get the second press of a double click as the double-click event alone.
        const bool press =
            event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
        // A release that never came (the grab went elsewhere) ends at the next press.
        if (m_dropping && press && !onward)
            m_dropping = false;
        if (m_dropping) {
            // The rest of a dropped press: its double-click, its moves and its release.
            if (event->type() == QEvent::MouseButtonRelease && event->buttons() == Qt::NoButton)
                m_dropping = false;
            event->accept();
            return true;
        }
        if (press) {
            if (!onward)
                return pressed(widget, event);
            // The widget that takes the press is the last one it reaches.
            if (m_pressed)
                m_taker = widget;
        } else if (event->type() == QEvent::MouseButtonRelease && !onward && m_pressed &&
                   event->button() == Qt::LeftButton) {
            released(event);
        }
        return false;
    }

    bool pressed(QWidget *widget, QMouseEvent *event)
    {
        m_pressed = false;
        m_taker = nullptr;
        if (!follows(event)) {
            m_gesture = {};
            if (event->button() == Qt::LeftButton) {
                m_pressed = true;
                m_pressStart = event->globalPosition();
                m_pressTime = event->timestamp();
                m_taker = widget;
            }
            return false;
        }
        m_gesture.lastPress = event->timestamp();
        if (mayRepeat(widget))
            return false;
        m_dropping = true;
        event->accept();
        return true;
    }

    // A press released over the control that took it has acted: the gesture is that control's.
    void released(const QMouseEvent *event)
    {
        m_pressed = false;
        QWidget *control = m_taker;
        if (!isControl(control) || !control->isEnabled() ||
            !control->rect().contains(control->mapFromGlobal(event->globalPosition()).toPoint()))
            return;
        m_gesture.open = true;
        m_gesture.control = control;
        m_gesture.window = control->window();
        m_gesture.place = globalRect(control);
        m_gesture.start = m_pressStart;
        m_gesture.lastPress = m_pressTime;
        m_gesture.toggle = isToggle(control);
    }

    // A press within the double-click interval and distance of the gesture's last one.
    bool follows(const QMouseEvent *event) const
    {
        const QStyleHints *hints = QGuiApplication::styleHints();
        const QPointF shift = event->globalPosition() - m_gesture.start;
        return m_gesture.open && event->button() == Qt::LeftButton &&
               event->timestamp() >= m_gesture.lastPress &&
               event->timestamp() - m_gesture.lastPress <= quint64(hints->mouseDoubleClickInterval()) &&
               std::abs(shift.x()) <= hints->mouseDoubleClickDistance() &&
               std::abs(shift.y()) <= hints->mouseDoubleClickDistance();
    }

    // A following press acts only on the same toggle, still shown where it was.
    bool mayRepeat(const QWidget *under) const
    {
        const QWidget *control = m_gesture.control;
        if (!m_gesture.toggle || !control || !control->isVisible() || !control->isEnabled() ||
            control->window() != m_gesture.window || globalRect(control) != m_gesture.place)
            return false;
        for (const QWidget *w = under; w; w = w->isWindow() ? nullptr : w->parentWidget())
            if (w == control)
                return true;
        return false;
    }

    Gesture m_gesture;
    // The left press on its way to its release.
    bool m_pressed = false;
    QPointer<QWidget> m_taker;
    QPointF m_pressStart;
    quint64 m_pressTime = 0;
    // Drops everything up to the release of a dropped press.
    bool m_dropping = false;
    std::tuple<QEvent::Type, quint64, QPointF> m_lastStamp;
    QPointer<QWidget> m_lastStop;
};

GestureWatcher *watcher = nullptr;

} // namespace

void installOneGestureRule()
{
    if (watcher || !qApp)
        return;
    watcher = new GestureWatcher(qApp);
    qApp->installEventFilter(watcher);
}

void takeEveryPress(QWidget *control)
{
    control->setProperty(everyPressProperty, true);
}
