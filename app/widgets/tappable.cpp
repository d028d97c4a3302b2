#include "widgets/tappable.h"

#include <QKeyEvent>
#include <QMouseEvent>

TapHandler::TapHandler(QWidget *widget, std::function<void()> onTap)
    : QObject(widget), m_widget(widget), m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("tapHandler"));
    widget->installEventFilter(this);
}

TapHandler *TapHandler::attach(QWidget *widget, std::function<void()> onTap, Cursor cursor)
{
    Q_ASSERT(widget);
    if (cursor == Cursor::PointingHand)
        widget->setCursor(Qt::PointingHandCursor);
    // Keyboard users reach it with Tab; a click leaves the focus where it was. A click that gave
    // it the focus would leave it taking Return and Space with no ring to show it.
    if ((widget->focusPolicy() & ~Qt::ClickFocus) != widget->focusPolicy() ||
        widget->focusPolicy() == Qt::NoFocus)
        widget->setFocusPolicy(Qt::TabFocus);
    if (TapHandler *existing = of(widget)) {
        existing->setOnTap(std::move(onTap));
        return existing;
    }
    return new TapHandler(widget, std::move(onTap));
}

TapHandler *TapHandler::of(const QWidget *widget)
{
    return widget ? widget->findChild<TapHandler *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

bool TapHandler::tap()
{
    if (!m_onTap)
        return true;
    // The callback may destroy the widget and this handler, and the stored callback with them:
    // run a copy and touch nothing of ours afterwards.
    const std::function<void()> onTap = m_onTap;
    onTap();
    return true;
}

bool TapHandler::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_widget || !m_widget->isEnabled())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        // Taking the press keeps its release here (and off the widgets below).
        mouse->accept();
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        mouse->accept();
        // Released outside: the press is given up, as with a button.
        if (!m_widget->rect().contains(mouse->position().toPoint()))
            return true;
        return tap();
    }
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        // Only for the widget itself: a field inside it keeps its own Return.
        if (!m_widget->hasFocus() || key->modifiers() & ~Qt::KeypadModifier)
            break;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space) {
            key->accept();
            return tap();
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
