#pragma once

#include <QPoint>
#include <QRect>

class ScreenInfo
{
public:
    virtual ~ScreenInfo() = default;
    virtual QPoint cursorPosition() const = 0;
    // The visible area of the screen under the point, or of the main screen when the point is
    // on none.
    virtual QRect availableGeometryAt(const QPoint &point) const = 0;
};
