/*
 * Draws a three-quarter arc that turns once a second. An endless animation writes the angle and
 * asks for a repaint, and the paint event draws from that angle. The show and hide events start
 * and stop the animation.
 */
#include "widgets/spinner.h"

#include "widgets/theme.h"

#include <QGridLayout>
#include <QPainter>
#include <QVariantAnimation>

namespace {
constexpr int turnMs = 1000;
constexpr int arcSpanDegrees = 270;
} // namespace

// An invalid colour, the default, becomes the theme's accent; setColor() has no such fallback.
Spinner::Spinner(int diameter, QWidget *parent, const QColor &color)
    : QWidget(parent), m_diameter(diameter), m_color(color.isValid() ? color : theme::accent.color()),
      m_animation(new QVariantAnimation(this))
{
    // Clicks pass through to the widget underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(diameter, diameter);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(360.0);
    m_animation->setDuration(turnMs);
    // Loops until stopped; 360 and 0 draw the same arc, so the wrap does not show.
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_angle = value.toReal();
        update();
    });
}

QSize Spinner::sizeHint() const
{
    return {m_diameter, m_diameter};
}

void Spinner::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void Spinner::setStrokeWidth(qreal width)
{
    m_strokeWidth = width;
    update();
}

bool Spinner::isSpinning() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_color, m_strokeWidth);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Half the pen lies outside the arc's box, and one more pixel leaves room for smoothing: a
    // stroke of 3 gives 2.5 a side, so a diameter of 32 leaves a box of 27.
    const qreal inset = m_strokeWidth / 2 + 1;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // Angles are in sixteenths of a degree and grow anticlockwise, so the minus sign turns the arc
    // clockwise.
    painter.drawArc(box, int(-m_angle * 16), arcSpanDegrees * 16);
}

void Spinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_animation->start();
}

void Spinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_animation->stop();
}

QWidget *centredSpinner(QWidget *parent, int diameter)
{
    auto *box = new QWidget(parent);
    auto *layout = new QGridLayout(box);
    layout->addWidget(new Spinner(diameter, box), 0, 0, Qt::AlignCenter);
    return box;
}
