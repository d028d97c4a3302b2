/*
 * Draws a share between 0 and 1 as a rounded bar, and mirrors it in a dynamic property whenever it
 * changes.
 */
#include "widgets/thin_progress_bar.h"

#include "widgets/painting.h"

#include <QPainter>

#include <algorithm>

ThinProgressBar::ThinProgressBar(const ThinBarLook &look, QWidget *parent) : QWidget(parent), m_look(look)
{
    setFixedHeight(look.height);
    setProperty("value", m_share);
}

void ThinProgressBar::setShare(double share)
{
    m_share = std::clamp(share, 0.0, 1.0);
    setProperty("value", m_share);
    update();
}

void ThinProgressBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    fillRoundedRect(p, QRectF(rect()), m_look.track, m_look.radius);
    // At zero nothing is filled; at 0.25 a bar 200 pixels wide is filled for 50.
    if (m_share > 0)
        fillRoundedRect(p, QRectF(0, 0, width() * m_share, height()), m_look.fill, m_look.radius);
}
