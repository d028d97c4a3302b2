/*
 * Provides the painted parts of the poem page: text that lights one character, pills and buttons
 * with an on and an off look, a text box as tall as its text, and the card for an annotation.
 * Setters such as setLit(), setOn() and setLabel() return early when nothing changes and otherwise
 * ask for a repaint, and the paint methods draw from the stored state. SpacedText works out its
 * height for a given width on a copy of its document, and AnnotationCard uses that once, in its
 * constructor, to fix its own height. Text from outside is shortened before it is measured or laid
 * out.
 */
#include "pages/poetry/poem_detail_widgets.h"

#include "pages/poetry/poem_detail_logic.h"
#include "pages/poetry/poetry_theme.h"
#include "widgets/box_shadow.h"
#include "widgets/common.h"
#include "widgets/tappable.h"
#include "widgets/text_beginning.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr theme::Argb kLitFill{0xFFFFF0BC};
constexpr theme::Argb kLitText{0xFF6F5489};
constexpr theme::Argb kOffFill{0xFFF2F4F8};
constexpr theme::Argb kOffBorder{0xFFE1E5EE};
constexpr theme::Argb kOffLabel{0xFF8A94A5};
constexpr theme::Argb kCardBorder{0xFFE1E5EE};
constexpr qreal kLitRadius = 5;
constexpr qreal kCardRadius = 14;
constexpr int kCardPadding = 16;
constexpr qsizetype kHeightsKept = 8;

// More lines than any passage or note has.
constexpr int kShownLines = 64;

// Splits text into what a reader sees as single characters. An emoji stored as two UTF-16 units,
// or a letter with its combining marks, becomes one entry, so indexes into the result are not
// QString positions. Empty text gives an empty list.
QStringList graphemes(const QString &text)
{
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start)
            out.append(text.mid(start, end - start));
        start = end;
    }
    return out;
}

} // namespace

// ---- TimedHeaderText ----

TimedHeaderText::TimedHeaderText(const QString &text, const theme::TextStyle &style, QWidget *parent)
    // The characters are measured one by one: a title of the server's is kept to what a line
    // can show, with a few emoji sequences at most.
    : QWidget(parent), m_characters(graphemes(shownBeginning(text, style.font))), m_style(style)
{
    const QFontMetricsF metrics(m_style.font);
    for (const QString &character : std::as_const(m_characters)) {
        // Each character is measured by itself, and paintEvent() steps by these same widths, so
        // the highlight boxes and the total width agree.
        m_advances.append(metrics.horizontalAdvance(character));
        m_width += m_advances.constLast();
    }
    // The text is painted by hand, so assistive tools would find none without this name. It holds
    // the shortened text, as shown.
    setAccessibleName(m_characters.join(QString()));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TimedHeaderText::setLit(int index)
{
    // The index counts graphemes. With five characters, 5 and -3 both become -1, meaning none.
    // This is done before the comparison below, so that repeated invalid indexes cause no repaint.
    if (index < 0 || index >= m_characters.size())
        index = -1;
    if (index == m_lit)
        return;
    m_lit = index;
    update();
}

void TimedHeaderText::setOnTap(std::function<void()> onTap)
{
    m_tappable = bool(onTap);
    if (m_tappable) {
        // An empty function takes the other branch, which removes an earlier handler and puts the
        // cursor and focus policy back to those of plain text.
        TapHandler::attach(this, std::move(onTap));
    } else if (TapHandler *handler = TapHandler::of(this)) {
        delete handler;
        setCursor(Qt::ArrowCursor);
        setFocusPolicy(Qt::NoFocus);
    }
    update();
}

QSize TimedHeaderText::sizeHint() const
{
    // Room for the highlight's padding and a link's underline.
    return QSize(int(std::ceil(m_width)) + 4, int(std::ceil(m_style.lineSpacing())) + 4);
}

QSize TimedHeaderText::minimumSizeHint() const
{
    return sizeHint();
}

void TimedHeaderText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(m_style.font);
    const qreal lineHeight = m_style.lineSpacing();
    // The text is centred by its measured width: 100 pixels of text in a widget 104 wide start at
    // 2. That leaves room for the lit box, which is one pixel wider on each side.
    qreal x = (width() - m_width) / 2;
    const qreal top = (height() - lineHeight) / 2;
    for (int i = 0; i < m_characters.size(); ++i) {
        const QRectF box(x, top, m_advances.at(i), lineHeight);
        const bool lit = i == m_lit;
        if (lit) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(kLitFill));
            p.drawRoundedRect(box.adjusted(-1, 0, 1, 0), kLitRadius, kLitRadius);
        }
        p.setPen(lit ? QColor(kLitText) : m_style.color);
        // Clipping is off because a glyph may reach a little beyond the advance width its box is
        // made from.
        p.drawText(box, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, m_characters.at(i));
        x += m_advances.at(i);
    }
    if (m_tappable && m_width > 0) {
        QPen dots(m_style.color, 1, Qt::DotLine);
        p.setPen(dots);
        const qreal y = top + lineHeight - 0.5;
        const qreal left = (width() - m_width) / 2;
        p.drawLine(QPointF(left, y), QPointF(left + m_width, y));
    }
}

// ---- DetailPill ----

DetailPill::DetailPill(const QString &label, const Colors &colors, QWidget *parent)
    : QAbstractButton(parent), m_label(label), m_colors(colors)
{
    setAccessibleName(label);
    setFont(theme::sans(12.5, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void DetailPill::setLabel(const QString &label)
{
    if (label == m_label)
        return;
    m_label = label;
    setAccessibleName(label);
    // The pill's fixed width comes from its label, so the layout has to ask for the size again
    // when the label changes.
    updateGeometry();
    update();
}

void DetailPill::setOn(bool on)
{
    if (on == m_on)
        return;
    m_on = on;
    update();
}

QSize DetailPill::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // The padding is 14 pixels on each side: a label 50.3 wide is rounded up to 51 and gives 79.
    // Rounding up keeps the last fraction of a pixel from being cut.
    return QSize(int(std::ceil(metrics.horizontalAdvance(m_label))) + 28,
                 int(std::ceil(metrics.height())) + 12);
}

void DetailPill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn half a pixel in, so that the one-pixel border falls on whole pixels and stays inside
    // the widget. A radius of half the height then makes the ends round.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(m_on ? m_colors.border : QColor(kOffBorder), 1));
    p.setBrush(m_on ? m_colors.fill : QColor(kOffFill));
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    p.setFont(font());
    p.setPen(m_on ? m_colors.label : QColor(kOffLabel));
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, m_label);
}

// ---- DetailActionButton ----

DetailActionButton::DetailActionButton(const QString &label, const Hue &hue, QWidget *parent)
    : QAbstractButton(parent), m_label(label), m_hue(hue)
{
    setAccessibleName(label);
    setFont(theme::sans(14, QFont::Bold));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DetailActionButton::setLabel(const QString &label)
{
    if (label == m_label)
        return;
    m_label = label;
    setAccessibleName(label);
    update();
}

void DetailActionButton::setOn(bool on)
{
    if (on == m_on)
        return;
    m_on = on;
    update();
}

QSize DetailActionButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // The width is only a wish, since the policy is Expanding and the layout may give more. The
    // height is fixed at 42.
    return QSize(int(std::ceil(metrics.horizontalAdvance(m_label))) + 24, 42);
}

void DetailActionButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = m_on ? m_hue.fill : QColor(Qt::white);
    // Pressed is tested before hover, because a pressed button normally has the pointer over it
    // too. darker(106) divides the brightness by 1.06, a stronger change than the 1.02 for hover.
    if (isDown())
        fill = fill.darker(106);
    else if (underMouse())
        fill = fill.darker(102);
    p.setPen(QPen(m_hue.border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(box, 12, 12);
    p.setFont(font());
    p.setPen(m_hue.label);
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, m_label);
}

// ---- SpacedText ----

SpacedText::SpacedText(const QString &text, const theme::TextStyle &style, qreal lineHeight, bool selectable,
                       QWidget *parent)
    : QTextEdit(parent), m_style(style), m_lineHeight(lineHeight)
{
    setReadOnly(true);
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextInteractionFlags(selectable ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                       : Qt::NoTextInteraction);
    setFocusPolicy(selectable ? Qt::ClickFocus : Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    if (!selectable)
        viewport()->setCursor(Qt::ArrowCursor);
    // Without the default margin the document's height is that of the text alone, which is what
    // heightForWidth() reports.
    document()->setDocumentMargin(0);
    document()->setDefaultFont(m_style.font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, m_style.color);
    setPalette(palette);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Tells layouts to ask heightForWidth(), so the widget grows as its text wraps onto more
    // lines.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setText(text);
}

void SpacedText::setText(const QString &text)
{
    // The stored heights belong to the old text.
    m_heights.clear();
    // A passage or a note of the server's is laid out whole, and measured on a copy besides:
    // longer than any real one is kept to its beginning.
    setPlainText(shownBeginning(text, m_style.font, kShownLines, kLongestBeginning));
    // Has to follow setPlainText(), which replaces the text blocks; the line height is then set on
    // the new ones.
    applyFormat();
    // No widget is -1 wide, so the next resize lays the new text out even if the width is
    // unchanged.
    m_laidOutWidth = -1;
    updateGeometry();
}

void SpacedText::applyFormat()
{
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    // Proportional heights are given in percent, so 1.95 becomes 195. The whole document is
    // selected above so that each paragraph gets it.
    format.setLineHeight(m_lineHeight * 100, QTextBlockFormat::ProportionalHeight);
    cursor.mergeBlockFormat(format);
}

int SpacedText::heightForWidth(int width) const
{
    // Layouts ask again and again for the same width or two.
    if (const auto it = m_heights.constFind(width); it != m_heights.constEnd())
        return *it;
    // Measured on a copy, so asking never re-lays out what is shown.
    std::unique_ptr<QTextDocument> copy(document()->clone());
    // QTextDocument takes a width of -1 to mean no wrapping, so zero and negative widths are
    // raised to 1.
    copy->setTextWidth(std::max(1, width));
    const int height = int(std::ceil(copy->size().height()));
    // Once eight widths are stored, the next new one empties the store and starts again, so
    // dragging a window edge cannot make it grow without end.
    if (m_heights.size() >= kHeightsKept)
        m_heights.clear();
    m_heights.insert(width, height);
    return height;
}

QSize SpacedText::sizeHint() const
{
    // Before the widget has a width, 320 stands in so that a height can be worked out.
    const int w = width() > 0 ? width() : 320;
    return QSize(w, heightForWidth(w));
}

QSize SpacedText::minimumSizeHint() const
{
    return QSize(0, 0);
}

void SpacedText::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    // updateGeometry() can bring another resize. Acting only on a new width stops a change in
    // height alone from starting the cycle again.
    if (width() != m_laidOutWidth) {
        m_laidOutWidth = width();
        document()->setTextWidth(viewport()->width());
        updateGeometry();
    }
}

// ---- AnnotationCard ----

AnnotationCard::AnnotationCard(const QString &term, const QString &text, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("poemAnnotationCard"));
    setFixedWidth(poem_detail::annotationCardWidth);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(kCardPadding, 14, kCardPadding, 14);
    column->setSpacing(6);
    m_term = new QLabel(shownBeginning(term, poetrySerif(15, {.weight = QFont::Bold}).font, 4));
    m_term->setTextFormat(Qt::PlainText);
    m_term->setWordWrap(true);
    poetrySerif(15, {.weight = QFont::Bold}).applyTo(m_term);
    column->addWidget(m_term);
    m_text = new SpacedText(text, poetrySans(13, poetry_colors::title), 1.75, false);
    column->addWidget(m_text);

    // The content may be taller than the largest card; it then scrolls inside it.
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->verticalScrollBar()->setStyleSheet(slimScrollBarStyleSheet());
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(content);
    // The scroll area fills what it holds by default; the card paints the white itself.
    content->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));

    auto *outer = new QVBoxLayout(this);
    // One pixel is left free on each side so that the content does not cover the border drawn in
    // paintEvent().
    outer->setContentsMargins(1, 1, 1, 1);
    outer->addWidget(scroll);

    // Height for the card's width: the content's, up to the largest a card may be.
    const int inner = poem_detail::annotationCardWidth - 2 - 2 * kCardPadding;
    // Adds up the margins and spacing set above, plus 2 for the outer edges. A term 22 high and a
    // text 68 high give 14 + 22 + 6 + 68 + 14 + 2 = 126. A change to those margins must be made
    // here too.
    const int natural = 14 + m_term->heightForWidth(inner) + 6 + m_text->heightForWidth(inner) + 14 + 2;
    // Fixed before the card is shown, because showAnnotation() reads the height to place it.
    setFixedHeight(std::min(natural, poem_detail::annotationCardMaxHeight));
    markAsSurface(this);
    attachBoxShadow(this, BoxShadow{QColor(0x28, 0x20, 0x50, 0x22), QPointF(0, 8), 22, kCardRadius});
}

QString AnnotationCard::term() const
{
    // Gives the term as shown, which may be shorter than the one passed in.
    return m_term->text();
}

QString AnnotationCard::note() const
{
    return m_text->text();
}

int AnnotationCard::cardHeight() const
{
    return height();
}

void AnnotationCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(kCardBorder), 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);
}
