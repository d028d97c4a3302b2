/*
 * Paints tags as tiles and arranges them in a grid whose column count follows its width. The grid
 * keeps the tags as a JSON array and gives LazyRows a count and a factory, so a tile is built from
 * its array entry when LazyRows asks for that index. The array therefore has to change before
 * LazyRows is told a new count, and the layout is told afterwards because the height depends on
 * it. Placing the rows and computing the height use the same column rule, tile height and gap, so
 * the space asked for matches the rows put into it.
 */
#include "pages/poetry/poetry_tag_grid.h"

#include "pages/poetry/poetry_tags_logic.h"
#include "pages/poetry/poetry_text_logic.h"
#include "pages/poetry/poetry_theme.h"
#include "widgets/lazy_rows.h"
#include "widgets/text_beginning.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QPainter>
#include <QResizeEvent>
#include <QTextLayout>

#include <cmath>

namespace {

constexpr theme::Argb kTileHover{0xFFE7EEFB};
constexpr int kTilePadding = 16;
constexpr qreal kNameSize = 16;
// A multiple of the font size: 16 × 1.35 = 21.6 pixels from one name line to the next, whatever
// height the font itself reports.
constexpr qreal kNameHeight = 1.35;

// Desktop text is not scaled by the platform; the tiles keep their base height.
constexpr qreal kTextScale = 1.0;

// Whole pixels, 110 at scale 1. The row height given to LazyRows and heightForWidth() must both
// come from here, or the last row would be cut or leave a gap.
int tileHeight()
{
    return int(std::round(poetry_tags::tileHeight(kTextScale)));
}

// One tag: "#" and the name on up to two lines, the count of poems at the bottom.
class TagTile : public QAbstractButton
{
public:
    TagTile(const QJsonObject &tag, QWidget *parent)
        : QAbstractButton(parent), m_name(poetry_text::of(tag, QLatin1StringView("name"))),
          m_count(poetry_tags::tileCount(tag))
    {
        setObjectName(QStringLiteral("poetryTagTile"));
        // makeTile() reads this property back to know what a click opens.
        setProperty("slug", poetry_text::of(tag, QLatin1StringView("slug")));
        setAccessibleName(QStringLiteral("#") + m_name);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        // Makes Qt repaint the tile when the pointer enters or leaves, which the fill chosen by
        // underMouse() needs.
        setAttribute(Qt::WA_Hover);
    }

    QString name() const { return m_name; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(poetry_colors::cardBorder), 1));
        p.setBrush(underMouse() || isDown() ? QColor(kTileHover) : QColor(poetry_colors::white));
        // The one-pixel pen is centred on the path, so the half-pixel inset keeps the whole border
        // inside the tile.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);

        // At least 1, so a tile narrower than its padding still gives the text layout a positive
        // width.
        const qreal width = std::max(1, this->width() - 2 * kTilePadding);
        const QFont nameFont = theme::sans(kNameSize, QFont::DemiBold);
        // Three lines at most are laid out; a very long name only as far as they reach.
        const QString text = textBeginning(QStringLiteral("#") + m_name, nameFont, width, 3);
        QTextCharFormat hash;
        hash.setForeground(QColor(poetry_colors::link));
        QTextCharFormat rest;
        rest.setForeground(QColor(poetry_colors::title));
        QTextLayout layout(text, nameFont);
        // The ranges count on the text starting with the one-character "#": position 0 takes the
        // link colour, everything after it the title colour.
        layout.setFormats({{0, 1, hash}, {1, int(text.size()) - 1, rest}});
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        const qreal lineStep = kNameSize * kNameHeight;
        layout.beginLayout();
        QList<QTextLine> lines;
        for (int i = 0; i < 3; ++i) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            // Centres the line in its 21.6 pixel step. A fallback font with taller glyphs then
            // spills evenly up and down and does not push the next line.
            line.setPosition(QPointF(0, i * lineStep + (lineStep - line.height()) / 2));
            lines.append(line);
        }
        layout.endLayout();
        const QPointF origin(kTilePadding, kTilePadding);
        if (!lines.isEmpty())
            lines.at(0).draw(&p, origin);
        if (lines.size() == 2) {
            lines.at(1).draw(&p, origin);
        } else if (lines.size() > 2) {
            // A third line would be needed: the second ends in an ellipsis.
            const QTextLine &second = lines.at(1);
            // The tail runs from the second line's start past its end, so elidedText() sees the
            // overflow it has to cut.
            const QString tail = text.mid(second.textStart());
            p.setFont(nameFont);
            p.setPen(QColor(poetry_colors::title));
            const QString cut = QFontMetricsF(nameFont).elidedText(tail, Qt::ElideRight, width);
            p.drawText(QRectF(origin.x(), origin.y() + lineStep, width, lineStep),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, cut);
        }

        const QFont countFont = theme::sans(12);
        const QFontMetricsF metrics(countFont);
        p.setFont(countFont);
        p.setPen(QColor(poetry_colors::secondary));
        // Placed from the bottom edge up: in a tile of 110 with a font height of 16 it starts at
        // 110 - 16 - 16 = 78, below the two name lines, which end at 16 + 43.2 = 59.2.
        const QRectF countBox(kTilePadding, height() - kTilePadding - metrics.height(), width,
                              metrics.height());
        p.drawText(countBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   metrics.elidedText(m_count, Qt::ElideRight, width));
    }

private:
    QString m_name;
    QString m_count;
};

} // namespace

// LazyRows gets its row height, spacing and columns before setTags() gives it a first count, so no
// rows are counted without measures.
PoetryTagGrid::PoetryTagGrid(const QJsonArray &tags, OpenSlug onOpenTag, QWidget *parent)
    : QWidget(parent), m_onOpenTag(std::move(onOpenTag)),
      m_rows(new LazyRows([this](int index) { return makeTile(index); }, this))
{
    setObjectName(QStringLiteral("PoetryTagGrid"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_rows->setRowHeight(tileHeight());
    m_rows->setSpacing(poetry_tags::tileGap, poetry_tags::tileGap);
    m_rows->setColumns(columns());
    setTags(tags);
}

QAbstractButton *PoetryTagGrid::makeTile(int index)
{
    auto *tile = new TagTile(m_tags.at(index).toObject(), nullptr);
    // The slug is copied into the handler, so a click does not depend on what setTags() has since
    // put at this index.
    connect(tile, &QAbstractButton::clicked, this, [this, slug = tile->property("slug").toString()] {
        if (m_onOpenTag) {
            const OpenSlug call = m_onOpenTag; // the call may replace the view holding the grid
            call(slug);
        }
    });
    return tile;
}

void PoetryTagGrid::setTags(const QJsonArray &tags)
{
    // Replaced first, because makeTile() indexes this array for whatever count LazyRows holds.
    m_tags = tags;
    m_rows->setCount(int(m_tags.size()));
    updateGeometry();
}

void PoetryTagGrid::appendTags(const QJsonArray &tags)
{
    // New tags go to the end, so earlier indexes still name the same tags and the tiles already
    // made stay right; hence setCountKeeping() and not setCount().
    for (const QJsonValue &tag : tags)
        m_tags.append(tag);
    m_rows->setCountKeeping(int(m_tags.size()));
    updateGeometry();
}

QList<QAbstractButton *> PoetryTagGrid::tiles() const
{
    QList<QAbstractButton *> tiles;
    // The cast holds because makeTile() is the only source of these widgets.
    for (QWidget *widget : m_rows->shownWidgets())
        tiles << static_cast<QAbstractButton *>(widget);
    return tiles;
}

QAbstractButton *PoetryTagGrid::tileAt(int index) const
{
    return static_cast<QAbstractButton *>(m_rows->widgetAt(index));
}

void PoetryTagGrid::scrollTo(int index)
{
    m_rows->scrollTo(index);
}

int PoetryTagGrid::columns() const
{
    return poetry_tags::gridColumns(width());
}

// Rounds up to whole rows: 7 tags at width 640 give 3 columns and (7 + 2) / 3 = 3 rows, so 3 × 110
// + 2 × 12 = 354. No tags return early, since zero rows would count a gap of -12.
int PoetryTagGrid::heightForWidth(int width) const
{
    if (m_tags.isEmpty())
        return 0;
    const int columns = poetry_tags::gridColumns(width);
    const int rows = int((m_tags.size() + columns - 1) / columns);
    return rows * tileHeight() + (rows - 1) * poetry_tags::tileGap;
}

QSize PoetryTagGrid::sizeHint() const
{
    // A grid not yet laid out may be very narrow; a floor of 400, two columns, keeps the hint from
    // asking for one long column.
    const int width = std::max(this->width(), 400);
    return {width, heightForWidth(width)};
}

QSize PoetryTagGrid::minimumSizeHint() const
{
    // Lets a layout make the grid narrower than its hint; the columns then drop to fit.
    return {0, 0};
}

void PoetryTagGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The columns first, so the rows are placed once at the new width.
    m_rows->setColumns(columns());
    m_rows->setGeometry(rect());
}
