/*
 * Holds the key under which the home route is registered.
 */
#pragma once

#include <QString>

namespace routes {
inline const QString home = QStringLiteral("home");
} // namespace routes
