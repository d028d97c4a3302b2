#include "widgets/text_beginning.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace {

// Characters past those that fill the lines: kerning, a ligature or a wrap that ends a line
// early never leaves the last line short of text.
constexpr int kSpare = 8;

// As wide as a screen: emoji sequences are kept as far as they could fill one such line.
constexpr qreal kScreenLine = 1920;

// Fonts seen; a handful in practice, never many.
constexpr qsizetype kMaxFonts = 64;

// Less than any grapheme of its kind advances in a font: a text is shaped only as far as these
// fill the lines.
struct LeastAdvances
{
    qreal narrow = 1; // half the narrowest printable ASCII character
    qreal wide = 1;   // half an em: Chinese, Japanese and Korean characters and emoji are an em wide
};

LeastAdvances leastAdvances(const QFont &font)
{
    static QHash<QString, LeastAdvances> known;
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
    LeastAdvances least;
    least.narrow = std::max<qreal>(1.0, narrowest / 2);
    least.wide = std::max(least.narrow, QFontInfo(font).pixelSize() / 2.0);
    if (known.size() >= kMaxFonts)
        known.clear();
    known.insert(key, least);
    return least;
}

// Characters every font draws an em wide: the East Asian wide blocks and the emoji (a flag is a
// pair of regional indicators).
bool isWide(char32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F1E6 && c <= 0x1F1FF) ||
           (c >= 0x1F300 && c <= 0x1F64F) || (c >= 0x1F680 && c <= 0x1F6FF) ||
           (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x1FA70 && c <= 0x1FAFF) || (c >= 0x20000 && c <= 0x3FFFD);
}

// What laying out a grapheme costs, in letters: a letter 1, a character of two code units (an
// emoji) 50, a sequence (a flag, a family, a letter with marks) 1000.
qsizetype graphemeCost(qsizetype length)
{
    return length <= 1 ? 1 : length == 2 ? 50 : 1000;
}

// Whether every grapheme of `text` is one code unit, and so costs one letter: no surrogates, no
// marks, no joiners or variation selectors.
bool onlyLetters(QStringView text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (c.isSurrogate() || c.isMark() || u == 0x200D || (u >= 0xFE00 && u <= 0xFE0F))
            return false;
    }
    return true;
}

} // namespace

qsizetype textBeginningLength(const QString &text, const QFont &font, qreal width, int lines)
{
    const LeastAdvances least = leastAdvances(font);
    const qreal room =
        std::clamp<qreal>(width, 0, kWidestLine) * std::clamp(lines, 1, 64) + kSpare * least.narrow;
    // Were every grapheme a narrow character, this many would fill the lines.
    const qsizetype limit = std::min<qsizetype>(qsizetype(std::ceil(room / least.narrow)), kLongestBeginning);
    // The boundary rules look a few characters around each break; the rest is never read.
    const QStringView head = QStringView(text).left(limit + 32);
    // A text of letters that fits costs no more than its length; one of emoji sequences is also
    // cut where laying it out would cost much more than the letters that fill the room.
    if (text.size() <= limit && onlyLetters(head))
        return text.size();
    const bool whole = head.size() == text.size();
    // Sequences are kept as far as they fill the room, an em each, up to a screen-wide line.
    const qsizetype affordable = std::max<qsizetype>(
        kLongestBeginning,
        graphemeCost(3) * qsizetype(std::ceil(std::min(room, kScreenLine) / (2 * least.wide))));
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, head);
    qsizetype at = 0;
    qreal filled = 0;
    qsizetype cost = 0;
    while (at < limit && filled < room) {
        const qsizetype next = graphemes.toNextBoundary();
        if (next <= at)
            break;
        if (next == head.size() && !whole) // the look-ahead ran out inside one long cluster
            break;
        cost += graphemeCost(next - at);
        if (cost > affordable)
            break;
        const QChar first = head.at(at);
        const char32_t code = first.isHighSurrogate() && at + 1 < head.size()
                                  ? QChar::surrogateToUcs4(first, head.at(at + 1))
                                  : char32_t(first.unicode());
        filled += isWide(code) ? least.wide : least.narrow;
        at = next;
    }
    if (at >= text.size())
        return text.size();
    if (at == 0) {
        // One cluster longer than all the room: cut inside it, between whole characters.
        at = std::min(limit, text.size() - 1);
        if (text.at(at).isLowSurrogate() && text.at(at - 1).isHighSurrogate())
            --at;
    }
    return at;
}

QString textBeginning(const QString &text, const QFont &font, qreal width, int lines)
{
    const qsizetype kept = textBeginningLength(text, font, width, lines);
    if (kept >= text.size())
        return text;
    return text.left(kept) + QStringLiteral("…");
}

qsizetype affordableLength(QStringView beginning, qsizetype letters, qsizetype *cost)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, beginning);
    qsizetype at = 0;
    qsizetype spent = 0;
    while (at < beginning.size()) {
        const qsizetype next = graphemes.toNextBoundary();
        if (next <= at)
            break;
        const qsizetype more = graphemeCost(next - at);
        if (spent + more > letters)
            break;
        spent += more;
        at = next;
    }
    if (cost)
        *cost = spent;
    return at;
}

QString affordableBeginning(const QString &beginning, qsizetype letters, qsizetype *cost)
{
    const qsizetype at = affordableLength(beginning, letters, cost);
    if (at >= beginning.size())
        return beginning;
    QString cut = beginning.left(at);
    if (cut.endsWith(QChar(0x2026)))
        cut.chop(1);
    return cut + QStringLiteral("…");
}

QString shownBeginning(const QString &text, const QFont &font, int lines, qsizetype letters, qsizetype *cost)
{
    return affordableBeginning(textBeginning(text, font, kWidestLine, lines), letters, cost);
}

QString elideRight(const QString &text, const QFont &font, qreal width)
{
    return QFontMetricsF(font).elidedText(textBeginning(text, font, width), Qt::ElideRight, width);
}
