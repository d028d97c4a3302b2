#pragma once

#include "pages/route_model.h"

#include <QString>

namespace routes {
inline const QString words = QStringLiteral("words");
inline const QString wordbookDetail = QStringLiteral("wordbook-detail");

// The wordbook page's identifier.
inline const QString wordbookParam = QStringLiteral("wordbook");

// A wordbook's page, for Navigator::open.
inline RouteParams wordbookOf(qint64 wordbookId)
{
    return {{wordbookParam, wordbookId}};
}

// Opening a wordbook's page as the plain callback pages take.
inline OpenById openWordbookWith(const Navigator &navigator)
{
    return [navigator](qint64 wordbookId) { navigator.open(wordbookDetail, wordbookOf(wordbookId)); };
}
} // namespace routes
