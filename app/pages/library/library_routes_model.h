#pragma once

#include "pages/route_model.h"

#include <QString>

namespace routes {
inline const QString series = QStringLiteral("series");
inline const QString resources = QStringLiteral("resources");
inline const QString library = QStringLiteral("library");
// The series route's identifier, and the level the page remembers for its next showing.
inline const QString seriesParam = QStringLiteral("series");
inline const QString levelParam = QStringLiteral("level");

// A series' page, for Navigator::open.
inline RouteParams seriesOf(qint64 seriesId)
{
    return {{seriesParam, seriesId}};
}

// Opening a series as the plain callback pages take.
inline OpenById openSeriesWith(const Navigator &navigator)
{
    return [navigator](qint64 seriesId) { navigator.open(series, seriesOf(seriesId)); };
}
} // namespace routes
