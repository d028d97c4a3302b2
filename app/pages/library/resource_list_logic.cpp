/*
 * Selects and describes catalogue items straight from their JSON objects, holding no state between
 * calls. Fields are read through jsonText, and listed joins the link test to the text search to
 * give positions in the caller's list.
 */
#include "pages/library/resource_list_logic.h"

#include "services/format.h"

#include <QRegularExpression>
#include <QStringList>

namespace resources {

QString field(const QJsonObject &item, QLatin1StringView key)
{
    return jsonText(item.value(key));
}

QString link(const QJsonObject &item)
{
    return field(item, QLatin1StringView("resource_url"));
}

bool hasLink(const QJsonObject &item)
{
    return !link(item).trimmed().isEmpty();
}

QString coverAddress(const QJsonObject &item)
{
    const QJsonValue cover = item.value(QLatin1String("cover"));
    if (cover.isObject()) {
        const QJsonValue url = cover.toObject().value(QLatin1String("url"));
        // An empty string here is still returned; only a null or missing url falls through to
        // cover_url.
        if (!url.isUndefined() && !url.isNull())
            return jsonText(url);
    }
    return field(item, QLatin1StringView("cover_url"));
}

// Because the fields are joined by a space, a query can match across two of them: title "Abc" with
// original title "Def" is found by "c d".
QString searchText(const QJsonObject &item)
{
    return QStringList{field(item, QLatin1StringView("title")),
                       field(item, QLatin1StringView("original_title")),
                       field(item, QLatin1StringView("subtitle")),
                       field(item, QLatin1StringView("file_formats")), field(item, QLatin1StringView("meta"))}
        .join(QLatin1Char(' '))
        .toLower();
}

QList<int> listed(const QList<QJsonObject> &items, const QString &query)
{
    // trimmed() takes every Unicode space off, the full-width U+3000 too.
    const QString needle = query.trimmed().toLower();
    QList<int> out;
    for (int i = 0; i < items.size(); ++i) {
        const QJsonObject &item = items.at(i);
        // The link test comes first, so no search text is built for items that cannot be listed.
        // Positions come out ascending and hold only while `items` is unchanged.
        if (hasLink(item) && (needle.isEmpty() || searchText(item).contains(needle)))
            out << i;
    }
    return out;
}

QString countLine(qsizetype count)
{
    return QStringLiteral("共 %1 项资源").arg(count);
}

bool showsMeta(const QJsonObject &item)
{
    static const QRegularExpression noise(QStringLiteral("[共全\\s]"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    const QString meta = field(item, QLatin1StringView("meta"));
    if (meta.isEmpty())
        return false;
    // Copies, since remove() edits in place. Meta "共 12 集" and subtitle "全12集" both become "12集",
    // so the meta line stays hidden.
    QString a = meta;
    QString b = field(item, QLatin1StringView("subtitle"));
    return a.remove(noise) != b.remove(noise);
}

QString detailValue(const QJsonValue &value)
{
    const QString text = jsonText(value);
    return text.isEmpty() ? QStringLiteral("—") : text;
}

} // namespace resources
