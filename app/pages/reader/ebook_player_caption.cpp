/*
 * Lays one plain-text sentence out on a limited number of lines and paints them by hand. The
 * setters store text, look and state and ask for a repaint, and for new geometry where the height
 * may change. linesFor() works out the lines for a width; painting and the expanded height both go
 * through it, so they agree at the same width. A left press and a release inside the widget
 * together make a tap, provided tapping was switched on.
 */
#include "pages/reader/ebook_player_caption.h"

#include "widgets/text_beginning.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace {

// One line of text is never shorter than this, so the bar keeps its height across fonts.
constexpr int kMinLineBox = 22;
// Expanded, a sentence of any length shows this many lines at most, the last one cut.
constexpr int kMostExpandedLines = 12;

} // namespace

EbookPlayerCaption::EbookPlayerCaption(QWidget *parent) : QWidget(parent)
{
    // With the width ignored, the layout takes no notice of the hinted width, so a long sentence
    // cannot push the bar wider.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_font = font();
}

void EbookPlayerCaption::setFullText(const QString &text)
{
    if (text == m_full)
        return;
    m_full = text;
    setAccessibleName(text);
    // Collapsed, the height does not depend on the text, so a repaint is enough. Expanded, another
    // text may need another number of lines.
    if (m_expanded)
        updateGeometry();
    update();
}

void EbookPlayerCaption::setLook(const QFont &font, int lineHeight, int lines)
{
    m_font = font;
    m_lineHeight = lineHeight;
    // linesFor() keeps `most - 1` whole lines before the cut one, which needs a count of at least
    // 1.
    m_lines = std::max(1, lines);
    updateGeometry();
    update();
}

void EbookPlayerCaption::setExpanded(bool expanded)
{
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    updateGeometry();
    update();
}

void EbookPlayerCaption::setTappable(bool tappable)
{
    m_tappable = tappable;
    setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

int EbookPlayerCaption::pitch() const
{
    return m_lineHeight > 0 ? m_lineHeight : QFontMetrics(m_font).lineSpacing();
}

int EbookPlayerCaption::collapsedHeight() const
{
    // For example, one line at a pitch of 18 gives 22, the least box, while two lines at 20 give
    // 40.
    return std::max(kMinLineBox, m_lines * pitch());
}

QStringList EbookPlayerCaption::wrappedLines(const QString &text, int width) const
{
    QStringList out;
    if (text.isEmpty() || width <= 0)
        return out;
    QTextLayout layout(text, m_font);
    QTextOption option;
    // A word wider than the whole line is broken inside, so it cannot run past the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // The pieces follow one another in the text without gaps, so their sizes add up to an
        // offset in it; linesFor() relies on this.
        out.append(text.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    return out;
}

QStringList EbookPlayerCaption::linesFor(int width) const
{
    // Only the beginning the lines can show is laid out: the server's sentence may be of any
    // length.
    const int most = m_expanded ? kMostExpandedLines : m_lines;
    const QString text = textBeginning(m_full, m_font, std::max(width, 0), most);
    QStringList lines = wrappedLines(text, width);
    if (lines.size() <= most)
        return lines;
    // The last line shown carries the rest of the text, cut to fit.
    const qsizetype start = [&] {
        // With three lines allowed and first lines of 10 and 12 characters, the cut line starts at
        // offset 22.
        qsizetype at = 0;
        for (int i = 0; i < most - 1; ++i)
            at += lines.at(i).size();
        return at;
    }();
    lines = lines.mid(0, most - 1);
    // Line breaks and runs of spaces in the rest become single spaces first, so it can be elided
    // as one line.
    lines.append(QFontMetrics(m_font).elidedText(text.mid(start).simplified(), Qt::ElideRight, width));
    return lines;
}

QStringList EbookPlayerCaption::shownLines() const
{
    return linesFor(width());
}

int EbookPlayerCaption::heightForWidth(int width) const
{
    if (!m_expanded)
        return collapsedHeight();
    return std::max(collapsedHeight(), int(linesFor(width).size()) * pitch());
}

QSize EbookPlayerCaption::sizeHint() const
{
    return {QFontMetrics(m_font).horizontalAdvance(textBeginning(m_full, m_font, kWidestLine)),
            heightForWidth(width())};
}

QSize EbookPlayerCaption::minimumSizeHint() const
{
    return {0, heightForWidth(width())};
}

void EbookPlayerCaption::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(m_font);
    painter.setPen(palette().color(QPalette::WindowText));
    const QStringList lines = shownLines();
    const int step = pitch();
    // A one-line caption sits in the middle of its box; more lines start at the top.
    const int top = m_lines == 1 && !m_expanded ? (height() - step) / 2 : 0;
    for (int i = 0; i < lines.size(); ++i) {
        const QRect box(0, top + i * step, width(), step);
        // A wrapped line may end in the space it was broken at; trimming keeps that out of the
        // drawing.
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, lines.at(i).trimmed());
    }
}

void EbookPlayerCaption::mousePressEvent(QMouseEvent *event)
{
    // Assigned on each press, so pressing another button in between cancels a tap that had begun.
    m_pressed = m_tappable && event->button() == Qt::LeftButton;
    QWidget::mousePressEvent(event);
}

void EbookPlayerCaption::mouseReleaseEvent(QMouseEvent *event)
{
    const bool tap =
        m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // Cleared before tapped() goes out, so a slot finds the gesture finished.
    m_pressed = false;
    QWidget::mouseReleaseEvent(event);
    if (tap)
        emit tapped();
}
