/*
 * Turns the pieces of a text split by a keyword into styled runs of one line; a blank keyword
 * leaves a single run in the base style.
 */
#include "pages/poetry/highlight.h"

OneLineText *highlightedText(const QString &text, const QString &keyword, const theme::TextStyle &base,
                             QWidget *parent)
{
    theme::TextStyle emphasised = base.withColor(poetry_colors::link).withWeight(QFont::Bold);
    QList<OneLineText::Run> runs;
    for (const HighlightSegment &segment : splitByKeyword(text, keyword))
        runs.append({segment.text, segment.match ? emphasised : base});
    return new OneLineText(std::move(runs), parent);
}
