#include "widgets/painting.h"

#include <QPainter>

void fillRoundedRect(QPainter &painter, const QRectF &box, const QColor &colour, qreal radius)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(box, radius, radius);
}
