/*
 * Shows one book of the catalogue as a card, with the cover above the text in the grid form and to
 * its left in the row form. BookCard lays out the parts and passes button clicks to its two
 * callbacks, while CatalogueCover paints the cover and TagRow the wrapped chips. The book is read
 * once, in the constructors; afterwards setPosition changes the fallback colours and setShelved
 * the shelf button. Painting is kept cheap for scrolling: the cover keeps its fallback as an
 * image, and the card's frame goes through paintShared.
 */
#include "pages/library/library_book_card.h"

#include "pages/library/library_look.h"
#include "pages/library/library_widgets.h"
#include "services/format.h"
#include "widgets/painting.h"
#include "widgets/text_beginning.h"
#include "widgets/theme.h"

#include <QBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QStaticText>

#include <cmath>

using library::Layout;
using namespace library_look;

namespace library_detail {

// The cover of a card: the picture when there is one, else a gradient by the card's place with
// the series code, the subtitle and the title; "热门" at the top right of hot books.
class CatalogueCover : public CoverPicture
{
public:
    CatalogueCover(const QJsonObject &book, bool gridForm, QWidget *parent)
        : CoverPicture(coverUrlOf(book), coverRadius, parent), m_gridForm(gridForm),
          m_code(library::coverCodeOf(book)), m_subtitle(library::subtitleOf(book)),
          m_title(shownText(book.value(QLatin1String("title")))), m_hot(library::showsHotBadge(book))
    {
        setObjectName(QStringLiteral("cover"));
        setProperty("hot", m_hot);
        setProperty("colorIndex", m_colorIndex);
    }

    // Repaints only if the fallback is on show, since a picture hides the gradient. The stored
    // drawing need not be cleared, because paintFallback compares its colour index before using
    // it.
    void setColorIndex(int index)
    {
        if (index == m_colorIndex)
            return;
        m_colorIndex = index;
        setProperty("colorIndex", index);
        if (!showsPicture())
            update();
    }
    int colorIndex() const { return m_colorIndex; }
    // Passes the index off as a book's id, so the colours follow the card's place and not the book
    // itself.
    CoverColors colors() const { return coverColorsOf(QJsonObject{{QStringLiteral("id"), m_colorIndex}}); }
    bool showsHotBadge() const { return m_hot; }

protected:
    void paintFallback(QPainter &p, const QRectF &box) override
    {
        // Drawn once per size and colour; a scrolling grid repaints it at every step.
        const qreal ratio = devicePixelRatioF();
        // The image is sized in device pixels: a box of 160 by 200 at a ratio of 1.5 needs 240 by
        // 300. With the ratio set on the image, the drawing code can go on using logical units.
        const QSize device = (box.size() * ratio).toSize();
        if (m_fallback.size() != device || m_fallbackColor != m_colorIndex) {
            m_fallback = QImage(device, QImage::Format_ARGB32_Premultiplied);
            m_fallback.setDevicePixelRatio(ratio);
            // A new QImage holds uninitialised memory; clearing it also keeps the area outside the
            // rounded corners transparent.
            m_fallback.fill(Qt::transparent);
            QPainter into(&m_fallback);
            into.setRenderHint(QPainter::Antialiasing);
            // Drawn at the origin and placed at the box's corner afterwards, so the image does not
            // depend on where the box lies.
            drawFallback(into, QRectF(QPointF(0, 0), box.size()));
            m_fallbackColor = m_colorIndex;
        }
        p.drawImage(box.topLeft(), m_fallback);
    }

    // The next paint finds an empty image, whose size cannot match, and draws it again.
    void hideEvent(QHideEvent *event) override
    {
        // Only the covers near the view keep their drawing.
        m_fallback = QImage();
        CoverPicture::hideEvent(event);
    }

    void paintOverlay(QPainter &p, const QRectF &box) override
    {
        if (!m_hot)
            return;
        const QFont font = theme::sans(11, QFont::ExtraBold);
        const QString text = QStringLiteral("热门");
        // Eight pixels of padding on each side of the text. With text 22 wide the badge is 38, and
        // in a box ending at 160 it runs from 114 to 152, leaving a gap of 8.
        const qreal w = QFontMetricsF(font).horizontalAdvance(text) + 16;
        const QRectF badge(box.right() - w - 8, box.top() + 8, w, 22);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(orange));
        p.drawRoundedRect(badge, 11, 11);
        p.setPen(Qt::white);
        p.setFont(font);
        p.drawText(badge, Qt::AlignCenter, text);
    }

private:
    void drawFallback(QPainter &p, const QRectF &box) const
    {
        const CoverColors pair = colors();
        QLinearGradient gradient(box.topLeft(), box.bottomRight());
        gradient.setColorAt(0, pair.start);
        gradient.setColorAt(1, pair.end);
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        p.drawRoundedRect(box, radius(), radius());

        // A box no more than 28 wide or high has no room inside the margins and gets the gradient
        // alone.
        const QRectF inner = box.adjusted(14, 14, -14, -14);
        if (inner.width() <= 0 || inner.height() <= 0)
            return;
        if (m_gridForm) {
            QFont codeFont = theme::sans(10, QFont::Bold);
            codeFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
            p.setFont(codeFont);
            p.setPen(theme::white.withOpacity(0.72));
            p.drawText(inner, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                       elideRight(m_code, codeFont, inner.width()));
        }
        // From the bottom up: the title, and the subtitle above it.
        qreal bottom = inner.bottom();
        const QFont titleFont = theme::sans(m_gridForm ? 15 : 13, QFont::Bold);
        // The returned top becomes the floor for the subtitle. An empty title returns the bottom
        // unchanged, so the subtitle then moves down into its place.
        bottom = drawLinesUp(p, m_title, titleFont, Qt::white, inner.left(), inner.width(), bottom);
        QFont subtitleFont = theme::serif(m_gridForm ? 14 : 12).font;
        subtitleFont.setItalic(true);
        drawLinesUp(p, m_subtitle, subtitleFont, theme::white.withOpacity(0.9), inner.left(), inner.width(),
                    bottom - 4);
    }

    // Two lines at most, the last one ending at `bottom`; returns the top of what was drawn.
    static qreal drawLinesUp(QPainter &p, const QString &text, const QFont &font, const QColor &color,
                             qreal left, qreal width, qreal bottom)
    {
        const QStringList lines = ClampedText::clampLines(text, font, width, 2);
        if (lines.isEmpty())
            return bottom;
        // One line height for all lines, measured over their joined text, so the lines are evenly
        // spaced.
        const qreal step = ClampedText::naturalLineHeight(lines.join(QString()), font);
        // With bottom 200, a step of 20 and two lines, drawing starts at 160, the second line
        // fills 180 to 200, and 160 is returned.
        qreal y = bottom - step * qreal(lines.size());
        const qreal top = y;
        p.setFont(font);
        p.setPen(color);
        for (const QString &line : lines) {
            p.drawText(QRectF(left, y, width, step), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       line);
            y += step;
        }
        return top;
    }

    bool m_gridForm;
    QString m_code;
    QString m_subtitle;
    QString m_title;
    bool m_hot;
    int m_colorIndex = 0;
    QImage m_fallback;
    int m_fallbackColor = -1;
};

// A book's first three tags as small chips that wrap; the catalogue's most frequent tags are
// orange on pale orange, the others grey.
class TagRow : public QWidget
{
public:
    // Texts are measured and prepared once, here, and only their places are worked out later, for
    // each width. The tags keep the order they are given in.
    TagRow(const QStringList &tags, const QSet<QString> &leading, QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("cardTags"));
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Tells the layout to ask heightForWidth, as a narrower row may need more lines of chips.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        const QFont font = chipFont();
        QStringList leadingShown;
        for (const QString &tag : tags) {
            Chip chip;
            chip.leading = leading.contains(tag);
            chip.text = QStaticText(tag);
            chip.text.setTextFormat(Qt::PlainText);
            // Prepared with the same font that paintEvent sets; with another font the text would
            // have to be laid out again.
            chip.text.prepare(QTransform(), font);
            chip.width = QFontMetricsF(font).horizontalAdvance(tag) + 16;
            m_chips.append(chip);
            if (chip.leading)
                leadingShown << tag;
        }
        setProperty("tags", tags);
        setProperty("leadingTags", leadingShown);
    }

    bool hasHeightForWidth() const override { return true; }
    // The last chip is always in the lowest line, so its bottom edge is the height. Without chips
    // it is 0.
    int heightForWidth(int width) const override
    {
        const QList<QRectF> boxes = arrange(width);
        return boxes.isEmpty() ? 0 : int(std::ceil(boxes.last().bottom()));
    }
    QSize sizeHint() const override { return {200, heightForWidth(200)}; }
    // No minimum width, so long tags cannot keep a card from getting narrower.
    QSize minimumSizeHint() const override { return {0, chipHeight}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setFont(chipFont());
        // The same arrangement that gave the height, with one box for each chip in the same order,
        // which lets both lists share an index.
        const QList<QRectF> boxes = arrange(width());
        for (int i = 0; i < m_chips.size(); ++i) {
            const Chip &chip = m_chips.at(i);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgba(chip.leading ? paleOrange : paleGrey));
            p.drawRoundedRect(boxes.at(i), 6, 6);
            p.setPen(QColor::fromRgba(chip.leading ? orangeText : tagGrey));
            // Static text is drawn from its top left corner, so it is centred by hand: text 16
            // high starts 3 below the top of a 22 high chip.
            p.drawStaticText(boxes.at(i).topLeft() + QPointF(8, (chipHeight - chip.text.size().height()) / 2),
                             chip.text);
        }
    }

private:
    static constexpr int chipHeight = 22;
    static constexpr int chipGap = 6;

    struct Chip
    {
        QStaticText text;
        qreal width = 0;
        bool leading = false;
    };

    static QFont chipFont() { return theme::sans(11, QFont::DemiBold); }

    // Places chips from left to right and starts a new line when one does not fit. In a width of
    // 100, chips of 50 and 40 take 0 to 50 and 56 to 96; a third of 30 would start at 102, so it
    // goes to x 0, y 28.
    QList<QRectF> arrange(int width) const
    {
        QList<QRectF> boxes;
        qreal x = 0;
        qreal y = 0;
        for (const Chip &chip : m_chips) {
            // A chip wider than the row is cut to the row's width; its text is not shortened.
            const qreal w = std::min(chip.width, qreal(width));
            // The test for x > 0 keeps the first chip of a line where it is, so an oversized one
            // cannot leave an empty line above it.
            if (x > 0 && x + w > width) {
                x = 0;
                y += chipHeight + chipGap;
            }
            boxes.append(QRectF(x, y, w, chipHeight));
            x += w + chipGap;
        }
        return boxes;
    }

    QList<Chip> m_chips;
};

BookCard::BookCard(const QJsonObject &book, Layout form, bool wide, const QSet<QString> &leadingTags,
                   std::function<void()> onShelf, std::function<void()> onDetail, QWidget *parent)
    : QWidget(parent), m_form(form), m_wide(wide)
{
    setObjectName(QStringLiteral("bookCard"));
    const bool grid = form == Layout::Grid;
    m_cover = new CatalogueCover(book, grid, this);

    auto *info = new QWidget(this);
    auto *column = new QVBoxLayout(info);
    column->setContentsMargins(grid ? QMargins(14, 12, 14, 14) : QMargins(0, 4, 0, 4));
    column->setSpacing(6);
    m_title = new ClampedText(shownText(book.value(QLatin1String("title"))),
                              theme::look(theme::sans(15, QFont::Bold)), 2, info);
    m_title->setObjectName(QStringLiteral("title"));
    column->addWidget(m_title);
    m_subtitle = new ClampedText(
        library::subtitleOf(book),
        theme::serif(14, QColor::fromRgba(grey), std::nullopt, QFont::StyleItalic, QFont::Normal),
        grid ? 2 : 4, info);
    m_subtitle->setObjectName(QStringLiteral("subtitle"));
    column->addWidget(m_subtitle);

    const QStringList tags = library::cardTagsOf(book);
    // An empty row would still cost the column's spacing, so it is left out.
    if (!tags.isEmpty())
        column->addWidget(new TagRow(tags, leadingTags, info));
    m_meta =
        new ClampedText(library::metaOf(book), theme::look(theme::sans(12), QColor::fromRgba(grey)), 1, info);
    m_meta->setObjectName(QStringLiteral("meta"));
    column->addWidget(m_meta);
    // Spare height goes below the meta line, which pushes buttons added to this column down to the
    // bottom edge.
    column->addStretch(1);

    // Built before the form is decided, because the buttons are the same in each form and only
    // their place differs.
    QWidget *actions = buildActions(std::move(onShelf), std::move(onDetail));
    if (grid) {
        column->addWidget(actions);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // With the height hints ignored and equal stretch, cover and text each get half of the
        // card, however long the title is. Otherwise cards in one grid row could split
        // differently.
        m_cover->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
        info->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
        layout->addWidget(m_cover, 1);
        layout->addWidget(info, 1);
    } else {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(14, 14, 18, 14);
        layout->setSpacing(18);
        layout->addWidget(m_cover);
        layout->addWidget(info, 1);
        if (wide) {
            // A wide row gives the buttons a fixed column of their own at the right; a narrow one
            // puts them below the text.
            actions->setFixedWidth(236);
            layout->addWidget(actions, 0, Qt::AlignVCenter);
        } else {
            column->addWidget(actions);
        }
    }
}

void BookCard::setPosition(int position)
{
    m_cover->setColorIndex(library::fallbackColorIndex(position));
}

// Does nothing on a card built without a shelf callback, as it has no such button. While busy the
// button is disabled, but its label and colours still follow `shelved`.
void BookCard::setShelved(bool shelved, bool busy)
{
    if (!m_shelf)
        return;
    m_shelf->setEnabled(!busy);
    m_shelf->setLabel(shelved ? QStringLiteral("✓ 已在书架") : QStringLiteral("＋ 加入书架"));
    m_shelf->setLook(shelved ? pillLook(QColor::fromRgba(paleGreen), QColor::fromRgba(green))
                             : pillLook(theme::accent, Qt::white));
    m_shelf->setProperty("shelved", shelved);
}

void BookCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // In rows the cover's width follows from the height: less the margins of 14 above and below,
    // at three to four. A card 148 high gives 120 * 0.75 = 90.
    if (m_form == Layout::Rows)
        m_cover->setFixedWidth(qRound((height() - 28) * 0.75));
    // A narrow cell has no room for the two labels side by side: they stack, still equal.
    const auto direction = m_form == Layout::Grid && width() < stackedActionsBelow ? QBoxLayout::TopToBottom
                                                                                   : QBoxLayout::LeftToRight;
    // Compared first, so an ordinary resize does not touch the inner layout.
    if (m_actionsLayout->direction() != direction)
        m_actionsLayout->setDirection(direction);
}

void BookCard::paintEvent(QPaintEvent *)
{
    // Every card of a size looks the same underneath: drawn once, shared.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Nothing in this drawing may depend on the book or the shelf state, since cards share the
    // result.
    paintShared(this, QStringLiteral("bookCard"), [box](QPainter &into) {
        into.setPen(QPen(QColor::fromRgba(cardBorder), 1));
        into.setBrush(QColor(theme::white));
        into.drawRoundedRect(box, cardRadius, cardRadius);
    });
}

QWidget *BookCard::buildActions(std::function<void()> onShelf, std::function<void()> onDetail)
{
    auto *row = new QWidget(this);
    row->setObjectName(QStringLiteral("actions"));
    auto *layout = new QBoxLayout(QBoxLayout::LeftToRight, row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // Kept for resizeEvent, which switches the buttons between side by side and stacked.
    m_actionsLayout = layout;
    const int height = m_wide ? 36 : 42;
    // Without a shelf callback the detail button is alone and takes the full width. The test has
    // to come before the callback is moved into the connection.
    if (onShelf) {
        m_shelf = new PillButton(QString(), pillLook(theme::accent, Qt::white), height, row);
        m_shelf->setObjectName(QStringLiteral("shelfButton"));
        // Ignoring the width hint lets the equal stretch alone divide the row, so both buttons are
        // equally wide despite labels of different length.
        m_shelf->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        layout->addWidget(m_shelf, 1);
        // The button was made without a label; this gives it its first one, and needs m_shelf to
        // be set already.
        setShelved(false, false);
        QObject::connect(m_shelf, &QPushButton::clicked, this, std::move(onShelf));
    }
    auto *detail = new PillButton(QStringLiteral("查看详情"),
                                  pillLook(QColor::fromRgba(paleGrey), theme::text), height, row);
    detail->setObjectName(QStringLiteral("detailButton"));
    detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    layout->addWidget(detail, 1);
    QObject::connect(detail, &QPushButton::clicked, this, std::move(onDetail));
    return row;
}

} // namespace library_detail
