/*
 * Paints a progress bar as two rounded rectangles, the fill over a full-width track, from a value
 * fixed at construction.
 */
#include "pages/poetry/poetry_daily_bar.h"

#include "pages/poetry/poetry_theme.h"

#include <QPainter>

#include <algorithm>

namespace {

constexpr int kHeight = 7;

} // namespace

// Clamping keeps the fill within the track: 1.4 is drawn as full and -0.2 as empty.
PoetryDailyBar::PoetryDailyBar(double value, QWidget *parent)
    : QWidget(parent), m_value(std::clamp(value, 0.0, 1.0))
{
    setObjectName(QStringLiteral("poetryDailyBar"));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PoetryDailyBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track = QRectF(rect());
    const qreal radius = track.height() / 2;
    painter.setBrush(QColor(poetry_colors::blue.background));
    painter.drawRoundedRect(track, radius, radius);
    // Without this return the minimum below would paint a dot at zero. On a track 120 wide, 0.02
    // gives 2.4, which is raised to 7.
    if (m_value <= 0)
        return;
    // A sliver still reads as a rounded cap.
    const qreal width = std::max(track.height(), track.width() * m_value);
    painter.setBrush(QColor(poetry_colors::link));
    painter.drawRoundedRect(QRectF(track.left(), track.top(), width, track.height()), radius, radius);
}
