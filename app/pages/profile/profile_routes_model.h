/*
 * Holds the key under which the profile route is registered.
 */
#pragma once

#include <QString>

namespace routes {
inline const QString me = QStringLiteral("me");
} // namespace routes
