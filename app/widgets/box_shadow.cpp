#include "widgets/box_shadow.h"

#include <QCache>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <vector>

namespace {

qreal sigmaFor(qreal blurRadius)
{
    return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0;
}

// One horizontal or vertical pass of a box blur of `radius` over an 8-bit plane.
void boxBlurPass(std::vector<quint8> &plane, int width, int height, int radius, bool horizontal)
{
    if (radius <= 0)
        return;
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    std::vector<quint8> line(length);
    const int window = 2 * radius + 1;
    for (int l = 0; l < lines; ++l) {
        const auto at = [&](int i) -> quint8 & {
            return horizontal ? plane[size_t(l) * width + i] : plane[size_t(i) * width + l];
        };
        for (int i = 0; i < length; ++i)
            line[i] = at(i);
        int sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += (i >= 0 && i < length) ? line[i] : 0;
        for (int i = 0; i < length; ++i) {
            at(i) = quint8(sum / window);
            const int out = i - radius;
            const int in = i + radius + 1;
            if (out >= 0)
                sum -= line[out];
            if (in < length)
                sum += line[in];
        }
    }
}

} // namespace

QImage boxShadowImage(const QSize &size, qreal cornerRadius, const QColor &color, qreal blurRadius,
                      int *margin, bool topCornersOnly)
{
    const qreal sigma = sigmaFor(blurRadius);
    const int pad = int(std::ceil(sigma * 3));
    if (margin)
        *margin = pad;
    const QSize full = size + QSize(2 * pad, 2 * pad);
    if (full.isEmpty())
        return {};

    static QCache<QString, QImage> cache(64);
    const QString key = QStringLiteral("%1x%2|%3|%4|%5|%6")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(cornerRadius)
                            .arg(color.rgba())
                            .arg(blurRadius)
                            .arg(topCornersOnly);
    if (const QImage *cached = cache.object(key))
        return *cached;

    // The box as an alpha mask...
    QImage mask(full, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const QRectF box(pad, pad, size.width(), size.height());
        path.addRoundedRect(topCornersOnly ? box.adjusted(0, 0, 0, cornerRadius) : box, cornerRadius,
                            cornerRadius);
        if (topCornersOnly) {
            QPainterPath clip;
            clip.addRect(box);
            path = path.intersected(clip);
        }
        p.fillPath(path, Qt::black);
    }
    // ...blurred by three box passes each way, which approximates a Gaussian of `sigma`.
    std::vector<quint8> plane(size_t(full.width()) * full.height());
    for (int y = 0; y < full.height(); ++y)
        std::copy_n(mask.constScanLine(y), full.width(), plane.begin() + ptrdiff_t(y) * full.width());
    const int boxRadius = std::max(0, int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurPass(plane, full.width(), full.height(), boxRadius, true);
        boxBlurPass(plane, full.width(), full.height(), boxRadius, false);
    }
    QImage shadow(full, QImage::Format_ARGB32_Premultiplied);
    const QRgb base = color.rgba();
    for (int y = 0; y < full.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(shadow.scanLine(y));
        for (int x = 0; x < full.width(); ++x) {
            const int a = plane[size_t(y) * full.width() + x] * qAlpha(base) / 255;
            row[x] = qPremultiply(qRgba(qRed(base), qGreen(base), qBlue(base), a));
        }
    }
    cache.insert(key, new QImage(shadow));
    return shadow;
}

BoxShadowEffect::BoxShadowEffect(const QColor &color, const QPointF &offset, qreal blurRadius,
                                 qreal cornerRadius, QObject *parent)
    : QGraphicsEffect(parent), m_color(color), m_offset(offset), m_blurRadius(blurRadius),
      m_cornerRadius(cornerRadius)
{}

QRectF BoxShadowEffect::boundingRectFor(const QRectF &rect) const
{
    const qreal reach = std::ceil(sigmaFor(m_blurRadius) * 3);
    return rect.united(rect.translated(m_offset).adjusted(-reach, -reach, reach, reach));
}

void BoxShadowEffect::setCornerRadius(qreal radius)
{
    m_cornerRadius = radius;
    update();
}

void BoxShadowEffect::setTopCornersOnly(bool topOnly)
{
    m_topOnly = topOnly;
    update();
}

void BoxShadowEffect::draw(QPainter *painter)
{
    const QRectF box = sourceBoundingRect(Qt::LogicalCoordinates);
    int margin = 0;
    const QImage shadow =
        boxShadowImage(box.size().toSize(), m_cornerRadius, m_color, m_blurRadius, &margin, m_topOnly);
    if (!shadow.isNull())
        painter->drawImage(box.topLeft() + m_offset - QPointF(margin, margin), shadow);
    drawSource(painter);
}
