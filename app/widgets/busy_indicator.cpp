/*
 * Draws a three-quarter ring whose start angle comes from an endless animation. Each animation
 * step schedules a repaint, and the show and hide events start and stop the animation, so a hidden
 * ring asks for no repaints.
 */
#include "widgets/busy_indicator.h"

#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

BusyIndicator::BusyIndicator(int diameter, const QColor &color, QWidget *parent)
    : QWidget(parent), m_diameter(diameter), m_color(color), m_turn(new QVariantAnimation(this))
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_turn->setStartValue(0.0);
    m_turn->setEndValue(360.0);
    m_turn->setDuration(1100);
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

bool BusyIndicator::isSpinning() const
{
    return m_turn->state() == QAbstractAnimation::Running;
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal stroke = std::max(2.0, m_diameter / 10.0);
    // The pen is centred on the arc, so half a stroke lies outside it; the inset keeps that half
    // within the widget.
    const QRectF ring = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    QPen pen(m_color, stroke);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // Qt counts arc angles in sixteenths of a degree, counterclockwise, so the minus sign turns
    // the ring clockwise: 90 gives -1440.
    const int start = int(-m_turn->currentValue().toReal() * 16);
    p.drawArc(ring, start, 270 * 16);
}

void BusyIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_turn->start();
}

void BusyIndicator::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_turn->stop();
}
