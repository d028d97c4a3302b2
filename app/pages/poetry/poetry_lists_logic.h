#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// Reading the pages of the poetry section's lists (authors, tags, a category's, a tag's or an
// author's poems).
namespace poetry_lists {

struct Page
{
    QJsonArray items;
    qint64 total = 0; // truncated; 0 when missing
};

// Whether a page without a list of `items` is a failure or an empty page.
enum class Items { Required, Optional };

// The page in an answer. With Items::Required a missing `items`, or one that is not a list,
// throws FormatError; with Items::Optional a missing or null one is an empty page (one of
// another type still throws).
Page readPage(const QJsonObject &answer, Items rule);

// The parts that are not empty, joined with " · ".
QString joined(const QStringList &parts);

} // namespace poetry_lists
