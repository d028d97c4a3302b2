/*
 * Holds the key under which the poetry page's route is registered.
 */
#pragma once

#include <QString>

namespace routes {
inline const QString poetry = QStringLiteral("poetry");
} // namespace routes
