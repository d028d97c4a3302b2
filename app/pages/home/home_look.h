#pragma once

#include <QJsonObject>
#include <QtGlobal>

#include <functional>

// The panels of the home dashboard. They never navigate: each tap goes to a callback.
using FeedTap = std::function<void(const QJsonObject &object)>;

namespace home_look {

// The corner of the dashboard's cards and banners.
inline constexpr qreal cardRadius = 22;

} // namespace home_look
