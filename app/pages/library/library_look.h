/*
 * Holds the fixed colours and sizes for the catalogue, and builds a pill button's look from a
 * fill, a text colour and a sans font.
 */
#pragma once

#include "pages/library/library_widgets.h"
#include "widgets/theme.h"

#include <QColor>

// The catalogue's colours and sizes, shared by the page and its cards.
namespace library_look {

// The colours are 0xAARRGGBB values, all opaque here. Convert them with QColor::fromRgba, which
// reads the alpha byte as well.
inline constexpr QRgb grey = 0xFF8A8797;
inline constexpr QRgb orange = 0xFFF2793C;
inline constexpr QRgb orangeText = 0xFFD9612A;
inline constexpr QRgb paleOrange = 0xFFFFF0E6;
inline constexpr QRgb tagGrey = 0xFF6E6B7B;
inline constexpr QRgb paleGrey = 0xFFF1F0F5;
inline constexpr QRgb green = 0xFF2E9E6B;
inline constexpr QRgb paleGreen = 0xFFE5F6EE;
inline constexpr QRgb cardBorder = 0xFFECEAF2;
inline constexpr int cardRadius = 18;
inline constexpr int coverRadius = 14;
inline constexpr int stackedActionsBelow = 200;

inline PillButton::Look pillLook(const QColor &fill, const QColor &text, qreal fontSize = 13,
                                 QFont::Weight weight = QFont::DemiBold)
{
    PillButton::Look look;
    look.fill = fill;
    look.text = text;
    look.font = theme::sans(fontSize, weight);
    return look;
}

} // namespace library_look
