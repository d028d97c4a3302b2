/*
 * Reads the demo catalogue, lessons and series from the state's data files and shapes them into
 * answers for the routes. Content is looked up by id and handed out as copies, while the shelf is
 * a document of the user's that is changed in place. Addresses keep their "{base}" marker until
 * send() completes them, so data answered by another way still contains it. Missing files or ids
 * give empty arrays, nullopt or -1, which leaves the choice of an error to the caller.
 */
#include "demo_content.h"

#include <QSet>

#include <algorithm>
#include <QTimeZone>

namespace demo {

namespace {

const QString kBase = QStringLiteral("{base}");

} // namespace

QString base(const fixture::Call &call)
{
    const std::string host = call.request.get_header_value("Host");
    // The Host header carries the port the client used, so completed addresses lead back to this
    // server. Without the header the address has no port.
    return QStringLiteral("http://") +
           (host.empty() ? QStringLiteral("127.0.0.1") : QString::fromStdString(host));
}

QJsonValue withBase(const QJsonValue &value, const QString &base)
{
    if (value.isString()) {
        const QString text = value.toString();
        return text.startsWith(kBase) ? QJsonValue(base + text.mid(kBase.size())) : value;
    }
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue &v : value.toArray())
            out.append(withBase(v, base));
        return out;
    }
    if (value.isObject()) {
        QJsonObject out;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            out.insert(it.key(), withBase(it.value(), base));
        return out;
    }
    return value;
}

void send(fixture::Call &call, const QJsonValue &data)
{
    call.sendData(withBase(data, base(call)));
}

qint64 integer(const QJsonValue &value, qint64 fallback)
{
    // 3.9 gives 3, while a number written as text, such as "3", gives the fallback.
    return value.isDouble() ? qint64(value.toDouble()) : fallback;
}

QString isoNow()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

QString isoDate(const QDateTime &time)
{
    // Uses the time's own zone without converting, so one moment can give different days in UTC
    // and local time.
    return time.toString(QStringLiteral("yyyy-MM-dd"));
}

QJsonArray catalogue(fixture::State &state)
{
    return state.dataFile(QStringLiteral("content/items.json")).toArray();
}

QJsonArray lessons(fixture::State &state)
{
    return state.dataFile(QStringLiteral("content/lessons.json")).toArray();
}

QJsonArray seriesEntries(fixture::State &state)
{
    QJsonArray all = catalogue(state);
    for (const QJsonValue &lesson : lessons(state))
        all.append(lesson);
    return all;
}

std::optional<QJsonObject> catalogueItem(fixture::State &state, qint64 id)
{
    // The catalogue is searched first, so a book wins over a lesson with the same id.
    for (const QJsonArray &items : {catalogue(state), lessons(state)}) {
        const qsizetype at = indexById(items, id);
        if (at >= 0)
            return items.at(at).toObject();
    }
    return std::nullopt;
}

std::optional<QJsonObject> contentItem(fixture::State &state, qint64 id)
{
    // An item file of its own comes first. Otherwise the id may be a lesson's: lesson 501 with
    // narration_of 12 takes the content of items/12.json and lays its own fields over it.
    const QJsonValue item = state.dataFile(QStringLiteral("content/items/%1.json").arg(id));
    if (item.isObject())
        return item.toObject();
    const QJsonArray all = lessons(state);
    const qsizetype at = indexById(all, id);
    if (at < 0)
        return std::nullopt;
    const QJsonObject lesson = all.at(at).toObject();
    const QJsonValue narrated = state.dataFile(
        QStringLiteral("content/items/%1.json").arg(integer(lesson.value(QLatin1String("narration_of")))));
    if (!narrated.isObject())
        return std::nullopt;
    QJsonObject content = narrated.toObject();
    // A key the lesson lacks is removed from the content, because inserting an undefined value
    // erases the key; the book's own value does not show through.
    for (const char *key : {"id", "title", "subtitle", "cover"})
        content.insert(QLatin1String(key), lesson.value(QLatin1String(key)));
    return content;
}

std::optional<QJsonObject> seriesRecord(fixture::State &state, qint64 id)
{
    const QJsonArray all = state.dataFile(QStringLiteral("content/series.json")).toArray();
    const qsizetype at = indexById(all, id);
    if (at < 0)
        return std::nullopt;
    return all.at(at).toObject();
}

QJsonArray itemWords(fixture::State &state, qint64 id)
{
    QJsonArray out;
    QSet<QString> seen;
    // Used for the item and then for each chapter, with one shared set, so the first entry found
    // for a word is kept and later ones are passed over.
    const auto add = [&](const QJsonObject &item) {
        const QJsonObject dictionary = item.value(QLatin1String("dictionary")).toObject();
        for (auto it = dictionary.begin(); it != dictionary.end(); ++it) {
            if (!seen.contains(it.key())) {
                seen.insert(it.key());
                out.append(it.value());
            }
        }
    };
    const auto item = contentItem(state, id);
    if (!item)
        return out;
    add(*item);
    // An ebook's words live in its chapters.
    for (const QJsonValue &chapter : item->value(QLatin1String("chapters")).toArray())
        if (const auto chapterItem =
                contentItem(state, integer(chapter.toObject().value(QLatin1String("id")))))
            add(*chapterItem);
    return out;
}

QJsonArray sorted(const QJsonArray &array,
                  const std::function<bool(const QJsonObject &, const QJsonObject &)> &before)
{
    QList<QJsonObject> objects;
    // An element that is not an object becomes an empty one here, so the length is kept but not
    // the value.
    for (const QJsonValue &value : array)
        objects.append(value.toObject());
    std::stable_sort(objects.begin(), objects.end(), before);
    QJsonArray out;
    for (const QJsonObject &object : objects)
        out.append(object);
    return out;
}

QJsonArray pinnedFirst(const QJsonArray &array)
{
    // Two entries that are both pinned, or both not, compare false either way, which lets the
    // stable sort keep their order.
    return sorted(array, [](const QJsonObject &a, const QJsonObject &b) {
        return a.value(QLatin1String("is_pinned")).toBool() && !b.value(QLatin1String("is_pinned")).toBool();
    });
}

qsizetype indexById(const QJsonArray &array, qint64 id, QLatin1StringView key)
{
    // The fallback of -1 keeps an entry without the key from matching id 0. The first match wins.
    for (qsizetype i = 0; i < array.size(); ++i)
        if (integer(array.at(i).toObject().value(key), -1) == id)
            return i;
    return -1;
}

QJsonValue &shelf(fixture::State &state, qint64 userId)
{
    QJsonValue &document = state.userDocument(userId, QStringLiteral("study/shelf.json"));
    // A user without stored data starts with a value that is not an array; replacing it here lets
    // callers rely on toArray().
    if (!document.isArray())
        document = QJsonArray();
    return document;
}

QJsonObject addToShelf(fixture::State &state, qint64 userId, const QJsonObject &entry)
{
    QJsonValue &document = shelf(state, userId);
    QJsonArray entries = document.toArray();
    const bool series = entry.value(QLatin1String("ref_type")).toString() == QLatin1String("series");
    // Items and series are compared in separate fields, so item 5 and series 5 can both be on the
    // shelf.
    const QLatin1StringView key =
        series ? QLatin1StringView("content_series_id") : QLatin1StringView("content_item_id");
    const qsizetype at = indexById(entries, integer(entry.value(key)), key);
    // A repeated add returns the stored entry with its id, pin and date unchanged.
    if (at >= 0)
        return entries.at(at).toObject();
    QJsonObject added = entry;
    added.insert(QStringLiteral("id"), state.nextId(QStringLiteral("shelf")));
    added.insert(QStringLiteral("is_pinned"), false);
    added.insert(QStringLiteral("added_at"), isoNow());
    entries.prepend(added);
    // The entries were a copy, so the new one reaches the state only through this assignment.
    document = entries;
    return added;
}

} // namespace demo
