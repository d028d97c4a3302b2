#include "widgets/text_beginning.h"

#include <QFontMetricsF>
#include <QHash>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace {

// Characters past the count that fills the lines: kerning, a ligature or a wrap that ends a
// line early never leaves the last line short of text.
constexpr qsizetype kSpare = 8;

// Fonts seen; a handful in practice, never many.
constexpr qsizetype kMaxFonts = 64;

// The narrowest advance of a printable ASCII character in `font`, halved: a text of characters
// narrower still (hair spaces, combining marks) shows a shorter beginning, never a longer
// layout.
qreal narrowestAdvance(const QFont &font)
{
    static QHash<QString, qreal> known;
    const QString key = font.key();
    if (const auto found = known.constFind(key); found != known.cend())
        return *found;
    const QFontMetricsF metrics(font);
    qreal narrowest = metrics.averageCharWidth();
    for (char16_t c = u' '; c <= u'~'; ++c) {
        const qreal advance = metrics.horizontalAdvance(QChar(c));
        if (advance > 0)
            narrowest = std::min(narrowest, advance);
    }
    narrowest = std::max<qreal>(1.0, narrowest / 2);
    if (known.size() >= kMaxFonts)
        known.clear();
    known.insert(key, narrowest);
    return narrowest;
}

} // namespace

qsizetype textBeginningBudget(const QFont &font, qreal width, int lines)
{
    const qreal perLine = std::ceil(std::clamp<qreal>(width, 0, kWidestLine) / narrowestAdvance(font));
    const qsizetype budget = qsizetype(perLine) * std::clamp(lines, 1, 64) + kSpare;
    return std::min(budget, kLongestBeginning);
}

QString textBeginning(const QString &text, const QFont &font, qreal width, int lines)
{
    const qsizetype budget = textBeginningBudget(font, width, lines);
    if (text.size() <= budget)
        return text;
    // The boundary rules look a few characters around the cut; the rest of the text is never read.
    const QStringView head = QStringView(text).left(budget + 32);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, head);
    graphemes.setPosition(budget);
    qsizetype cut = graphemes.isAtBoundary() ? budget : graphemes.toPreviousBoundary();
    if (cut <= 0) {
        // One cluster longer than the whole budget: cut inside it, but between whole characters.
        cut = budget;
        if (text.at(cut).isLowSurrogate() && text.at(cut - 1).isHighSurrogate())
            --cut;
    }
    return text.left(cut) + QStringLiteral("…");
}

QString elideRight(const QString &text, const QFont &font, qreal width)
{
    return QFontMetricsF(font).elidedText(textBeginning(text, font, width), Qt::ElideRight, width);
}
