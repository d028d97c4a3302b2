#pragma once

#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include <functional>

class QPainter;

// A two-faced card drawn in motion: turned about its vertical centre line and seen in
// perspective, moved sideways, tilted in the screen plane and faded. Pages keep live widgets on
// the card while it rests and draw pictures of its faces through this while it moves.
namespace cardturn {

// How far the eye sees depth: the perspective entry of the 4×4 view matrix, per logical pixel.
inline constexpr double perspective = 0.001;

struct Pose
{
    double turn = 0; // 0 shows the front, 1 the back; the card is edge-on at 0.5
    QPointF offset;  // moved by this from where it rests
    double tilt = 0; // radians in the screen plane, clockwise
    double opacity = 1;

    bool atRest() const { return (turn == 0 || turn == 1) && offset.isNull() && tilt == 0 && opacity == 1; }
};

// True from half way through the turn on: the back is the face drawn.
inline bool showsBack(double turn)
{
    return turn >= 0.5;
}

// The transform from the face's own coordinates (origin at its top left, `size` large) to the
// painter's, for a card that rests centred on `centre`. The back face comes out unmirrored.
QTransform faceTransform(const QSizeF &size, const QPointF &centre, const Pose &pose);

// Where the face drawn lands: the bounding box of its corners (empty when edge-on).
QRectF paintedBounds(const QSizeF &size, const QPointF &centre, const Pose &pose);

// Draws the face for the pose (the front picture while the turn is below one half, else the
// back) into the card's resting box `rest`. `shadow` draws behind the face in the same
// transform (may be empty). The pictures may have a device pixel ratio; they are drawn at the
// card's size.
void paint(QPainter &painter, const QRectF &rest, const Pose &pose, const QPixmap &front, const QPixmap &back,
           const std::function<void(QPainter &, const QSizeF &)> &shadow = {});

// The standard curves of the card's motion: ease-in-out for the turn (0.42, 0, 0.58, 1) and
// ease-in for a card flying out (0.42, 0, 1, 1).
double easeInOut(double t);
double easeIn(double t);

} // namespace cardturn
