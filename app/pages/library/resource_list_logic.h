#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

// The resource list: the catalogue books that carry a cloud-drive share link, searched locally.
namespace resources {

// The share link as stored (untrimmed): what is copied and handed on.
QString link(const QJsonObject &item);
// The item has a link that is not blank.
bool hasLink(const QJsonObject &item);
// `cover.url` when `cover` holds a non-null one, else `cover_url`, else empty; used as given.
QString coverAddress(const QJsonObject &item);
// The lower-cased title, original title, subtitle, formats and meta, joined by spaces.
QString searchText(const QJsonObject &item);
// The positions in `items` of those listed for `query` (trimmed and lower-cased; blank lists
// every item with a link).
QList<int> listed(const QList<QJsonObject> &items, const QString &query);
// "共 5 项资源"
QString countLine(qsizetype count);
// The meta line shows when it says more than the subtitle once "共", "全" and white space are
// taken out of both.
bool showsMeta(const QJsonObject &item);
// A detail box's value: the text form, "—" when absent or empty.
QString detailValue(const QJsonValue &value);
// A field in its text form (absent: empty).
QString field(const QJsonObject &item, QLatin1StringView key);

} // namespace resources
