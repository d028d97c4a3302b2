/*
 * Looks up nodes in the category tree's JSON and builds the texts shown for them. The title and
 * caption take the optional result of find, so a slug that the tree lacks still gets both.
 */
#include "pages/poetry/poetry_category_logic.h"

#include "pages/poetry/poetry_lists_logic.h"
#include "pages/poetry/poetry_text_logic.h"

namespace poetry_category {

namespace {

QString slugOf(const QJsonObject &node)
{
    return poetry_text::of(node, QLatin1StringView("slug"));
}

} // namespace

// The result is a copy of the node, so it stays valid when the caller later replaces its tree.
std::optional<QJsonObject> find(const QJsonArray &tree, const QString &slug)
{
    for (const QJsonValue &value : tree) {
        const QJsonObject node = value.toObject();
        if (slugOf(node) == slug)
            return node;
        for (const QJsonValue &child : children(node))
            if (slugOf(child.toObject()) == slug)
                return child.toObject();
    }
    return std::nullopt;
}

QJsonArray children(const QJsonObject &node)
{
    // toArray turns a value that is not an array into an empty one, so callers can loop over the
    // result without a check.
    return node.value(QLatin1String("children")).toArray();
}

QString countLink(const QJsonObject &node)
{
    return poetry_text::of(node, QLatin1StringView("poem_count")) + QStringLiteral(" 首 ›");
}

QString chipLabel(const QJsonObject &child)
{
    return poetry_text::of(child, QLatin1StringView("name")) + QStringLiteral(" · ") +
           poetry_text::of(child, QLatin1StringView("poem_count"));
}

QString listTitle(const std::optional<QJsonObject> &node)
{
    return node ? poetry_text::of(*node, QLatin1StringView("name")) : QStringLiteral("分类");
}

QString listCaption(const std::optional<QJsonObject> &node, qint64 total)
{
    const QString subtitle = node ? poetry_text::of(*node, QLatin1StringView("subtitle")) : QString();
    return poetry_lists::joined({subtitle, QStringLiteral("共 %1 首").arg(total)});
}

} // namespace poetry_category
