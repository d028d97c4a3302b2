/*
 * Helpers for filling rounded shapes, blending colours and painting a widget from a cached
 * picture.
 */
#include "widgets/painting.h"

#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QWidget>

// Leaves the painter with no pen and with this colour as its brush; a caller that needs the old
// ones saves them first.
void fillRoundedRect(QPainter &painter, const QRectF &box, const QColor &colour, qreal radius)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(box, radius, radius);
}

QColor mixColors(const QColor &from, const QColor &to, qreal amount)
{
    // Linear per channel: from 0.2 to 0.6 at amount 0.25 gives 0.3. The amount is not clamped, so
    // values outside 0..1 overshoot the two colours.
    const auto channel = [amount](float a, float b) { return float(a + (b - a) * amount); };
    return QColor::fromRgbF(channel(from.redF(), to.redF()), channel(from.greenF(), to.greenF()),
                            channel(from.blueF(), to.blueF()), channel(from.alphaF(), to.alphaF()));
}

void paintShared(QWidget *widget, const QString &look, const std::function<void(QPainter &)> &draw)
{
    const qreal ratio = widget->devicePixelRatioF();
    // One arg() of several arguments: a look may hold text from the server.
    const QString key = QStringLiteral("%1 %2x%3@%4")
                            .arg(look, QString::number(widget->width()), QString::number(widget->height()),
                                 QString::number(ratio));
    QPixmap picture;
    if (!QPixmapCache::find(key, &picture)) {
        // The pixmap is sized in device pixels, 150 x 60 for a 100 x 40 widget at ratio 1.5. With
        // the ratio set on it, the callback still draws in widget coordinates.
        picture = QPixmap((QSizeF(widget->size()) * ratio).toSize());
        picture.setDevicePixelRatio(ratio);
        // A new pixmap has undefined content, and areas the callback leaves out must stay
        // see-through.
        picture.fill(Qt::transparent);
        QPainter into(&picture);
        into.setRenderHint(QPainter::Antialiasing);
        draw(into);
        // Drawing has to finish before the pixmap is shared with the cache.
        into.end();
        QPixmapCache::insert(key, picture);
    }
    QPainter painter(widget);
    painter.drawPixmap(0, 0, picture);
}
