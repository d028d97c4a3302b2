/*
 * Lays a dialog, a sheet or a full screen over its window as a child widget and hands its answer
 * to the coroutines awaiting it. run() opens the route and waits on an outcome of its own; pop()
 * and a granted maybePop() lead through done() to finish(), which gives back the focus, schedules
 * the deletion and wakes the waiters. m_closedEmitted keeps a closed route from closing again.
 * Layout, painting and the test for a press on the barrier all take the content's place from
 * contentGeometry(), so they agree.
 */
#include "widgets/overlay_route.h"

#include "widgets/theme.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCoroSignal>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QTextEdit>

namespace {

constexpr int kFadeMs = 150;

// The widgets Tab visits inside the route, in order.
QList<QWidget *> focusChainOf(const QWidget *route)
{
    QList<QWidget *> chain;
    // The focus chain is a ring through the whole window, so the walk ends on coming back to the
    // route and keeps only its descendants. Visibility is asked relative to the route, which works
    // even while the route itself is still hidden.
    for (QWidget *w = route->nextInFocusChain(); w && w != route; w = w->nextInFocusChain()) {
        if (route->isAncestorOf(w) && w->isVisibleTo(route) && w->isEnabled() &&
            (w->focusPolicy() & Qt::TabFocus))
            chain << w;
    }
    return chain;
}

} // namespace

OverlayRoute::OverlayRoute(QWidget *context, Placement placement)
    : QDialog(context ? context->window() : nullptr, Qt::Widget), m_placement(placement),
      m_window(context ? context->window() : nullptr)
{
    // A child of the window, not a window: it covers the window's whole area.
    setWindowFlags(Qt::Widget);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    m_barrierColor = placement == Placement::Fill ? QColor(Qt::transparent) : QColor::fromRgba(0x8A000000);
    m_surfaceColor = placement == Placement::Fill ? QColor(theme::background) : QColor(theme::white);
    m_surfaceRadius = placement == Placement::Bottom ? 28 : placement == Placement::Fill ? 0 : 20;
    m_maxHeightFraction = placement == Placement::Bottom ? 9.0 / 16.0 : 1.0;
    m_insets = placement == Placement::Center ? QMargins(40, 24, 40, 24) : QMargins();
    if (m_window) {
        // No layout keeps a child laid over the window in step with it, so eventFilter() follows
        // the window's resizes.
        m_window->installEventFilter(this);
        // Set before showing, so QDialog does not move us as it centres windows.
        setGeometry(m_window->rect());
    }
}

OverlayRoute::~OverlayRoute()
{
    // A window closing under an open route must not leave its awaiting coroutine hanging.
    if (!m_closedEmitted) {
        m_closedEmitted = true;
        // Nothing was answered, so the waiters get an empty optional.
        m_popped = false;
        notifyOutcomes();
        Q_EMIT closed();
    }
}

void OverlayRoute::notifyOutcomes()
{
    // The list is emptied first, so no outcome is told twice even if a listener leads back here.
    // An outcome may already be gone with its coroutine.
    for (const QPointer<RouteOutcome> &outcome : std::exchange(m_outcomes, {})) {
        if (!outcome)
            continue;
        // The value is written before the signal, because the woken coroutine takes it from there
        // and then destroys the outcome.
        if (m_popped)
            outcome->value = m_value;
        Q_EMIT outcome->ready();
    }
}

void OverlayRoute::setContent(QWidget *content)
{
    if (m_content == content)
        return;
    if (m_content) {
        m_content->removeEventFilter(this);
        // Deleted later, as this call may come from one of the old content's own handlers.
        m_content->deleteLater();
    }
    m_content = content;
    if (m_content) {
        m_content->setParent(this);
        m_content->installEventFilter(this);
        m_content->show();
    }
    relayout();
}

void OverlayRoute::setBarrierColor(const QColor &color)
{
    m_barrierColor = color;
    update();
}

void OverlayRoute::setSurface(const QColor &color, qreal radius)
{
    m_surfaceColor = color;
    m_surfaceRadius = radius;
    update();
}

void OverlayRoute::setMaximumContentWidth(int width)
{
    // A positive width is used as it is, up to the room there is. Otherwise a bottom sheet spans
    // the window, while the centred and top-right placements take the size hint, at least 280.
    m_maxContentWidth = width;
    relayout();
}

void OverlayRoute::setMaximumHeightFraction(qreal fraction)
{
    m_maxHeightFraction = std::clamp(fraction, 0.0, 1.0);
    relayout();
}

void OverlayRoute::setInsets(const QMargins &insets)
{
    m_insets = insets;
    relayout();
}

QCoro::Task<std::optional<QVariant>> OverlayRoute::run()
{
    if (m_closedEmitted)
        co_return m_popped ? std::optional<QVariant>(m_value) : std::nullopt;
    // The outcome lives in the coroutine, not in the route: the route deletes itself once
    // closed, and a signal queued to a deleted object would never resume us.
    auto outcome = std::make_unique<RouteOutcome>();
    // Each caller has an outcome of its own, so several can await the same route.
    m_outcomes.append(outcome.get());
    open();
    co_await qCoro(outcome.get(), &RouteOutcome::ready);
    co_return outcome->value;
}

void OverlayRoute::pop(const QVariant &value)
{
    if (m_closedEmitted)
        return;
    // Both fields are set before done(), which leads to the waiters reading them. An invalid value
    // still counts as an answer: the waiter gets a filled optional holding it, not the empty one
    // of a dismissal.
    m_value = value;
    m_popped = true;
    done(QDialog::Accepted);
}

bool OverlayRoute::maybePop()
{
    if (m_closedEmitted)
        return false;
    // A guard that returns false keeps the route open; pop() does not ask it.
    if (m_popGuard && !m_popGuard())
        return false;
    done(QDialog::Rejected);
    return true;
}

OverlayRoute *OverlayRoute::of(const QWidget *widget)
{
    for (QObject *o = const_cast<QWidget *>(widget); o; o = o->parent()) {
        if (auto *route = qobject_cast<OverlayRoute *>(o))
            return route;
    }
    return nullptr;
}

void OverlayRoute::done(int result)
{
    if (m_closedEmitted)
        return;
    // QDialog's own accept() and reject() call done() too, so closing that way also wakes the
    // waiters.
    QDialog::done(result);
    finish();
}

void OverlayRoute::finish()
{
    m_closedEmitted = true;
    if (m_previousFocus)
        m_previousFocus->setFocus(Qt::OtherFocusReason);
    // Deletion waits for the event loop, so the notifications below still run on a living route.
    deleteLater();
    notifyOutcomes();
    Q_EMIT closed();
}

QRect OverlayRoute::contentGeometry() const
{
    const QRect area = rect();
    if (m_placement == Placement::Fill || !m_content)
        return area;
    const QSize hint =
        m_content->sizeHint().expandedTo(m_content->minimumSizeHint()).expandedTo(m_content->minimumSize());
    const auto preferredHeight = [&](int width) {
        // Asked with the final width, since wrapped text grows taller as it gets narrower.
        const int h = m_content->hasHeightForWidth() ? m_content->heightForWidth(width) : hint.height();
        return std::max(h, m_content->minimumHeight());
    };
    if (m_placement == Placement::TopRight) {
        const QRect available = area.marginsRemoved(m_insets);
        int width = m_maxContentWidth > 0 ? m_maxContentWidth : std::max(hint.width(), 280);
        width = std::max(0, std::min(width, available.width()));
        const int height = std::max(0, std::min(preferredHeight(width), available.height()));
        // right() is x + width - 1, hence the added 1: in an area 400 wide without insets, a width
        // of 280 starts at 120.
        return {available.right() + 1 - width, available.y(), width, height};
    }
    if (m_placement == Placement::Center) {
        const QRect available = area.marginsRemoved(m_insets);
        int width = m_maxContentWidth > 0 ? m_maxContentWidth : std::max(hint.width(), 280);
        width = std::max(0, std::min(width, available.width()));
        const int height = std::max(0, std::min(preferredHeight(width), available.height()));
        // In an area of 400 by 800 with insets of 40 and 24 the room is 320 by 752, so content of
        // 280 by 300 lands at x = 60, y = 250.
        return {available.x() + (available.width() - width) / 2,
                available.y() + (available.height() - height) / 2, width, height};
    }
    // A bottom sheet.
    const int width = m_maxContentWidth > 0 ? std::min(m_maxContentWidth, area.width()) : area.width();
    // In a window 800 high the default fraction of 9/16 caps the sheet at 450, so content that
    // wants 600 gets 450 and starts at y = 350.
    const int height =
        std::max(0, std::min(preferredHeight(width), qRound(area.height() * m_maxHeightFraction)));
    return {(area.width() - width) / 2, area.height() - height, width, height};
}

void OverlayRoute::relayout()
{
    if (m_content)
        m_content->setGeometry(contentGeometry());
    update();
}

bool OverlayRoute::event(QEvent *event)
{
    // Return and Enter belong to the content (a form's own submit), never to a default button.
    if (event->type() == QEvent::ShortcutOverride)
        return QWidget::event(event);
    return QDialog::event(event);
}

bool OverlayRoute::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Resize)
        setGeometry(m_window->rect());
    else if (watched == m_content && event->type() == QEvent::LayoutRequest)
        relayout();
    return QDialog::eventFilter(watched, event);
}

void OverlayRoute::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (m_escapeDismisses)
            maybePop();
        // Accepted even when it dismisses nothing, so that Escape does not travel on to the window
        // beneath.
        event->accept();
        return;
    }
    // Unlike QDialog, Return does not click a default button.
    QWidget::keyPressEvent(event);
}

void OverlayRoute::mousePressEvent(QMouseEvent *event)
{
    // Kept for the release: a drag that begins in the content, such as a text selection, and ends
    // on the barrier must not close the route. With Placement::Fill the content covers the whole
    // area, so a press inside the route is not on the barrier.
    m_pressedOnBarrier = !contentGeometry().contains(event->position().toPoint());
    event->accept();
}

void OverlayRoute::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    const bool onBarrier = !contentGeometry().contains(event->position().toPoint());
    if (std::exchange(m_pressedOnBarrier, false) && onBarrier && m_barrierDismissible)
        maybePop();
}

void OverlayRoute::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_barrierColor.alpha() > 0)
        p.fillRect(rect(), m_barrierColor);
    if (m_surfaceColor.alpha() == 0)
        return;
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = contentGeometry();
    QPainterPath path;
    if (m_placement == Placement::Bottom && m_surfaceRadius > 0) {
        // Only the top corners are rounded: extend the rounded box below the bottom edge.
        path.addRoundedRect(box.adjusted(0, 0, 0, m_surfaceRadius), m_surfaceRadius, m_surfaceRadius);
        // Cuts the extension off again, and the lower rounded corners with it.
        p.setClipRect(box);
    } else {
        path.addRoundedRect(box, m_surfaceRadius, m_surfaceRadius);
    }
    p.fillPath(path, m_surfaceColor);
}

void OverlayRoute::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    relayout();
}

void OverlayRoute::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_window)
        setGeometry(m_window->rect());
    raise();
    relayout();
    QWidget *focus = QApplication::focusWidget();
    // Focus already inside the route is not recorded, so finish() does not try to return it to the
    // route's own content.
    if (focus && !isAncestorOf(focus))
        m_previousFocus = focus;
    // The content takes the keyboard: its first focusable widget when that is a text field,
    // else the route itself (so Escape reaches it). A button given the focus here would take
    // Return and Space without a ring to show it.
    if (!focus || !isAncestorOf(focus)) {
        const QList<QWidget *> chain = focusChainOf(this);
        QWidget *first = chain.isEmpty() ? nullptr : chain.first();
        const bool typed = qobject_cast<QLineEdit *>(first) || qobject_cast<QAbstractSpinBox *>(first) ||
                           qobject_cast<QTextEdit *>(first) || qobject_cast<QPlainTextEdit *>(first);
        (typed ? first : this)->setFocus(Qt::OtherFocusReason);
    }
    if (!m_fade) {
        m_fade = new QGraphicsOpacityEffect(this);
        m_fade->setOpacity(0);
        setGraphicsEffect(m_fade);
        auto *animation = new QPropertyAnimation(m_fade, "opacity", this);
        animation->setDuration(kFadeMs);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        // Drawing through the effect costs a pixmap per frame; drop it once faded in.
        connect(animation, &QPropertyAnimation::finished, this, [this] { setGraphicsEffect(nullptr); });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

bool OverlayRoute::focusNextPrevChild(bool next)
{
    // Tab cycles within the route: nothing beneath the barrier takes the focus.
    const QList<QWidget *> chain = focusChainOf(this);
    if (chain.isEmpty())
        return false;
    QWidget *current = QApplication::focusWidget();
    qsizetype index = chain.indexOf(current);
    // The route itself may hold the focus; starting from the far end makes Tab go to the first
    // widget and Backtab to the last.
    if (index < 0)
        index = next ? chain.size() - 1 : 0;
    // Adding size - 1 steps back without going negative: with three widgets, Backtab from 0 goes
    // to (0 + 2) % 3 = 2, and Tab from 2 wraps to 0.
    const qsizetype target = (index + (next ? 1 : chain.size() - 1)) % chain.size();
    chain.at(target)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

ModalDialog::ModalDialog(QWidget *context) : OverlayRoute(context, Placement::Center)
{}

ModalBottomSheet::ModalBottomSheet(QWidget *context) : OverlayRoute(context, Placement::Bottom)
{}

PushedScreen::PushedScreen(QWidget *context) : OverlayRoute(context, Placement::Fill)
{
    // Leaves closing to code that calls pop() or maybePop(); keyPressEvent() still swallows a
    // plain Escape.
    setEscapeDismisses(false);
    setBarrierDismissible(false);
}

bool popRoute(const QWidget *widget, const QVariant &value)
{
    OverlayRoute *route = OverlayRoute::of(widget);
    if (!route)
        return false;
    // True means that a route was found, even one already closed, where pop() does nothing.
    route->pop(value);
    return true;
}
