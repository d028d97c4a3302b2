/*
 * Cuts plain text down to a limited number of wrapped lines and shows the result in a label that
 * follows its own width. New text and each resize pass through clamp(), which hands QLabel the
 * shortened text while m_full keeps the whole. Height queries wrap through the same small cache,
 * filled from const methods and valid for one text and one font.
 */
#include "widgets/line_clamp_label.h"

#include "widgets/text_beginning.h"

#include <QFontMetrics>
#include <QTextLayout>

#include <algorithm>

namespace {

// The widest a clamped label asks to be: a wide dialog's line.
constexpr int kHintWidth = 640;

// Widths whose lines are kept: a layout asks for a width or two again and again.
constexpr qsizetype kWidthsKept = 8;

} // namespace

QString clampLines(const QString &text, const QFont &font, int width, int maxLines)
{
    // With maxLines at 0 the last-line test in the loop would never match, and nothing would be
    // cut.
    if (maxLines < 1 || width <= 0)
        return {};
    QString flat = textBeginning(text, font, width, maxLines);
    // Each break becomes one space, so wrapping to the width alone decides where lines end.
    flat.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QFontMetrics metrics(font);
    QTextLayout layout(flat, font);
    QTextOption option;
    // A word wider than the line is split inside instead of running past the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // The last allowed line takes all the remaining text, not just what fits, so elidedText
        // adds the ellipsis only when something is left over. With maxLines 3 this happens once
        // two lines are stored.
        if (lines.size() == maxLines - 1) {
            lines << metrics.elidedText(flat.mid(line.textStart()).trimmed(), Qt::ElideRight, width);
            break;
        }
        QString part = flat.mid(line.textStart(), line.textLength());
        while (!part.isEmpty() && part.back().isSpace())
            part.chop(1);
        lines << part;
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

LineClampLabel::LineClampLabel(const QString &text, int maxLines, const theme::TextStyle &style,
                               QWidget *parent)
    : QLabel(parent), m_maxLines(std::max(1, maxLines))
{
    setTextFormat(Qt::PlainText);
    // The text already carries its line breaks; wrapping it again could add lines beyond the
    // limit.
    setWordWrap(false);
    style.applyTo(this);
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFullText(text);
}

void LineClampLabel::setFullText(const QString &text)
{
    m_full = text;
    // The cache is keyed by width alone, so lines of the old text must go before clamp() looks
    // there.
    m_clamped.clear();
    clamp();
    updateGeometry();
}

int LineClampLabel::heightForWidth(int width) const
{
    const QString shown = clampedTo(width);
    // Two breaks mean three lines; empty text still takes the height of one.
    const int lines = shown.isEmpty() ? 1 : int(shown.count(QLatin1Char('\n'))) + 1;
    const QMargins margins = contentsMargins();
    return lines * fontMetrics().lineSpacing() + margins.top() + margins.bottom();
}

QSize LineClampLabel::sizeHint() const
{
    // Layouts ignore the width asked for; it is what a window fitting its contents takes. Measured
    // to the widest line anything shows, a long text of emoji was shaped for seconds here.
    const int width = std::clamp(fontMetrics().horizontalAdvance(textBeginning(m_full, font(), kHintWidth)),
                                 40, kHintWidth);
    return {width, heightForWidth(width)};
}

QSize LineClampLabel::minimumSizeHint() const
{
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) + 4, fontMetrics().lineSpacing()};
}

void LineClampLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    clamp();
}

void LineClampLabel::clamp()
{
    const QMargins margins = contentsMargins();
    setText(clampedTo(std::max(0, width() - margins.left() - margins.right())));
}

QString LineClampLabel::clampedTo(int width) const
{
    const QString fontKey = font().key();
    // Checked at each lookup, so a font change needs no handler to discard old lines.
    if (fontKey != m_clampedFont) {
        m_clamped.clear();
        m_clampedFont = fontKey;
    }
    if (const auto found = m_clamped.constFind(width); found != m_clamped.cend())
        return *found;
    // A ninth width empties the whole cache rather than pushing out the oldest entry.
    if (m_clamped.size() >= kWidthsKept)
        m_clamped.clear();
    return *m_clamped.insert(width, clampLines(m_full, font(), width, m_maxLines));
}
