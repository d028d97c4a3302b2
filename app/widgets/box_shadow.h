#pragma once

#include <QColor>
#include <QGraphicsEffect>
#include <QPointF>

// A soft shadow under a rounded box, as design tools describe it: colour, offset and blur
// radius (the blur's sigma is 0.57735 × radius + 0.5). Install it on a widget whose box fills
// its rect; the shadow is drawn outside the widget's rect and the widget itself is drawn
// directly, without an offscreen copy, so busy children cost nothing extra. The blurred image
// is cached per size.
class BoxShadowEffect : public QGraphicsEffect
{
    Q_OBJECT
public:
    BoxShadowEffect(const QColor &color, const QPointF &offset, qreal blurRadius, qreal cornerRadius,
                    QObject *parent = nullptr);

    QRectF boundingRectFor(const QRectF &rect) const override;
    void setCornerRadius(qreal radius);
    // Only the top corners are rounded (a sheet).
    void setTopCornersOnly(bool topOnly);

protected:
    void draw(QPainter *painter) override;

private:
    QColor m_color;
    QPointF m_offset;
    qreal m_blurRadius;
    qreal m_cornerRadius;
    bool m_topOnly = false;
};

// The blurred shadow of a rounded box of `size`, with `margin` of blur room on every side.
QImage boxShadowImage(const QSize &size, qreal cornerRadius, const QColor &color, qreal blurRadius,
                      int *margin, bool topCornersOnly = false);
