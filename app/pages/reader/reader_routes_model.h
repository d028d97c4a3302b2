#pragma once

#include "pages/route_model.h"

#include <QString>

#include <optional>

namespace routes {
inline const QString reader = QStringLiteral("reader");
// The reader's identifier (the item it shows) and its option (the track it starts with).
inline const QString itemParam = QStringLiteral("item");
inline const QString trackParam = QStringLiteral("track");

// The reader on an item, starting with `trackId` when given, for Navigator::open.
inline RouteParams readerOn(qint64 itemId, std::optional<qint64> trackId = std::nullopt)
{
    RouteParams params{{itemParam, itemId}};
    if (trackId)
        params.insert(trackParam, *trackId);
    return params;
}

// Opening the reader as the plain callback pages take.
inline OpenReader openReaderWith(const Navigator &navigator)
{
    return [navigator](qint64 itemId, std::optional<qint64> trackId) {
        navigator.open(reader, readerOn(itemId, trackId));
    };
}
} // namespace routes
