#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringView>

#include <functional>

// The rules a poem's text is laid out by. Pure functions over the server's records: they keep
// nothing, change none of their arguments and never throw.

namespace poem_layout {
inline const QString shi = QStringLiteral("shi");     // verse: every phrase on a row of its own
inline const QString ci = QStringLiteral("ci");       // lyric: a whole line on one wrapping row
inline const QString prose = QStringLiteral("prose"); // one indented paragraph per line
} // namespace poem_layout

// The marks that end a phrase, and the closing quotes and brackets that must not open a line.
inline constexpr QStringView phraseMarks = u"，。？！；、";
inline constexpr QStringView closingMarks = u"”’」』）》】〕〉〗〙〛";

// Whether `text` counts as a mark of `set`: it occurs in the set's text (so the empty text is a
// mark of every set).
inline bool isMarkOf(QStringView text, QStringView set)
{
    return set.contains(text);
}

// "shi", "ci" or "prose": an explicit text_layout wins, then the ci genre, then a prose tag,
// then a prose title; verse otherwise.
QString poemTextLayout(const QJsonObject &poem);

// Splits a line of items into phrases after every phrase mark; the mark stays with the phrase
// it closes, and a last phrase without a mark is kept.
template<class T, class TextOf> QList<QList<T>> splitByPhraseMarks(const QList<T> &items, TextOf textOf)
{
    QList<QList<T>> phrases;
    QList<T> current;
    for (const T &item : items) {
        current.append(item);
        if (isMarkOf(textOf(item), phraseMarks)) {
            phrases.append(current);
            current.clear();
        }
    }
    if (!current.isEmpty())
        phrases.append(current);
    return phrases;
}

// The same over the server's cells ({h, p}): the phrases of one line.
QList<QJsonArray> splitPoemLineByPunctuation(const QJsonArray &cells);

// New lines in which closing marks that open a line are moved to the end of the line before;
// empty lines are dropped. Marks at the very start of the first line stay. The items are shared.
template<class T, class TextOf>
QList<QList<T>> joinLeadingClosingMarks(const QList<QList<T>> &lines, TextOf textOf)
{
    QList<QList<T>> result;
    for (const QList<T> &line : lines) {
        QList<T> copy = line;
        while (!result.isEmpty() && !copy.isEmpty() && isMarkOf(textOf(copy.constFirst()), closingMarks))
            result.last().append(copy.takeFirst());
        if (!copy.isEmpty())
            result.append(copy);
    }
    return result;
}

// A passage of translation, notes or appreciation with every paragraph indented by two
// ideographic spaces; blank paragraphs stay as empty lines.
QString indentPoetryPassage(const QString &text);

// Whitespace as the passage and narrow-cell rules see it: every Unicode White_Space character
// and the byte order mark.
bool isPoetryWhitespace(char32_t c);
