/*
 * Paints a sliding switch and a progress bar by hand. Each setter returns early when its value is
 * unchanged. The switch keeps its state apart from the knob's position, which runs from 0 to 1 and
 * is either animated or set at once. A click does not flip the switch by itself: the state changes
 * only through setOn.
 */
#include "widgets/study_controls.h"

#include "widgets/painting.h"
#include "widgets/theme.h"

#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace {

constexpr int switchMs = 180;
const QColor switchOff = QColor::fromRgba(0xFFD5D3DE);

} // namespace

PillSwitch::PillSwitch(const QString &accessibleName, QWidget *parent)
    : QAbstractButton(parent), m_slide(new QVariantAnimation(this))
{
    setFixedSize(46, 26);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(accessibleName);
    m_slide->setDuration(switchMs);
    m_slide->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_knob = value.toDouble();
        update();
    });
}

void PillSwitch::setOn(bool on, bool animated)
{
    // Repeating the current state leaves a running slide to finish, even when animated is false.
    if (on == m_on)
        return;
    m_on = on;
    setProperty("on", on);
    // A slide still running would overwrite the knob position set below.
    m_slide->stop();
    if (!animated) {
        m_knob = on ? 1.0 : 0.0;
        update();
        return;
    }
    // Starts where the knob is now, so a switch turned back halfway does not jump: from 0.4 it
    // slides to 0.
    m_slide->setStartValue(m_knob);
    m_slide->setEndValue(on ? 1.0 : 0.0);
    m_slide->start();
}

void PillSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(Qt::NoPen);
    // The colour follows the state at once, while the knob may still be sliding.
    p.setBrush(m_on ? theme::accent.color() : switchOff);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const qreal knob = track.height() - 6;
    // In the 46 × 26 widget the track is 44 × 24 and the knob 18, so x runs from 4 to 24, 3 pixels
    // clear of the track at either end.
    const qreal x = track.left() + 3 + (track.width() - knob - 6) * m_knob;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 3, knob, knob));
}

RoundProgressBar::RoundProgressBar(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(6);
}

void RoundProgressBar::setFraction(double fraction)
{
    // Clamped before the comparison, so 1.4 on a full bar changes nothing.
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (fraction == m_fraction)
        return;
    m_fraction = fraction;
    update();
}

void RoundProgressBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal radius = height() / 2.0;
    fillRoundedRect(p, QRectF(rect()), theme::accent.withOpacity(0.12), radius);
    if (m_fraction <= 0)
        return;
    // Never narrower than it is high, so both ends stay round: 1 % of 200 pixels is 2, drawn as 6.
    fillRoundedRect(p, QRectF(0, 0, std::max<qreal>(height(), width() * m_fraction), height()),
                    theme::accent.color(), radius);
}
