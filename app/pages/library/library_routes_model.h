#pragma once

#include "pages/route_model.h"

#include <QString>

namespace routes {
inline const QString series = QStringLiteral("series");
inline const QString resources = QStringLiteral("resources");
inline const QString library = QStringLiteral("library");

// A series' page, for Navigator::open.
inline RouteParams seriesOf(qint64 seriesId)
{
    return {{QStringLiteral("series"), seriesId}};
}
} // namespace routes
