#include "widgets/focus_ring.h"

#include "widgets/theme.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProxyStyle>
#include <QRegularExpression>
#include <QStyleFactory>
#include <QTabBar>

#include <utility>

namespace {

// The application's own style with its focus box taken out and the ring's place given.
class KitStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (element == PE_FrameFocusRect)
            return; // the ring shows focus, and only the keyboard's
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        if (metric == PM_FocusFrameHMargin || metric == PM_FocusFrameVMargin)
            return FocusRing::margin;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        // No mask: a rounded ring curves into the control's corners. Above the control, so a
        // neighbour laid over its edge cannot hide it.
        if (hint == SH_FocusFrame_Mask)
            return 0;
        if (hint == SH_FocusFrame_AboveWidget)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Text fields show focus by their caret, selectable text by its selection, lists by their
// current row.
bool showsItsOwnFocus(const QWidget *widget)
{
    if (qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget) ||
        qobject_cast<const QAbstractScrollArea *>(widget))
        return true;
    if (const auto *combo = qobject_cast<const QComboBox *>(widget))
        return combo->isEditable();
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return label->textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return false;
}

// A view that a click gives the keyboard to (a quiz that takes letters, a reader that takes
// arrows, a dialog that takes Escape): its keys act on what it shows, not on one control.
bool isKeyView(const QWidget *widget)
{
    if ((widget->focusPolicy() & Qt::ClickFocus) != Qt::ClickFocus)
        return false;
    return !qobject_cast<const QAbstractButton *>(widget) && !qobject_cast<const QComboBox *>(widget) &&
           !qobject_cast<const QAbstractSlider *>(widget) && !qobject_cast<const QTabBar *>(widget) &&
           !qobject_cast<const QLabel *>(widget);
}

// A control: something a key presses or changes. It may hold the focus only while the ring
// shows it.
bool wearsRing(const QWidget *widget)
{
    if (!widget || widget->isWindow() || !widget->parentWidget())
        return false;
    return !showsItsOwnFocus(widget) && !isKeyView(widget);
}

// The control's corner radius as its style sheet gives it; controls drawn by hand may say it
// in the "focusRadius" property.
qreal cornerRadius(const QWidget *widget)
{
    const QVariant given = widget->property("focusRadius");
    if (given.isValid())
        return given.toReal();
    static const QRegularExpression radius(QStringLiteral("border-radius\\s*:\\s*(\\d+(?:\\.\\d+)?)px"));
    const QRegularExpressionMatch match = radius.match(widget->styleSheet());
    return match.hasMatch() ? match.captured(1).toDouble() : 8.0;
}

// The widget whose focus counts for `widget` (a form hands its focus to its first field).
const QWidget *focusTarget(const QWidget *widget)
{
    while (const QWidget *proxy = widget->focusProxy())
        widget = proxy;
    return widget;
}

// Where the keyboard goes when a click lands on `widget`: the nearest widget at or around it
// that takes the focus from a click and is not a control (the view under the pointer).
QWidget *viewAround(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (w->isEnabled() && w->isVisible() && (w->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus &&
            (focusTarget(w)->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus && !wearsRing(focusTarget(w)))
            return w;
        if (w->isWindow())
            break;
    }
    return nullptr;
}

// The dialog a widget sits in, or is: it keeps the keyboard (Escape) when a control in it
// loses it.
QWidget *dialogAround(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<QDialog *>(w) && w->isVisible() && w->isEnabled())
            return w;
        if (w->isWindow())
            break;
    }
    return nullptr;
}

// Holds the app to one rule: the keyboard acts only where the user can see it. A control holds
// the focus only while the ring shows it: the ring comes with a Tab key, a shortcut or code
// that hands the focus on purpose. A click gives the focus to the view under the pointer, or to
// nothing; it never leaves it on a control elsewhere. The focus that Qt hands on by itself
// (from a control that was hidden, deleted or disabled, or to the head of the chain when a
// window comes up without one) goes to nothing, or to the dialog it happened in.
class FocusWatcher : public QObject
{
public:
    using QObject::QObject;

    FocusRing *ring() const { return m_ring && m_ring->widget() ? m_ring.data() : nullptr; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::FocusIn:
            if (watched->isWidgetType())
                return focusIn(static_cast<QWidget *>(watched), static_cast<QFocusEvent *>(event)->reason());
            break;
        case QEvent::FocusOut:
            if (m_ring && m_ring->widget() == watched) {
                const auto reason = static_cast<QFocusEvent *>(event)->reason();
                // The window or a popup takes the focus for a while; it comes back ringed.
                m_ringedAway = reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason
                                   ? static_cast<QWidget *>(watched)
                                   : nullptr;
                hide();
            }
            break;
        case QEvent::WindowActivate:
            // A window without a focus widget of its own gets the head of its chain: Qt's
            // choice, not the user's.
            if (watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow()) {
                const QWidget *kept = static_cast<QWidget *>(watched)->focusWidget();
                m_activationFallback = !kept || !kept->isVisible();
            }
            break;
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent *>(event)->key();
            m_tabKeyDown = key == Qt::Key_Tab || key == Qt::Key_Backtab;
            if (m_tabKeyDown)
                break;
            // Defence in depth: an unmarked control takes no key.
            QWidget *focus = QApplication::focusWidget();
            if (watched == focus && wearsRing(focus) && !(m_ring && m_ring->widget() == focus)) {
                moveFocusOff(focus, dialogAround(focus));
                return true;
            }
            break;
        }
        case QEvent::KeyRelease: {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
                m_tabKeyDown = false;
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            m_tabKeyDown = false;
            hide();
            if (watched->isWidgetType())
                pressed(static_cast<QWidget *>(watched), static_cast<QMouseEvent *>(event));
            break;
        case QEvent::TouchBegin:
            m_tabKeyDown = false;
            hide();
            break;
        default:
            break;
        }
        return false;
    }

private:
    // True when the focus event is to be dropped (the focus went elsewhere meanwhile).
    bool focusIn(QWidget *widget, Qt::FocusReason reason)
    {
        const bool tabbed = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
        // Qt says "Tab" also when it hands the focus on from a control that went away.
        const bool fallback = (tabbed && !m_tabKeyDown) || (reason == Qt::ActiveWindowFocusReason &&
                                                            std::exchange(m_activationFallback, false));
        const QPointer<QWidget> ringedAway = std::exchange(m_ringedAway, nullptr);
        if (fallback) {
            hide();
            QWidget *dialog = dialogAround(widget);
            if (dialog == widget)
                return false;
            moveFocusOff(widget, dialog);
            return true;
        }
        if (!wearsRing(widget)) {
            hide();
            return false;
        }
        switch (reason) {
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason:
        case Qt::OtherFocusReason:
        case Qt::NoFocusReason:
            show(widget);
            return false;
        case Qt::ActiveWindowFocusReason:
        case Qt::PopupFocusReason:
            if (widget == ringedAway) {
                show(widget);
                return false;
            }
            break;
        default:
            break;
        }
        // A click on a control: the keyboard goes to the view around it.
        hide();
        moveFocusOff(widget, reason == Qt::MouseFocusReason ? viewAround(widget->parentWidget())
                                                            : dialogAround(widget));
        return true;
    }

    // After a press Qt has given the focus by its own rules (to what takes it from a click, at
    // or around the pointer) or left it where it was; it may stay only with the view under the
    // pointer.
    void pressed(QWidget *widget, const QMouseEvent *press)
    {
        // The press travels up to the parents that ignore it: act on its first stop only.
        const auto stamp = std::pair(press->timestamp(), press->globalPosition());
        if (stamp == m_lastPress)
            return;
        m_lastPress = stamp;
        if (QApplication::activePopupWidget())
            return;
        QWidget *focus = QApplication::focusWidget();
        if (!focus || focus->window() != widget->window())
            return;
        bool underPointer = false;
        for (const QWidget *w = widget; w; w = w->parentWidget()) {
            if (focusTarget(w) == focus) {
                underPointer = true;
                break;
            }
            if (w->isWindow())
                break;
        }
        if (underPointer && !wearsRing(focus))
            return;
        moveFocusOff(focus, viewAround(widget));
    }

    // Gives the focus that `from` holds to `to`, or to nothing.
    static void moveFocusOff(QWidget *from, QWidget *to)
    {
        if (to && to != from)
            to->setFocus(Qt::OtherFocusReason);
        else if (QApplication::focusWidget() == from)
            from->clearFocus();
    }

    void show(QWidget *widget)
    {
        if (!m_ring)
            m_ring = new FocusRing;
        m_ring->setWidget(widget);
    }
    void hide()
    {
        if (m_ring && m_ring->widget())
            m_ring->setWidget(nullptr);
    }

    // Lives in the control's window and goes with it; made again for the next one.
    QPointer<FocusRing> m_ring;
    // The ringed control while its window or a popup has the focus.
    QPointer<QWidget> m_ringedAway;
    // A Tab key is down: the focus moves by the keyboard.
    bool m_tabKeyDown = false;
    // The window being activated has no focus widget: Qt picks one.
    bool m_activationFallback = false;
    std::pair<quint64, QPointF> m_lastPress;
};

FocusWatcher *watcher = nullptr;

} // namespace

void installFocusRing()
{
    if (watcher || !qApp)
        return;
    // The style named at start (the platform's, or -style) stays the base.
    QApplication::setStyle(new KitStyle(QStyleFactory::create(QApplication::style()->name())));
    watcher = new FocusWatcher(qApp);
    qApp->installEventFilter(watcher);
}

FocusRing::FocusRing(QWidget *parent) : QFocusFrame(parent)
{
    setObjectName(QStringLiteral("focusRing"));
}

FocusRing *FocusRing::current()
{
    return watcher ? watcher->ring() : nullptr;
}

QColor FocusRing::colour() const
{
    return QColor(theme::accent);
}

void FocusRing::paintEvent(QPaintEvent *)
{
    const QWidget *control = widget();
    if (!control)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal inset = width / 2;
    const QRectF ring = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // The ring keeps the control's curve, drawn around it at the margin's distance.
    const qreal controlRadius =
        std::min(cornerRadius(control), std::min(control->width(), control->height()) / 2.0);
    const qreal radius = controlRadius > 0 ? controlRadius + margin - inset : 0;
    p.setPen(QPen(colour(), width));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(ring, radius, radius);
}
