#pragma once

#include "pages/route_model.h"

#include <QString>

namespace routes {
inline const QString news = QStringLiteral("news");
// The news route's identifier: the entry it shows.
inline const QString newsParam = QStringLiteral("news");

// A news entry, for Navigator::open.
inline RouteParams newsEntry(qint64 newsId)
{
    return {{newsParam, newsId}};
}

// Opening a news entry as the plain callback pages take.
inline OpenById openNewsWith(const Navigator &navigator)
{
    return [navigator](qint64 newsId) { navigator.open(news, newsEntry(newsId)); };
}
} // namespace routes
