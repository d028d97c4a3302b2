#pragma once

#include <QtGlobal>

class QColor;
class QPainter;
class QRectF;

// Fills `box` with `colour`, its corners rounded by `radius`, with no outline.
void fillRoundedRect(QPainter &painter, const QRectF &box, const QColor &colour, qreal radius);
