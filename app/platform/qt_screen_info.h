/*
 * Implements ScreenInfo on top of Qt, with no state of its own.
 */
#pragma once

#include "platform/screen_info.h"

class QtScreenInfo : public ScreenInfo
{
public:
    QPoint cursorPosition() const override;
    QRect availableGeometryAt(const QPoint &point) const override;
};
