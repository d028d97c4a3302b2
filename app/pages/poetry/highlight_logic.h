#pragma once

#include <QList>
#include <QString>

// One piece of a text split by a search keyword: the text and whether it is a match.
struct HighlightSegment
{
    QString text;
    bool match = false;

    bool operator==(const HighlightSegment &other) const = default;
};

// Splits `text` at the matches of the trimmed `keyword`, in order, matches never overlapping.
// The search ignores letter case unless lower-casing would change either length (then it is
// exact); a matched piece keeps the text's own letters. A blank keyword or an empty text gives
// the whole text as one non-match.
QList<HighlightSegment> splitByKeyword(const QString &text, const QString &keyword);
