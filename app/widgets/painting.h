#pragma once

#include <QtGlobal>

class QColor;
class QPainter;
class QRectF;

// Fills `box` with `colour`, its corners rounded by `radius`, with no outline.
void fillRoundedRect(QPainter &painter, const QRectF &box, const QColor &colour, qreal radius);

// The colour `amount` of the way from `from` (0) to `to` (1), alpha included.
QColor mixColors(const QColor &from, const QColor &to, qreal amount);
