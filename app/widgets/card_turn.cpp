#include "widgets/card_turn.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace cardturn {

namespace {

// The cubic Bézier curve from (0, 0) to (1, 1) through the control points (x1, y1), (x2, y2),
// solved for x by bisection (the curve is monotonic in x).
double cubic(double x1, double y1, double x2, double y2, double t)
{
    if (t <= 0)
        return 0;
    if (t >= 1)
        return 1;
    const auto at = [](double a, double b, double m) {
        return 3 * a * (1 - m) * (1 - m) * m + 3 * b * (1 - m) * m * m + m * m * m;
    };
    double low = 0;
    double high = 1;
    double m = t;
    for (int i = 0; i < 40; ++i) {
        m = (low + high) / 2;
        const double x = at(x1, x2, m);
        if (std::abs(x - t) < 1e-7)
            break;
        (x < t ? low : high) = m;
    }
    return at(y1, y2, m);
}

} // namespace

double easeInOut(double t)
{
    return cubic(0.42, 0, 0.58, 1, t);
}

double easeIn(double t)
{
    return cubic(0.42, 0, 1, 1, t);
}

QTransform faceTransform(const QSizeF &size, const QPointF &centre, const Pose &pose)
{
    // The back is turned by a further half turn, so it reads the right way round.
    const double angle = (showsBack(pose.turn) ? pose.turn + 1 : pose.turn) * std::numbers::pi;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    // The 4×4 product (perspective) × (rotation about y), applied to points of the plane z = 0
    // and projected: x' = c·x, y' = y, w = 1 − perspective·s·x.
    const QTransform turned(c, 0, -perspective * s, 0, 1, 0, 0, 0, 1);
    QTransform placed;
    placed.translate(centre.x() + pose.offset.x(), centre.y() + pose.offset.y());
    placed.rotateRadians(pose.tilt);
    return QTransform::fromTranslate(-size.width() / 2, -size.height() / 2) * turned * placed;
}

QRectF paintedBounds(const QSizeF &size, const QPointF &centre, const Pose &pose)
{
    const QTransform transform = faceTransform(size, centre, pose);
    if (std::abs(transform.m11()) < 1e-9 && std::abs(transform.m12()) < 1e-9)
        return {};
    return transform.mapRect(QRectF(QPointF(0, 0), size));
}

void paint(QPainter &painter, const QRectF &rest, const Pose &pose, const QPixmap &front, const QPixmap &back,
           const std::function<void(QPainter &, const QSizeF &)> &shadow)
{
    const QTransform transform = faceTransform(rest.size(), rest.center(), pose);
    // Edge-on the card has no width: nothing to draw (and the transform cannot be inverted).
    if (!transform.isInvertible())
        return;
    const QPixmap &face = showsBack(pose.turn) ? back : front;
    painter.save();
    painter.setOpacity(painter.opacity() * std::clamp(pose.opacity, 0.0, 1.0));
    painter.setTransform(transform, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, !pose.atRest());
    painter.setRenderHint(QPainter::Antialiasing);
    if (shadow)
        shadow(painter, rest.size());
    if (!face.isNull())
        painter.drawPixmap(QRectF(QPointF(0, 0), rest.size()), face, QRectF(face.rect()));
    painter.restore();
}

} // namespace cardturn
