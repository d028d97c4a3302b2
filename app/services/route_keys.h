#pragma once

#include <QString>

// Route keys of the shell. The first seven are the sidebar's sections; the rest are detail routes.
namespace routes {
inline const QString home = QStringLiteral("home");
inline const QString shelf = QStringLiteral("shelf");
inline const QString words = QStringLiteral("words");
inline const QString poetry = QStringLiteral("poetry");
inline const QString wordRoots = QStringLiteral("word-roots");
inline const QString rank = QStringLiteral("rank");
inline const QString me = QStringLiteral("me");
inline const QString reader = QStringLiteral("reader");
inline const QString series = QStringLiteral("series");
inline const QString wordbookDetail = QStringLiteral("wordbook-detail");
inline const QString news = QStringLiteral("news");
inline const QString resources = QStringLiteral("resources");
inline const QString library = QStringLiteral("library");
} // namespace routes
