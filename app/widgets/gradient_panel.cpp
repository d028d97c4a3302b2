/*
 * Paints a two-colour gradient clipped to a rounded rectangle. The gradient is built again from
 * the current rectangle at each paint, so it stretches with the panel.
 */
#include "widgets/gradient_panel.h"

#include "widgets/box_shadow.h"

#include <QLinearGradient>
#include <QPainter>

GradientPanel::GradientPanel(const QColor &start, const QColor &end, qreal radius, Direction direction,
                             QWidget *parent)
    : QWidget(parent), m_start(start), m_end(end), m_radius(radius), m_direction(direction)
{
    markAsSurface(this);
}

void GradientPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    // Ending at the top right keeps the colour constant down each column; the bottom right makes
    // it change in both directions.
    const QPointF end = m_direction == Direction::Diagonal ? box.bottomRight() : box.topRight();
    QLinearGradient gradient(box.topLeft(), end);
    gradient.setColorAt(0, m_start);
    gradient.setColorAt(1, m_end);
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawRoundedRect(box, m_radius, m_radius);
}
