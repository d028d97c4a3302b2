/*
 * Paints a book two pages at a time and turns a single folding leaf between spreads. Commands,
 * edge clicks and released drags all end in startTurn, which animates the shared progress value
 * that paintEvent reads; a drag writes that same value directly from the mouse. The target spread
 * doubles as the "turning" flag, so while it is set new commands and presses are ignored. Only
 * finishTurn moves the current spread, after a completed turn, and then reports it.
 */
#include "pages/reader/page_flip_view.h"

#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {
// A drag shorter than this is a click.
constexpr double kClickSlop = 6;
// Clicks this close to the left or right edge (share of a page) turn the page.
constexpr double kEdgeShare = 0.18;
// The share of a page a drag must cover to turn it.
constexpr double kTurnThreshold = 1.0 / 3.0;
constexpr QColor kFoldShadow(0, 0, 0, 60);
} // namespace

// A negative count becomes zero, and the initial spread is clamped into the range, so an empty
// book still starts at index 0 and paintEvent stops before it calls the painter.
PageFlipView::PageFlipView(int spreadCount, int initialSpread, SpreadPainter painter, QWidget *parent)
    : QWidget(parent), m_spreadCount(std::max(0, spreadCount)),
      m_current(std::clamp(initialSpread, 0, std::max(0, spreadCount - 1))), m_painter(std::move(painter)),
      m_animation(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Without tracking, Qt sends move events only while a button is held, which is all a drag
    // needs.
    setMouseTracking(false);
    m_animation->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progress = value.toDouble();
        update();
    });
    connect(m_animation, &QVariantAnimation::finished, this, &PageFlipView::finishTurn);
}

bool PageFlipView::isTurning() const
{
    return m_target.has_value();
}

// An unchanged revision costs no repaint. The number itself means nothing here; only a difference
// counts.
void PageFlipView::setContentRevision(int revision)
{
    if (revision == m_revision)
        return;
    m_revision = revision;
    update();
}

void PageFlipView::nextSpread()
{
    goToSpread(m_current + 1);
}

void PageFlipView::previousSpread()
{
    goToSpread(m_current - 1);
}

void PageFlipView::goToSpread(int spread)
{
    // A turn already under way, whether dragged or animated, drops the request rather than
    // queueing it. This check also makes next on the last spread and previous on the first do
    // nothing.
    if (spread < 0 || spread >= m_spreadCount || spread == m_current || isTurning())
        return;
    startTurn(spread, 0, true);
}

// Runs the animation from progress `from` to 1 when completing, or back to 0 when springing back.
void PageFlipView::startTurn(int target, double from, bool complete)
{
    // A drag has already announced its target, so releasing it does not announce the same turn
    // twice.
    if (m_target != target)
        Q_EMIT turnStarted(target);
    m_target = target;
    m_completing = complete;
    m_progress = from;
    const double to = complete ? 1.0 : 0.0;
    // stop() does not emit finished, so restarting here does not run finishTurn early.
    m_animation->stop();
    // The time shrinks with the distance left, which keeps the pace even: a drag released at 0.4
    // completes in 360 ms, one released at 0.2 springs back in 120 ms. A page dragged all the way
    // has nothing left to cover and gets 1 ms.
    m_animation->setDuration(std::max(1, int(std::lround(turnMs * std::abs(to - from)))));
    m_animation->setStartValue(from);
    m_animation->setEndValue(to);
    m_animation->start();
}

void PageFlipView::finishTurn()
{
    // The turn's state is copied and cleared before the signal goes out, so a slot that asks for
    // another turn at once finds isTurning() false and is not refused.
    const std::optional<int> target = m_target;
    const bool complete = m_completing;
    m_target.reset();
    m_progress = 0;
    m_completing = false;
    update();
    // A spring-back arrives with `complete` false, so the current spread stays and nothing is
    // emitted.
    if (complete && target && *target != m_current) {
        m_current = *target;
        Q_EMIT spreadSettled(m_current);
    }
}

void PageFlipView::paintSpreadHalf(QPainter &painter, int spread, bool rightHalf, const QRectF &into,
                                   double squeeze)
{
    // The spread paints into the whole rectangle; the half is cut out and pressed towards the spine.
    const QRectF full = rect();
    painter.save();
    // This clip is set before the transform, in widget coordinates; the one below is set after it,
    // in the spread's own coordinates. Both apply together.
    painter.setClipRect(into, Qt::IntersectClip);
    const double spine = full.center().x();
    // Scaling about the spine keeps the inner edge fixed: in a view 800 wide with squeeze 0.5, the
    // outer edge at 800 lands on 600 while 400 stays put.
    painter.translate(spine, 0);
    painter.scale(squeeze, 1);
    painter.translate(-spine, 0);
    painter.setClipRect(rightHalf ? QRectF(spine, 0, full.width() / 2, full.height())
                                  : QRectF(0, 0, full.width() / 2, full.height()),
                        Qt::IntersectClip);
    m_painter(painter, full, spread);
    painter.restore();
}

void PageFlipView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF full = rect();
    if (m_cornerRadius > 0) {
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(full, m_cornerRadius, m_cornerRadius);
        painter.setClipPath(clip);
    }
    const QRectF left(0, 0, full.width() / 2, full.height());
    const QRectF right(full.width() / 2, 0, full.width() / 2, full.height());
    // Calling an empty std::function would throw, so a missing painter leaves the view unpainted.
    if (!m_painter || m_spreadCount == 0)
        return;
    if (!m_target) {
        m_painter(painter, full, m_current);
        return;
    }
    const int target = *m_target;
    // Only the direction matters, not the distance: a jump over several spreads still shows one
    // leaf, with the target directly beneath it.
    const bool forward = target > m_current;
    const double t = std::clamp(m_progress, 0.0, 1.0);
    // Underneath: the half the turning leaf uncovers belongs to the target, the other half to the
    // spread we leave until the leaf lands on it.
    if (forward) {
        paintSpreadHalf(painter, m_current, false, left, 1);
        paintSpreadHalf(painter, target, true, right, 1);
    } else {
        paintSpreadHalf(painter, target, false, left, 1);
        paintSpreadHalf(painter, m_current, true, right, 1);
    }
    // The leaf: the page leaving folds up to the spine, then the page arriving unfolds from it.
    const bool firstHalf = t < 0.5;
    // Falls from 1 to 0 over the first half and rises back to 1 over the second; t = 0.25 and t =
    // 0.75 both give 0.5.
    const double squeeze = firstHalf ? 1 - 2 * t : 2 * t - 1;
    // Near the midpoint the leaf stands edge-on and has no width worth painting.
    if (squeeze > 0.001) {
        // Forward, the leaf leaves from the right and arrives on the left; backward it is the
        // reverse. Forward at t = 0.75 gives true == false, so the left half.
        const bool leafOnRight = forward == firstHalf;
        const int leafSpread = firstHalf ? m_current : target;
        paintSpreadHalf(painter, leafSpread, leafOnRight, leafOnRight ? right : left, squeeze);
        const double leafWidth = full.width() / 2 * squeeze;
        const QRectF leaf = leafOnRight ? QRectF(full.center().x(), 0, leafWidth, full.height())
                                        : QRectF(full.center().x() - leafWidth, 0, leafWidth, full.height());
        QColor shade = kFoldShadow;
        // The shade deepens as the leaf narrows and vanishes when it lies flat; at squeeze 0.5 it
        // has half its full opacity.
        shade.setAlphaF(kFoldShadow.alphaF() * (1 - squeeze));
        painter.fillRect(leaf, shade);
    }
}

void PageFlipView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || isTurning())
        return;
    m_pressAt = event->position();
    m_dragging = false;
}

void PageFlipView::mouseMoveEvent(QMouseEvent *event)
{
    // A turn started by command while the button is down owns the target, so the mouse may not
    // change it.
    if (!m_pressAt || (m_target && !m_dragging))
        return;
    const double dx = event->position().x() - m_pressAt->x();
    if (!m_dragging && std::abs(dx) < kClickSlop)
        return;
    // Dragging leftwards pulls the next spread in, rightwards the previous one.
    const int target = dx < 0 ? m_current + 1 : m_current - 1;
    // There is no spread on that side. Marking the drag anyway keeps the release from being taken
    // for a click.
    if (target < 0 || target >= m_spreadCount) {
        m_target.reset();
        m_dragging = true;
        update();
        return;
    }
    m_dragging = true;
    if (m_target != target)
        Q_EMIT turnStarted(target);
    m_target = target;
    // Measured against one page, not the whole view: at 800 wide, a 100 pixel drag gives 0.25,
    // which is under a third and springs back on release.
    m_progress = std::clamp(std::abs(dx) / std::max(1.0, pageWidth()), 0.0, 1.0);
    update();
}

void PageFlipView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressAt)
        return;
    const QPointF pressAt = *m_pressAt;
    m_pressAt.reset();
    if (m_dragging) {
        m_dragging = false;
        if (!m_target)
            return;
        startTurn(*m_target, m_progress, m_progress >= kTurnThreshold);
        return;
    }
    // A click counts where it was pressed. At 800 wide the edge zones are 72 pixels each: x up to
    // 72 goes back, x from 728 goes on.
    const double x = pressAt.x();
    const double edge = pageWidth() * kEdgeShare;
    if (x >= width() - edge)
        nextSpread();
    else if (x <= edge)
        previousSpread();
    else
        Q_EMIT pageClicked(m_current, x >= width() / 2.0 ? 1 : 0);
}
