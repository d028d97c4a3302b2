#include "widgets/focus_ring.h"

#include "widgets/theme.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProxyStyle>
#include <QRegularExpression>
#include <QStyleFactory>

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

// Text fields show focus by their caret and their own outline; lists by their current row.
bool wearsRing(const QWidget *widget)
{
    if (!widget || widget->isWindow() || !widget->parentWidget())
        return false;
    if (qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget) ||
        qobject_cast<const QAbstractScrollArea *>(widget))
        return false;
    if (const auto *combo = qobject_cast<const QComboBox *>(widget))
        return !combo->isEditable();
    return true;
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
            if (watched->isWidgetType()) {
                const auto reason = static_cast<QFocusEvent *>(event)->reason();
                auto *widget = static_cast<QWidget *>(watched);
                // Qt also says "Tab" when it hands the focus on from a control that was hidden
                // or deleted (after a click that changed the screen): only a Tab key counts.
                const bool tabbed =
                    (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) && m_tabPressed;
                const bool byKeys = tabbed || reason == Qt::ShortcutFocusReason;
                if (byKeys && wearsRing(widget))
                    show(widget);
                else
                    hide();
            }
            break;
        case QEvent::FocusOut:
            if (m_ring && m_ring->widget() == watched)
                hide();
            break;
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
                m_tabPressed = true;
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
            m_tabPressed = false;
            hide();
            break;
        default:
            break;
        }
        return false;
    }

private:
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
    // Whether the keyboard has moved the focus since the pointer last pressed.
    bool m_tabPressed = false;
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
