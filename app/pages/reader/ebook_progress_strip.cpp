/*
 * Paints a position as a partly filled track and turns mouse gestures into times. setValue()
 * supplies the position and its maximum; positionAt() is the way back, from a pixel to
 * milliseconds. A press only notes where it began: small movement leaves it a tap, larger movement
 * makes it a drag that shows and announces each place. Release ends either one with a single seek
 * request.
 */
#include "pages/reader/ebook_progress_strip.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kTrackHeight = 3;

} // namespace

EbookProgressStrip::EbookProgressStrip(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ebook-progress"));
    setFixedHeight(10);
    setCursor(Qt::PointingHandCursor);
}

void EbookProgressStrip::setValue(double valueMs, double maxMs)
{
    // The value is divided by the maximum when painting, so a chapter whose length is still 0
    // counts as 1 ms long.
    maxMs = std::max(1.0, maxMs);
    if (valueMs == m_value && maxMs == m_max)
        return;
    m_value = valueMs;
    m_max = maxMs;
    update();
}

void EbookProgressStrip::setColours(const QColor &track, const QColor &fill)
{
    m_track = track;
    m_fill = fill;
    update();
}

void EbookProgressStrip::setCornerRadius(int radius)
{
    m_cornerRadius = std::max(0, radius);
    update();
}

qint64 EbookProgressStrip::positionAt(double x) const
{
    // At x = 50 on a strip 200 wide with a maximum of 60000, the fraction is 0.25 and the result
    // 15000. A drag beyond either end stays at 0 or the maximum.
    const double fraction = width() > 0 ? std::clamp(x / width(), 0.0, 1.0) : 0.0;
    return std::llround(fraction * m_max);
}

void EbookProgressStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_cornerRadius > 0) {
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath card;
        // The shape is taller than the strip by two radii, which puts its lower corners below the
        // widget: only the top two are rounded.
        card.addRoundedRect(QRectF(0, 0, width(), height() + 2.0 * m_cornerRadius), m_cornerRadius,
                            m_cornerRadius);
        painter.setClipPath(card);
    }
    painter.fillRect(QRect(0, 0, width(), kTrackHeight), m_track);
    const double fraction = m_max > 0 ? std::clamp(m_value / m_max, 0.0, 1.0) : 0.0;
    painter.fillRect(QRectF(0, 0, fraction * width(), kTrackHeight), m_fill);
}

void EbookProgressStrip::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    m_dragging = false;
    m_pressX = event->position().x();
}

void EbookProgressStrip::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    const double x = event->position().x();
    // A hand that trembles by less than 2 pixels still taps. Once dragging, coming back to the
    // start does not turn it into a tap again.
    if (!m_dragging && std::abs(x - m_pressX) < 2)
        return;
    m_dragging = true;
    const qint64 at = positionAt(x);
    // Stored and not merely painted, because release reads it back as the place to seek to.
    m_value = double(at);
    update();
    Q_EMIT previewed(at);
}

void EbookProgressStrip::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed || event->button() != Qt::LeftButton)
        return;
    m_pressed = false;
    // A drag seeks to what it showed last; a tap to where it landed.
    const qint64 at = m_dragging ? std::llround(m_value) : positionAt(event->position().x());
    m_dragging = false;
    Q_EMIT seekRequested(at);
}
