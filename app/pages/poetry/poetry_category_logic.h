#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// The category browser's rules without widgets.
namespace poetry_category {

// The node of `slug` in the tree, two levels deep in tree order: a top-level node before its
// own children, all of one node's children before the next top-level node. Deeper nodes are
// never found.
std::optional<QJsonObject> find(const QJsonArray &tree, const QString &slug);

// A node's sub-categories; missing or null: none.
QJsonArray children(const QJsonObject &node);

// The overview: a top-level node's link ("12 首 ›") and a child's chip ("唐诗 · 8").
QString countLink(const QJsonObject &node);
QString chipLabel(const QJsonObject &child);

// The list of one category: its name, or "分类" when the tree does not hold it, and the
// caption of its subtitle and count ("小学阶段必背古诗 · 共 9 首").
QString listTitle(const std::optional<QJsonObject> &node);
QString listCaption(const std::optional<QJsonObject> &node, qint64 total);

} // namespace poetry_category
