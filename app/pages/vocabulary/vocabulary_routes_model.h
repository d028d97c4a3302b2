#pragma once

#include "pages/route_model.h"

#include <QString>

namespace routes {
inline const QString words = QStringLiteral("words");
inline const QString wordbookDetail = QStringLiteral("wordbook-detail");

// A wordbook's page, for Navigator::open.
inline RouteParams wordbookOf(qint64 wordbookId)
{
    return {{QStringLiteral("wordbook"), wordbookId}};
}
} // namespace routes
