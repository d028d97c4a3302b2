/*
 * Provides the building blocks of the quiz pages: a text widget with adjustable line spacing, and
 * functions that put together badges, cards, figures, titles, scrolling columns and buttons.
 * LeadedText keeps its text in a QTextDocument that size queries and painting share, so each of
 * them sets the text width it needs before reading or drawing. The functions return ready widgets
 * for the caller to place in a layout, or add them to a given column. Labels made here are set to
 * plain text, so a string containing markup is shown literally.
 */
#include "pages/poetry/poetry_quiz_widgets.h"

#include "base/errors.h"
#include "pages/poetry/poetry_view_kit.h"
#include "widgets/buttons.h"
#include "widgets/icons.h"
#include "widgets/common.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// ---- LeadedText ----

LeadedText::LeadedText(const QString &text, const theme::TextStyle &style, qreal lineHeight,
                       Qt::Alignment alignment, QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // QTextDocument has a margin of its own by default, which would inset the text and enlarge the
    // measured sizes.
    m_document.setDocumentMargin(0);
    m_document.setDefaultFont(style.font);
    m_document.setPlainText(text);
    // The formats are applied after setPlainText(), which replaces the content, and through a
    // cursor selecting the whole document, so they reach every paragraph.
    QTextCursor cursor(&m_document);
    cursor.select(QTextCursor::Document);
    QTextBlockFormat block;
    block.setAlignment(alignment);
    // Proportional height is given in percent: a line height of 1.8 becomes 180.
    block.setLineHeight(lineHeight * 100, QTextBlockFormat::ProportionalHeight);
    cursor.mergeBlockFormat(block);
    QTextCharFormat colour;
    colour.setForeground(style.color);
    cursor.mergeCharFormat(colour);
    // The text is painted and not held by a label, so assistive tools get it from here.
    setAccessibleName(text);
    // The document puts a line's extra height under its text; half of it goes above instead.
    m_shift = (lineHeight - 1) * QFontMetricsF(style.font).height() / 2;
}

// Lays the text out again at the given width and rounds the height up, so a fraction of the last
// line is not cut off. The width is kept at 1 or more because a negative one would turn wrapping
// off.
int LeadedText::heightForWidth(int width) const
{
    m_document.setTextWidth(std::max(width, 1));
    return int(std::ceil(m_document.size().height()));
}

// Without a width limit the ideal width is that of the longest line. Up to 640 it is used as it
// is; a line of 900 gives a hint of 640, with the height of the text wrapped to that.
QSize LeadedText::sizeHint() const
{
    m_document.setTextWidth(-1);
    const int natural = int(std::ceil(m_document.idealWidth()));
    const int width = std::min(natural, 640);
    return {width, heightForWidth(width)};
}

QSize LeadedText::minimumSizeHint() const
{
    // One line: the layout asks heightForWidth for the height at the width it gives.
    m_document.setTextWidth(-1);
    // If the first block has no laid out line yet, the height of the default font stands in for
    // it.
    const QTextBlock first = m_document.firstBlock();
    const qreal line = first.layout() && first.layout()->lineCount() > 0
                           ? first.layout()->lineAt(0).height()
                           : QFontMetricsF(m_document.defaultFont()).height();
    return {40, int(std::ceil(line))};
}

void LeadedText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The last size query may have left another width in the document, so the real one is set
    // before drawing.
    m_document.setTextWidth(width());
    // Moves the text down by half of the extra leading. For a font 20 high and a line height of
    // 1.8 the extra is 16, so the shift is 8.
    p.translate(0, m_shift);
    m_document.drawContents(&p);
}

// ---- Small pieces ----

QLabel *poetryBadge(const QString &text, const poetry_colors::Pair &pair, qreal fontSize, QWidget *parent)
{
    auto *badge = new QLabel(text, parent);
    badge->setTextFormat(Qt::PlainText);
    poetrySans(fontSize, pair.foreground, QFont::DemiBold).applyTo(badge);
    badge->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 9px;"
                                        " padding: 2px 8px; }")
                             .arg(pair.background.css(), pair.foreground.css()));
    // A fixed policy holds the badge at the size of its text, so a layout cannot stretch the
    // coloured background.
    badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return badge;
}

// Builds a card with a glyph, a title with an optional badge, a line of text and an arrow. The
// handler belongs to the card as a whole, so the parts inside need none of their own.
PoetryCard *poetryEntryCard(const QString &glyph, const poetry_colors::Pair &pair, const QString &title,
                            const QString &line, std::function<void()> onTap, const QString &badge,
                            int glyphSize, QWidget *parent)
{
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    row->addWidget(new PoetryGlyph(glyph, glyphSize, pair.background, pair.foreground), 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto *titleLabel = new QLabel(title);
    titleLabel->setObjectName(QStringLiteral("entryTitle"));
    titleLabel->setTextFormat(Qt::PlainText);
    poetrySerif(17, {.weight = QFont::Bold}).applyTo(titleLabel);
    titleRow->addWidget(titleLabel);
    if (!badge.isEmpty())
        titleRow->addWidget(poetryBadge(badge, pair), 0, Qt::AlignVCenter);
    titleRow->addStretch(1);
    texts->addLayout(titleRow);
    auto *lineLabel = new QLabel(line);
    lineLabel->setObjectName(QStringLiteral("entryLine"));
    lineLabel->setTextFormat(Qt::PlainText);
    lineLabel->setWordWrap(true);
    poetrySans(12.5, poetry_colors::secondary).applyTo(lineLabel);
    texts->addWidget(lineLabel);
    // The texts are the one part with a stretch factor: they take the spare width and push the
    // arrow to the right edge.
    row->addLayout(texts, 1);
    row->addWidget(new IconView(QStringLiteral("chevron_right"), 20, poetry_colors::hint), 0,
                   Qt::AlignVCenter);

    auto *card = new PoetryCard(content, QMargins(18, 16, 16, 16), 18, poetry_colors::white, parent);
    card->setOnTap(std::move(onTap));
    card->setAccessibleName(title);
    return card;
}

QWidget *poetryStat(const QString &value, const QString &label, QWidget *parent)
{
    auto *stat = new QWidget(parent);
    stat->setObjectName(QStringLiteral("poetryStat"));
    auto *column = new QVBoxLayout(stat);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *valueLabel = new QLabel(value, stat);
    valueLabel->setObjectName(QStringLiteral("statValue"));
    valueLabel->setTextFormat(Qt::PlainText);
    valueLabel->setAlignment(Qt::AlignHCenter);
    poetrySerif(19, {.weight = QFont::Bold}).applyTo(valueLabel);
    column->addWidget(valueLabel);
    auto *labelLabel = new QLabel(label, stat);
    labelLabel->setObjectName(QStringLiteral("statLabel"));
    labelLabel->setTextFormat(Qt::PlainText);
    labelLabel->setAlignment(Qt::AlignHCenter);
    poetrySans(12, poetry_colors::secondary).applyTo(labelLabel);
    column->addWidget(labelLabel);
    return stat;
}

// Appends to the given column, so it has to be called before the rest of the page is added. The
// spacing at the end comes on top of the column's own.
void addPoetryScreenTitle(QVBoxLayout *column, const QString &title, const QString &line)
{
    auto *heading = new QLabel(title);
    heading->setTextFormat(Qt::PlainText);
    poetrySerif(30, {.letterSpacing = 2, .weight = QFont::Bold}).applyTo(heading);
    column->addWidget(heading);
    auto *tagline = new QLabel(line);
    tagline->setObjectName(QStringLiteral("screenLine"));
    tagline->setTextFormat(Qt::PlainText);
    poetrySans(13, poetry_colors::secondary).applyTo(tagline);
    column->addWidget(tagline);
    column->addSpacing(8);
}

// Puts the content into a vertically scrolling area, centred and no wider than
// poetryColumnMaxWidth. There is no horizontal bar, so the content has to wrap or shrink to the
// width it gets.
QScrollArea *poetryScrollColumn(QWidget *content, QWidget *parent)
{
    QScrollArea *scroll = poetryScrollArea(QString(), parent);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(28, 24, 28, 40);
    row->setSpacing(0);
    content->setMaximumWidth(poetryColumnMaxWidth);
    row->addStretch(1);
    // With 1020 pixels to share, the content is offered 1000 and each side 10. Once it reaches its
    // maximum width, the two equal stretches split the rest and keep it centred.
    row->addWidget(content, 100);
    row->addStretch(1);
    // The scroll area takes ownership of the holder and, with it, of the content.
    scroll->setWidget(holder);
    return scroll;
}

namespace {

// The common source of the three button kinds: text buttons are lower and narrower, while filled
// and outlined ones share a size and can stand side by side.
QPushButton *poetryButton(ButtonKind kind, const QString &text, QWidget *parent)
{
    ButtonLook look;
    look.kind = kind;
    look.accent = poetry_colors::link;
    look.height = kind == ButtonKind::Text ? 34 : 42;
    look.horizontalPadding = kind == ButtonKind::Text ? 10 : 24;
    return makeButton(look, text, parent);
}

} // namespace

QPushButton *poetryFilledButton(const QString &text, QWidget *parent)
{
    return poetryButton(ButtonKind::Filled, text, parent);
}

QPushButton *poetryOutlinedButton(const QString &text, QWidget *parent)
{
    return poetryButton(ButtonKind::Outlined, text, parent);
}

QPushButton *poetryTextButton(const QString &text, QWidget *parent)
{
    return poetryButton(ButtonKind::Text, text, parent);
}

// Gives the message to show for a caught exception: the text() of an AppError, otherwise what()
// read as UTF-8. The exception has to be passed on by reference from the catch, since a copy made
// as std::exception would lose the type the cast looks for.
QString poetryErrorText(const std::exception &error)
{
    if (const auto *appError = dynamic_cast<const AppError *>(&error))
        return appError->text();
    return QString::fromUtf8(error.what());
}
