/*
 * Draws a grey placeholder with a light band sweeping across it, a picture glyph and an optional
 * progress bar. Showing the widget starts a looping animation whose value is the band's phase;
 * each tick asks for a repaint, and hiding stops it. The drawing itself is in the static paint(),
 * which keeps no state of its own: box, progress, phase and glyph cache come from the caller, so
 * another widget can use it with its own cache. Sizes and positions come from layoutFor(), which
 * works from the origin; paint() then shifts them to the box.
 */
#include "widgets/page_skeleton.h"

#include "widgets/icons.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace {

constexpr QRgb kGlyphColor = 0xFFCBC7D6;
constexpr QRgb kTrackColor = 0xFFDEDBE8;
constexpr QRgb kShimmerEdge = 0xFFE9E7F0;
constexpr QRgb kShimmerLight = 0xFFF2F0F6;
constexpr qreal kGap = 14;
constexpr qreal kBarHeight = 3;

// The finiteness test also catches NaN, which compares false with the limit and would otherwise
// spread through the whole layout.
qreal bounded(qreal side)
{
    return side >= QWIDGETSIZE_MAX || !std::isfinite(side) ? 320.0 : side;
}

} // namespace

PageSkeleton::Layout PageSkeleton::layoutFor(const QSizeF &available, bool hasProgress)
{
    Layout l;
    const qreal w = bounded(available.width());
    const qreal h = bounded(available.height());
    l.box = QSizeF(w, h);
    const qreal s = std::min(w, h);
    // Below 56 on the shorter side there is no glyph. At 56 the 26% rule gives 14.56, raised to
    // 18; at 100 it gives 26; at 320 it gives 83.2, cut to 34.
    if (s >= 56)
        l.glyphSize = std::clamp(0.26 * s, 18.0, 34.0);
    // The bar depends on the width alone, so a wide, low box such as 200 x 40 gets a bar but no
    // glyph. It is 52.8 wide at a width of 96 and stops growing at 92.
    if (hasProgress && w >= 96)
        l.barWidth = std::min(0.55 * w, 92.0);

    // Glyph above bar, centred together.
    const qreal columnHeight =
        l.glyphSize + (l.barWidth > 0 ? kBarHeight : 0) + (l.glyphSize > 0 && l.barWidth > 0 ? kGap : 0);
    // For 320 x 320 with progress the column is 34 + 14 + 3 = 51 high, so the glyph starts at y
    // 134.5 and the bar at 182.5. The gap counts only when both parts are present, which keeps a
    // lone part centred.
    qreal y = (h - columnHeight) / 2;
    if (l.glyphSize > 0) {
        l.glyphRect = QRectF((w - l.glyphSize) / 2, y, l.glyphSize, l.glyphSize);
        y += l.glyphSize + (l.barWidth > 0 ? kGap : 0);
    }
    if (l.barWidth > 0)
        l.barRect = QRectF((w - l.barWidth) / 2, y, l.barWidth, kBarHeight);
    return l;
}

PageSkeleton::PageSkeleton(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void PageSkeleton::setProgress(std::optional<double> progress)
{
    if (progress == m_progress)
        return;
    m_progress = progress;
    update();
}

qreal PageSkeleton::shimmerValue() const
{
    // Zero until the widget is first shown, as the animation does not exist before that.
    return m_shimmer ? m_shimmer->currentValue().toReal() : 0.0;
}

bool PageSkeleton::isShimmering() const
{
    return m_shimmer && m_shimmer->state() == QAbstractAnimation::Running;
}

void PageSkeleton::setCornerRadius(qreal radius)
{
    m_cornerRadius = radius;
    update();
}

void PageSkeleton::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Made once and reused: a later show only restarts it, without connecting update() a second
    // time.
    if (!m_shimmer) {
        m_shimmer = new QVariantAnimation(this);
        m_shimmer->setStartValue(0.0);
        m_shimmer->setEndValue(1.0);
        m_shimmer->setDuration(shimmerMs);
        m_shimmer->setLoopCount(-1);
        // Only the gradient changes per frame; glyph and bar come from cached geometry.
        connect(m_shimmer, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    }
    m_shimmer->start();
}

void PageSkeleton::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_shimmer)
        m_shimmer->stop();
}

void PageSkeleton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRectF box = rect();
    // The clip is set before paint(), which saves and restores the painter around its own changes
    // and so draws within these corners.
    if (m_cornerRadius > 0) {
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(box, m_cornerRadius, m_cornerRadius);
        p.setClipPath(clip);
    }
    paint(p, box, m_progress, shimmerValue(), m_glyph);
}

void PageSkeleton::paint(QPainter &p, const QRectF &box, std::optional<double> progress, qreal shimmer,
                         GlyphCache &glyph)
{
    p.save();
    // Alignments run from -1 to 1 across the box; the band goes from (3t-2, -1) to (3t-1, 1).
    const qreal t = shimmer;
    const auto at = [&](qreal ax, qreal ay) {
        return QPointF(box.left() + (ax + 1) / 2 * box.width(), box.top() + (ay + 1) / 2 * box.height());
    };
    // The band moves by shifting both gradient ends: at t 0.5 they are (-0.5, -1) and (0.5, 1),
    // with the light colour through the centre. Beyond its ends the gradient continues the edge
    // colour, so the rest of the box is filled evenly.
    QLinearGradient gradient(at(3 * t - 2, -1), at(3 * t - 1, 1));
    gradient.setColorAt(0.0, QColor::fromRgba(kShimmerEdge));
    gradient.setColorAt(0.35, QColor::fromRgba(kShimmerEdge));
    gradient.setColorAt(0.5, QColor::fromRgba(kShimmerLight));
    gradient.setColorAt(0.65, QColor::fromRgba(kShimmerEdge));
    gradient.setColorAt(1.0, QColor::fromRgba(kShimmerEdge));
    p.fillRect(box, gradient);

    const Layout l = layoutFor(box.size(), progress.has_value());
    const QPointF origin = box.topLeft();
    if (l.glyphSize > 0) {
        const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
        // The exact size is compared, not the rounded one the pixmap is made with. A change of
        // pixel ratio also redraws it, so the glyph stays sharp on another screen.
        if (glyph.pixmap.isNull() || glyph.size != l.glyphSize || glyph.devicePixelRatio != ratio) {
            glyph.pixmap = iconPixmap(QStringLiteral("image"), qRound(l.glyphSize),
                                      QColor::fromRgba(kGlyphColor), IconStyle::Outlined, ratio);
            glyph.size = l.glyphSize;
            glyph.devicePixelRatio = ratio;
        }
        p.drawPixmap(l.glyphRect.topLeft() + origin, glyph.pixmap);
    }
    if (l.barWidth > 0) {
        const QRectF bar = l.barRect.translated(origin);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(kTrackColor));
        p.drawRoundedRect(bar, 2, 2);
        // A fraction outside 0..1 is clamped so the fill cannot leave the track. At 0 the empty
        // track still shows.
        const qreal value = std::clamp(progress.value_or(0.0), 0.0, 1.0);
        if (value > 0) {
            QRectF filled = bar;
            filled.setWidth(bar.width() * value);
            QPainterPath clip;
            clip.addRoundedRect(bar, 2, 2);
            // The fill is a plain rectangle cut to the track's rounded shape, so a small fraction
            // follows the rounded left end. Intersecting keeps a clip the caller has set, such as
            // the widget's rounded corners.
            p.setClipPath(clip, Qt::IntersectClip);
            p.setBrush(QColor::fromRgba(kGlyphColor));
            p.drawRect(filled);
        }
    }
    p.restore();
}
