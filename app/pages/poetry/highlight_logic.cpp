#include "pages/poetry/highlight_logic.h"

QList<HighlightSegment> splitByKeyword(const QString &text, const QString &keyword)
{
    const QString needle = keyword.trimmed();
    if (needle.isEmpty() || text.isEmpty())
        return {{text, false}};

    // Positions found in the lower-cased text are only valid in the original when lower-casing
    // kept every length; otherwise search the text as it is.
    const QString lowerText = text.toLower();
    const QString lowerNeedle = needle.toLower();
    const bool folded = lowerText.size() == text.size() && lowerNeedle.size() == needle.size();
    const QString &haystack = folded ? lowerText : text;
    const QString &wanted = folded ? lowerNeedle : needle;

    QList<HighlightSegment> segments;
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype at = haystack.indexOf(wanted, from, Qt::CaseSensitive);
        if (at < 0)
            break;
        if (at > from)
            segments.append({text.mid(from, at - from), false});
        segments.append({text.mid(at, wanted.size()), true});
        from = at + wanted.size();
    }
    if (from < text.size())
        segments.append({text.mid(from), false});
    return segments;
}
