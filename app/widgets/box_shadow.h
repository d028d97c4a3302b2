#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QRegion>

class QPainter;
class QWidget;

// A soft shadow under a rounded box, as design tools describe it: colour, offset and blur
// radius (the blur's sigma is 0.57735 × radius + 0.5).
struct BoxShadow
{
    QColor color;
    QPointF offset;
    qreal blurRadius = 0;
    qreal cornerRadius = 0;
    bool topCornersOnly = false; // a sheet
};

// Gives `target` (a widget whose box fills its rect) a shadow drawn by a plate beneath it, in
// the nearest ancestor with room for the whole shadow, so the shadow may reach outside the
// target's rect as a drop shadow does. The plate follows the target's geometry, visibility and
// parent, and goes with it. (Graphics effects do this badly when nested: a shadowed cover
// inside a shadowed card; and they render the whole target again whenever any part of it
// repaints.) Attaching again changes the shadow's look.
void attachBoxShadow(QWidget *target, const BoxShadow &shadow);
// Takes the target's shadow away, if it has one.
void removeBoxShadow(QWidget *target);

// Widgets that paint their own background (a card, a cover) say so, so a shadow inside them
// stays above that background. Widgets that fill their background automatically count too.
void markAsSurface(QWidget *widget);

// The blurred shadow of a rounded box of `size`, with `margin` of blur room on every side.
// Cached per size and look.
QImage boxShadowImage(const QSize &size, qreal cornerRadius, const QColor &color, qreal blurRadius,
                      int *margin, bool topCornersOnly = false);

// Paints that shadow for a box of `size` whose top left is at `boxTopLeft`; a large box is drawn
// from a small cached image, with the same pixels. Parts that lie wholly inside `covered` (under
// an opaque box) or outside a non-empty `exposed` (what is being repainted) are left out.
void drawBoxShadow(QPainter &painter, const QPointF &boxTopLeft, const QSize &size, const QColor &color,
                   qreal blurRadius, qreal cornerRadius, bool topCornersOnly = false,
                   const QRectF &covered = QRectF(), const QRegion &exposed = QRegion());
