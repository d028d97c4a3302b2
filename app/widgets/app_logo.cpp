/*
 * Renders the logo's vector resource into a transparent pixmap sized in physical pixels, clipped
 * to rounded corners.
 */
#include "widgets/app_logo.h"

#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

QPixmap appLogo(int logicalSize, qreal devicePixelRatio, qreal cornerRadius)
{
    // Rounded up: 25 logical at ratio 1.25 is 31.25, so 32 pixels.
    const int side = qCeil(logicalSize * devicePixelRatio);
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/assets/icons/app-logo.svg"));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    const qreal radius = cornerRadius * devicePixelRatio;
    clip.addRoundedRect(QRectF(0, 0, side, side), radius, radius);
    painter.setClipPath(clip);
    renderer.render(&painter, QRectF(0, 0, side, side));
    painter.end();
    // Set after painting; earlier, the painter would scale the already physical sizes again.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}
