/*
 * Holds the leaderboard route's key, one constant for all includers.
 */
#pragma once

#include <QString>

namespace routes {
inline const QString rank = QStringLiteral("rank");
} // namespace routes
