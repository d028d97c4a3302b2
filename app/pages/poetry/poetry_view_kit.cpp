/*
 * Builds the pieces that poetry views are put together from: labels, scrolling columns, a search
 * field, load and failure states, and a paragraph widget that sizes itself. The free functions set
 * up ordinary Qt widgets and hand them to the caller, while the two clean-up functions hide
 * widgets at once and leave their deletion to the event loop. PoetryParagraph turns scrolling off
 * and makes its own height follow its text: a new width or line limit leads to fitHeight(), which
 * lays out the document, counts its lines and fixes the height.
 */
#include "pages/poetry/poetry_view_kit.h"

#include "pages/poetry/poetry_theme.h"
#include "widgets/common.h"
#include "widgets/icons.h"
#include "widgets/text_beginning.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace {

// More lines than a page shows of one paragraph.
constexpr int kParagraphLines = 64;

} // namespace

QLabel *poetryLabel(const QString &text, const theme::TextStyle &style, QWidget *parent)
{
    return plainLabel(text, style, parent);
}

QLabel *poetryLabel(const QString &text, const theme::TextStyle &style, const QString &name)
{
    // With two arguments this picks the overload whose parent defaults to null, so the label has
    // no owner until the caller places it.
    QLabel *label = poetryLabel(text, style);
    label->setObjectName(name);
    return label;
}

QScrollArea *poetryScrollArea(const QString &name, QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setObjectName(name);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->verticalScrollBar()->setStyleSheet(slimScrollBarStyleSheet());
    area->viewport()->setAutoFillBackground(false);
    return area;
}

PoetryScrollColumn poetryScrollColumn(const QString &name, QWidget *parent)
{
    QScrollArea *area = poetryScrollArea(name, parent);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(28, 24, 28, 40);
    column->setSpacing(0);
    // The area takes ownership of the content, which is why it was created without a parent. Its
    // layout is already installed, as QScrollArea expects.
    area->setWidget(content);
    return {area, content, column};
}

QLabel *poetryViewTitle(const QString &text, QWidget *parent)
{
    QLabel *title = poetryLabel(text, poetrySerif(26, {.letterSpacing = 2, .weight = QFont::Bold}), parent);
    title->setObjectName(QStringLiteral("poetryViewTitle"));
    return title;
}

QLineEdit *poetryFilterField(const QString &hint, int width, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setPlaceholderText(hint);
    field->setFixedWidth(width);
    field->setFont(theme::sans(14));
    field->addAction(materialIcon(QStringLiteral("search"), poetry_colors::muted),
                     QLineEdit::LeadingPosition);
    // The style sheet below names no text colours, so the text and the placeholder take theirs
    // from this palette.
    QPalette palette = field->palette();
    palette.setColor(QPalette::PlaceholderText, poetry_colors::hint);
    palette.setColor(QPalette::Text, poetry_colors::title);
    field->setPalette(palette);
    field->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 12px;"
                       " padding: 9px 6px 9px 4px; }"
                       "QLineEdit:focus { border-color: %3; }")
            .arg(poetry_colors::white.css(), poetry_colors::hairline.css(), poetry_colors::focus.css()));
    return field;
}

// The returned box has no parent, and its layout makes `state` a child of the box, so deleting the
// box deletes the state too.
QWidget *poetrySpaced(QWidget *state, int space)
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, space, 0, space);
    column->setSpacing(0);
    column->addWidget(state);
    return box;
}

void clearPoetryLayout(QLayout *layout)
{
    if (!layout)
        return;
    // takeAt() returns null once the layout is empty, which ends the loop; a null layout was
    // turned away above.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // deleteLater() acts only when control is back in the event loop, so without hide()
            // the old widget would stay visible beside its replacement until then.
            widget->hide();
            widget->deleteLater();
        } else if (QLayout *inner = item->layout()) {
            // Deleting a layout does not delete the widgets it manages, so the nested one is
            // emptied first. It is its own layout item, and the delete below frees it.
            clearPoetryLayout(inner);
        }
        delete item;
    }
}

PoetryState *poetryLoadState(bool loading, bool failed, const QString &loadingText,
                             const QString &failureText, std::function<void()> retry, QWidget *parent)
{
    // Loading wins over failure: with both flags true, as when a retry runs after an error, the
    // loading text shows and no retry is offered.
    if (loading)
        return new PoetryState(loadingText, {}, parent);
    if (failed)
        return new PoetryState(failureText, std::move(retry), parent);
    return nullptr;
}

void dropPoetryContent(QPointer<QWidget> &content)
{
    if (!content)
        return;
    content->hide();
    content->deleteLater();
    // The QPointer would clear itself only at the real deletion. Clearing it now lets the caller
    // store new content at once and makes a second call do nothing.
    content = nullptr;
}

PoetryParagraph::PoetryParagraph(const QString &text, const theme::TextStyle &style, QWidget *parent)
    : QTextEdit(parent), m_lineStep(style.lineSpacing())
{
    setObjectName(QStringLiteral("poetryParagraph"));
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    setTextInteractionFlags(Qt::NoTextInteraction);
    viewport()->setCursor(Qt::ArrowCursor);
    // Without a margin the text height is just lines times the line step, which fitHeight() and
    // lineRect() count on.
    document()->setDocumentMargin(0);
    document()->setDefaultFont(style.font);
    // The document is laid out whole at every width: a text longer than any real paragraph keeps
    // its beginning, with a few emoji sequences at most.
    setPlainText(shownBeginning(text, style.font, kParagraphLines, kLongestBeginning));
    QTextCursor cursor(document());
    // Selecting the whole document applies the line height and the colour to every block, not only
    // to the one the cursor stands in.
    cursor.select(QTextCursor::Document);
    QTextBlockFormat block;
    block.setLineHeight(m_lineStep, QTextBlockFormat::FixedHeight);
    cursor.mergeBlockFormat(block);
    QTextCharFormat colour;
    colour.setForeground(style.color);
    cursor.mergeCharFormat(colour);
    fitHeight();
}

// Counts wrapped lines, not paragraphs: two blocks that wrap to 3 and 1 lines give 4. Lines hidden
// by setMaxLines() count too.
int PoetryParagraph::lineCount() const
{
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        if (const QTextLayout *layout = block.layout())
            lines += layout->lineCount();
    return lines;
}

// Walks the blocks and takes off the lines of those passed: with blocks of 3 and 2 lines, index 4
// becomes 1, the second line of the second block. The index must not be negative, and `baseline`
// stays untouched when the line does not exist.
QRectF PoetryParagraph::lineRect(int index, qreal *baseline) const
{
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout *layout = block.layout();
        if (!layout)
            continue;
        if (index < layout->lineCount()) {
            const QTextLine line = layout->lineAt(index);
            // The line's position is relative to its block, so the block's own position is added.
            // With no margin, no frame and the scroll value at 0, the result also holds in widget
            // coordinates.
            const QPointF origin = layout->position() + line.position();
            if (baseline)
                *baseline = origin.y() + line.ascent();
            return QRectF(origin, QSizeF(line.width(), m_lineStep));
        }
        index -= layout->lineCount();
    }
    return {};
}

void PoetryParagraph::setMaxLines(int lines)
{
    m_maxLines = lines;
    fitHeight();
}

void PoetryParagraph::setSelectable(bool selectable)
{
    setTextInteractionFlags(selectable ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                       : Qt::NoTextInteraction);
    viewport()->setCursor(selectable ? Qt::IBeamCursor : Qt::ArrowCursor);
    // A selection made earlier would stay highlighted with no way for the reader to remove it.
    // textCursor() returns a copy, so the change has to be set back.
    if (!selectable) {
        QTextCursor cursor = textCursor();
        cursor.clearSelection();
        setTextCursor(cursor);
    }
}

void PoetryParagraph::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event); // lays the text out at the new width first
    // A changed height brings another resizeEvent(). That ends there, since the scroll bars are
    // off and the same width gives the same height again.
    fitHeight();
    Q_EMIT relaidOut();
}

void PoetryParagraph::wheelEvent(QWheelEvent *event)
{
    // Never scrolls itself: the list it sits in does.
    event->ignore();
}

// With a line step of 25.6, three lines need 76.8, rounded up to 77, plus 1 makes 78 pixels; a
// limit of two lines gives 53. An empty text still gets the height of one line.
void PoetryParagraph::fitHeight()
{
    document()->setTextWidth(viewport()->width());
    int lines = std::max(1, lineCount());
    if (m_maxLines > 0)
        lines = std::min(lines, m_maxLines);
    setFixedHeight(int(std::ceil(lines * m_lineStep)) + 1);
    // When the limit cuts the text, the document is taller than the widget; going back to the top
    // keeps the first lines in view.
    verticalScrollBar()->setValue(0);
}
