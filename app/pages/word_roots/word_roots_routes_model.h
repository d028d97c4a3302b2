/*
 * Holds the key that the word-roots page is registered under.
 */
#pragma once

#include <QString>

namespace routes {
inline const QString wordRoots = QStringLiteral("word-roots");
} // namespace routes
