#pragma once

#include <QtGlobal>

#include <functional>

class QColor;
class QPainter;
class QRectF;
class QString;
class QWidget;

// Fills `box` with `colour`, its corners rounded by `radius`, with no outline.
void fillRoundedRect(QPainter &painter, const QRectF &box, const QColor &colour, qreal radius);

// The colour `amount` of the way from `from` (0) to `to` (1), alpha included.
QColor mixColors(const QColor &from, const QColor &to, qreal amount);

// Paints `widget` with a picture drawn by `draw` once per `look` (with the widget's size and pixel
// ratio) and shared through the pixmap cache, then copied: the fills and gradients of a card drawn
// afresh are split across the raster engine's worker threads and waited for, on every frame of a
// scroll. `look` names everything `draw` depends on.
void paintShared(QWidget *widget, const QString &look, const std::function<void(QPainter &)> &draw);
