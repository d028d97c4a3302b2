#pragma once

#include <QFont>
#include <QString>

// Shaping a text costs its whole length, even only to cut it with an ellipsis or to count its
// lines, and a server may send a title of 100,000 characters. A label that elides or clamps a
// text it did not write lays out only the beginning this gives.

// A line width to use when a label's own width is not known yet (a word-wrapped label before
// its first layout, a size hint): wider than any screen the app draws on.
inline constexpr int kWidestLine = 4096;

// The most characters a text is ever cut to, whatever the width and the line count.
inline constexpr qsizetype kLongestBeginning = 16384;

// The beginning of `text` that at most `lines` lines of `width` pixels in `font` can show, with
// "…" after it when it was cut. It keeps whole graphemes (never half a surrogate pair or an
// accent without its letter) until they would fill the lines even if each were far narrower
// than the font draws it: half the font's narrowest advance for most, half an em for Chinese,
// Japanese, Korean and emoji; never more than kLongestBeginning characters. Emoji sequences
// (flags, families), which cost a thousand letters each to lay out, are kept only as far as they
// would fill the lines at an em each, and never beyond a screen-wide line of them. A text of
// letters shorter than that comes back as it is.
QString textBeginning(const QString &text, const QFont &font, qreal width, int lines = 1);

// How many characters of `text` textBeginning keeps (all of them when it keeps the text).
qsizetype textBeginningLength(const QString &text, const QFont &font, qreal width, int lines = 1);

// What shaping costs, counted in letters: an emoji is drawn from a fallback font at about fifty
// letters' cost, and a sequence of several (a flag, a family, a skin tone) is looked for in the
// fonts again at every layout and paint, at about a thousand. A few of them in a text cost this.
inline constexpr qsizetype kFewEmoji = 4000;

// How many characters of `beginning` (a bounded beginning of a text) cost at most `letters` to
// shape, whole graphemes; what they cost is `*cost`.
qsizetype affordableLength(QStringView beginning, qsizetype letters, qsizetype *cost = nullptr);

// `beginning` (a bounded beginning of a text) cut with "…" where shaping it would cost more
// than `letters`; what is kept costs `*cost`.
QString affordableBeginning(const QString &beginning, qsizetype letters, qsizetype *cost = nullptr);

// What a label of the server's text lays out: the beginning that `lines` lines as wide as any
// screen can show, cut further where shaping it would cost more than `letters`; what is kept
// costs `*cost`.
QString shownBeginning(const QString &text, const QFont &font, int lines = 1, qsizetype letters = kFewEmoji,
                       qsizetype *cost = nullptr);

// `text` on one line of `width` pixels in `font`, cut with "…" at the end when it is wider;
// only its beginning is shaped.
QString elideRight(const QString &text, const QFont &font, qreal width);
