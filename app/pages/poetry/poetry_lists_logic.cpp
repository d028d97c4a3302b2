/*
 * Unpacks a list answer into its items and total, with the caller deciding whether a missing list
 * is an error, and joins caption parts.
 */
#include "pages/poetry/poetry_lists_logic.h"

#include "base/errors.h"
#include "services/json.h"

namespace poetry_lists {

Page readPage(const QJsonObject &answer, Items rule)
{
    const QJsonValue items = answer.value(QLatin1String("items"));
    Page page;
    if (items.isArray())
        page.items = items.toArray();
    else if (rule == Items::Required || !(items.isUndefined() || items.isNull()))
        throw FormatError(QStringLiteral("列表接口返回格式不正确"));
    // The total is taken as sent and is not checked against the number of items.
    page.total = json::integer(answer, QLatin1String("total"));
    return page;
}

QString joined(const QStringList &parts)
{
    QStringList kept;
    for (const QString &part : parts)
        if (!part.isEmpty())
            kept << part;
    return kept.join(QStringLiteral(" · "));
}

} // namespace poetry_lists
