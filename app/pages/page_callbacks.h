#pragma once

#include <QString>

#include <functional>
#include <optional>

// The plain callbacks through which pages change sections; the shell hands them out.
using OpenReader = std::function<void(qint64 itemId, std::optional<qint64> trackId)>;
using OpenById = std::function<void(qint64 id)>;
using GoToRoute = std::function<void(const QString &routeKey)>;
using PageAction = std::function<void()>;
using PickShareLink = std::function<void(const QString &shareLink)>;
using ReaderModeReport = std::function<void(bool ebook)>;

// The leaderboard kinds, in this order.
enum class RankBoard { Listen, Quiz, Match };
