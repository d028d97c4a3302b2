#pragma once

#include <QPixmap>

// The product's logo mark (our own drawing, kept as a vector in the resources), rendered sharp
// at `logicalSize` for the given device pixel ratio, its corners rounded to `cornerRadius`.
QPixmap appLogo(int logicalSize, qreal devicePixelRatio, qreal cornerRadius);
