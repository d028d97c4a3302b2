#pragma once

#include <QString>

namespace routes {
inline const QString shelf = QStringLiteral("shelf");
} // namespace routes
