#pragma once

#include "pages/route_model.h"

#include <QString>

namespace routes {
inline const QString news = QStringLiteral("news");

// A news entry, for Navigator::open.
inline RouteParams newsEntry(qint64 newsId)
{
    return {{QStringLiteral("news"), newsId}};
}
} // namespace routes
