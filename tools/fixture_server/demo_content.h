#pragma once

// Helpers shared by the content and study routes of the fixture server: media addresses in the
// data files start with "{base}", which becomes the server's own origin as the client reached
// it, and a few readers of the demo data.

#include "fixture.h"

#include <QDateTime>

#include <optional>

namespace demo {

// "http://127.0.0.1:PORT", from the request's Host header.
QString base(const fixture::Call &call);
// Every text that starts with "{base}" gets the origin in its place, at any depth.
QJsonValue withBase(const QJsonValue &value, const QString &base);
// {"data": ...} with the addresses completed.
void send(fixture::Call &call, const QJsonValue &data);

// A JSON number as an integer (truncated), or the fallback.
qint64 integer(const QJsonValue &value, qint64 fallback = 0);

QString isoNow();
QString isoDate(const QDateTime &time); // "2025-03-01"

// The catalogue's books (content/items.json).
QJsonArray catalogue(fixture::State &state);
// The lessons of the course series (content/lessons.json): each one narrates a catalogue book
// (`narration_of`) under its own id and title.
QJsonArray lessons(fixture::State &state);
// What a series lists: its books from the catalogue and its lessons.
QJsonArray seriesEntries(fixture::State &state);
// A catalogue book or lesson by id.
std::optional<QJsonObject> catalogueItem(fixture::State &state, qint64 id);
// The full content item (content/items/ID.json; a lesson's is its book's under the lesson's id
// and title), or nothing.
std::optional<QJsonObject> contentItem(fixture::State &state, qint64 id);
std::optional<QJsonObject> seriesRecord(fixture::State &state, qint64 id);

// The distinct dictionary words of a content item, each as its dictionary entry.
QJsonArray itemWords(fixture::State &state, qint64 id);

// The array sorted stably by `before` (QJsonArray cannot be sorted in place).
QJsonArray sorted(const QJsonArray &array,
                  const std::function<bool(const QJsonObject &, const QJsonObject &)> &before);
// Pinned entries first, otherwise in their order.
QJsonArray pinnedFirst(const QJsonArray &array);

// Index of the object in the array whose `key` equals the id, or -1.
qsizetype indexById(const QJsonArray &array, qint64 id, QLatin1StringView key = QLatin1StringView("id"));

// The user's shelf; adds an item or series entry unless it is there already.
QJsonValue &shelf(fixture::State &state, qint64 userId);
QJsonObject addToShelf(fixture::State &state, qint64 userId, const QJsonObject &entry);

} // namespace demo
