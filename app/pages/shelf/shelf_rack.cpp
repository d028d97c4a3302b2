/*
 * Draws the shelf as rows of three books on planks and turns mouse input into open and menu
 * requests. ShelfRack holds the entries and gives LazyRows makeSlot() to create slots with; a slot
 * tells a click from a long press or right click, and its PaperBook shows the picture or a
 * fallback face. Sizes run down from the width: it gives the book size, which gives the row
 * height, and planks, grid and heightForWidth() all build on the same rowHeight(). The lined paper
 * behind the page is painted here too.
 */
#include "pages/shelf/shelf_rack.h"

#include "pages/shelf/shelf_logic.h"
#include "widgets/lazy_rows.h"
#include "widgets/theme.h"
#include "widgets/box_shadow.h"
#include "widgets/buttons.h"
#include "widgets/line_clamp_label.h"
#include "widgets/elided_label.h"
#include "widgets/icons.h"
#include "widgets/network_image.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleHints>

#include <algorithm>
#include <cmath>

namespace {

constexpr qreal coverRadius = 4;
constexpr int plankHeight = 10;
constexpr int titleTop = 16; // below the top of the plank
constexpr int rowGap = 30;   // after each row
constexpr int titleHeight = 20;
constexpr int fallbackPadding = 10;
constexpr int spineWidth = 10;
constexpr QRgb paperColour = 0xFFFBF8F2;
constexpr QRgb paperLineColour = 0x0D6B5B3E;
constexpr int paperLineStep = 5;
constexpr int paperTileHeight = 64;
constexpr QRgb plankTop = 0xFFFFFFFF;
constexpr QRgb plankBottom = 0xFFEDE8DF;
constexpr QRgb plankShadow = 0x1F3C2F1E;
constexpr QRgb pageBlockColour = 0xFFF3EEE4;
constexpr QRgb pageBlockEdge = 0xFFDCD4C6;
constexpr QRgb pressedFill = 0x0F1A1A22;

// The distance from the top of one row to the next: a book 176.88 high gives 177 + 16 + 20 + 30 =
// 243. The grid is told the gap as its spacing, so it gets this value less rowGap. The plank adds
// nothing, as its 10 pixels lie within titleTop.
int rowHeight(qreal bookHeight)
{
    return int(std::ceil(bookHeight)) + titleTop + titleHeight + rowGap;
}

} // namespace

// The cover: the fallback face painted beneath the picture view.
class PaperBook::Cover : public QWidget
{
public:
    Cover(PaperBook *book) : QWidget(book), m_book(book) { markAsSurface(this); }

protected:
    // The colour is filled in either case; title, rule and icon are added only while no picture is
    // ready. They are placed from the bottom up. On a cover of 132 × 177 the inner area runs from
    // y 12 to 165, the icon is 132 × 0.14 = 18.48 high and starts at 146.52, the rule lies at
    // 136.52, and the title gets the 116.52 above 128.52.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), coverRadius, coverRadius);
        p.fillPath(shape, m_book->fallbackColor());
        if (!m_book->showsFallback())
            return;

        const QRectF inner = QRectF(rect()).adjusted(fallbackPadding, fallbackPadding + 2, -fallbackPadding,
                                                     -fallbackPadding - 2);
        const qreal iconSize = std::clamp(width() * 0.14, 12.0, 20.0);
        const QRectF icon(inner.center().x() - iconSize / 2, inner.bottom() - iconSize, iconSize, iconSize);
        const QColor light = QColor::fromRgba(0xEEFFFFFF);
        paintIcon(&p, icon, QStringLiteral("menu_book"), light);
        const QRectF rule(inner.center().x() - 12, icon.top() - 10, 24, 1.5);
        p.fillRect(rule, QColor::fromRgba(0x99FFFFFF));

        QFont font = theme::sans(std::clamp(width() * 0.1, 10.0, 14.0), QFont::Medium);
        const QRectF textArea(inner.left(), inner.top(), inner.width(), rule.top() - 8 - inner.top());
        // Cut to three lines beforehand, since TextDontClip would let a longer title run over the
        // rule and the icon.
        const QString lines = clampLines(m_book->title(), font, int(textArea.width()), 3);
        p.setFont(font);
        p.setPen(light);
        p.drawText(textArea, Qt::AlignCenter | Qt::TextDontClip, lines);
    }

private:
    PaperBook *m_book;
};

namespace {

// A shade along the spine, over the picture.
class SpineShade : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // Runs from dark at the outer edge over a faint highlight at 35% to nothing, so the shade has
    // no visible border on the picture.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QLinearGradient shade(0, 0, width(), 0);
        shade.setColorAt(0, QColor::fromRgba(0x38000000));
        shade.setColorAt(0.35, QColor::fromRgba(0x14FFFFFF));
        shade.setColorAt(1, QColor::fromRgba(0x00000000));
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The shape is wider than the widget by the corner radius, 14 for a width of 10. Its right
        // corners fall outside and are cut off, so only the left ones are round, like the cover's.
        path.addRoundedRect(QRectF(0, 0, width() + coverRadius, height()), coverRadius, coverRadius);
        p.fillPath(path, shade);
    }
};

} // namespace

// The spine is created after the picture and so lies above it. Without a URL there is no picture
// at all, and the fallback face stays for good.
PaperBook::PaperBook(const QString &title, const QString &coverUrl, int index, QSizeF size, QWidget *parent)
    : QWidget(parent), m_title(title), m_index(index), m_size(size), m_cover(new Cover(this))
{
    // The slot handles the mouse. This lets presses on the book, its children included, go through
    // to it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    attachBoxShadow(m_cover, BoxShadow{QColor::fromRgba(0x3A2A2118), QPointF(2, 6), 12, coverRadius});
    if (!coverUrl.isEmpty()) {
        m_picture = new NetworkImage(m_cover);
        m_picture->setFit(NetworkImage::Fit::Cover);
        m_picture->setCornerRadius(coverRadius);
        m_picture->setMaxDecodeSize(QSize(400, 540));
        // A picture that fails leaves the fallback face, which the cover draws.
        connect(m_picture, &NetworkImage::statusChanged, m_cover, qOverload<>(&QWidget::update));
        // Comes last, so that the fit, the corners and the decode limit are set and the cover
        // already listens for the status when loading begins.
        m_picture->setUrl(coverUrl);
    }
    m_spine = new SpineShade(m_cover);
    m_spine->setAttribute(Qt::WA_TransparentForMouseEvents);
    setBookSize(size);
}

QColor PaperBook::fallbackColor() const
{
    return QColor::fromRgba(shelf::fallbackColor(m_index));
}

// True while the picture is still loading as well as after a failure, so the face stands in until
// the picture is ready.
bool PaperBook::showsFallback() const
{
    return !m_picture || m_picture->status() != NetworkImage::Status::Ready;
}

// Rounds up to whole pixels and adds the strip for the page block. A changed pixel size leads to
// resizeEvent(), which places the children. Sizes that round alike, such as widths of 120.2 and
// 120.6, both 121, need no new placing, because resizeEvent() rounds the same way.
void PaperBook::setBookSize(QSizeF size)
{
    m_size = size;
    setFixedSize(int(std::ceil(size.width())) + pageBlockWidth, int(std::ceil(size.height())));
}

void PaperBook::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QRect cover(0, 0, int(std::ceil(m_size.width())), height());
    m_cover->setGeometry(cover);
    if (m_picture)
        m_picture->setGeometry(m_cover->rect());
    m_spine->setGeometry(0, 0, std::min(spineWidth, cover.width()), cover.height());
    m_spine->raise();
}

void PaperBook::paintEvent(QPaintEvent *)
{
    // The page block: paper edges that show beside the cover's right edge.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal coverWidth = std::ceil(m_size.width());
    // Begins 8 pixels under the cover, which as a child is drawn over it, so no gap shows at the
    // cover's rounded corners. It is 3 pixels shorter than the cover at the top and at the bottom.
    const QRectF block(coverWidth - 8, 3, 8 + pageBlockWidth - 1, height() - 6);
    p.setPen(QPen(QColor::fromRgba(pageBlockEdge), 1));
    p.setBrush(QColor::fromRgba(pageBlockColour));
    p.drawRoundedRect(block, 2, 2);
    p.setPen(QPen(QColor::fromRgba(pageBlockEdge), 0.6));
    for (int i = 1; i < pageBlockWidth - 1; i += 2)
        p.drawLine(QPointF(coverWidth + i, block.top() + 2), QPointF(coverWidth + i, block.bottom() - 2));
}

ShelfBookSlot::ShelfBookSlot(const QJsonObject &entry, int index, QSizeF bookSize, QWidget *parent)
    : QAbstractButton(parent), m_entry(entry)
{
    setObjectName(QStringLiteral("shelfBook"));
    setCursor(Qt::PointingHandCursor);
    const QString title = entry.value(QLatin1String("title")).toString();
    const QString cover = entry.value(QLatin1String("cover_url")).toString();
    setAccessibleName(title);
    if (!title.isEmpty())
        setToolTip(plainToolTip(title));

    m_book = new PaperBook(title, cover, index, bookSize, this);
    theme::TextStyle style;
    style.font = theme::sans(13, QFont::DemiBold);
    style.color = theme::text;
    m_title = new ElidedLabel(title, style, this);
    m_title->setObjectName(QStringLiteral("shelfBookTitle"));
    m_title->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_hold.setSingleShot(true);
    // m_held is set before the signal goes out, so a release that arrives while the menu is
    // opening is already known to belong to the long press.
    connect(&m_hold, &QTimer::timeout, this, [this] {
        // A long press asks for the menu; the release that follows opens nothing.
        m_held = true;
        setDown(false);
        Q_EMIT menuRequested();
    });
}

void ShelfBookSlot::setBookSize(QSizeF size)
{
    m_book->setBookSize(size);
    place();
}

void ShelfBookSlot::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    place();
}

// Centres the cover alone, and the page block's strip hangs over to the right: in a slot 280 wide,
// a book of 132 starts at 74. For a height of 176.88 the title starts at 177 + 16 = 193, 6 pixels
// below the plank's lower edge.
void ShelfBookSlot::place()
{
    const QSizeF size = m_book->bookSize();
    m_book->move(qRound((width() - size.width()) / 2), 0);
    const int top = int(std::ceil(size.height())) + titleTop;
    m_title->setGeometry(4, top, std::max(0, width() - 8), m_title->height());
}

// The book and the title are children and drawn later, so the pressed fill shows only around them.
void ShelfBookSlot::paintEvent(QPaintEvent *)
{
    if (!isDown())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(pressedFill));
    p.drawRoundedRect(QRectF(rect()).adjusted(2, -4, -2, 0), 12, 12);
}

// A right press is accepted but kept from QAbstractButton; accepting it brings the release here,
// where the menu is asked for. Other presses clear m_held, so a mark left by a long press whose
// release never arrived cannot swallow the next click.
void ShelfBookSlot::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    m_held = false;
    if (event->button() == Qt::LeftButton) {
        m_pressAt = event->position().toPoint();
        m_hold.start(QGuiApplication::styleHints()->mousePressAndHoldInterval());
    }
    QAbstractButton::mousePressEvent(event);
}

// Movement beyond the drag distance ends the long press but not the click. With a distance of 10,
// a pointer 6 across and 5 down from the press makes 11 and stops the timer; exactly 10 does not.
void ShelfBookSlot::mouseMoveEvent(QMouseEvent *event)
{
    if (m_hold.isActive() && (event->position().toPoint() - m_pressAt).manhattanLength() >
                                 QGuiApplication::styleHints()->startDragDistance())
        m_hold.stop();
    QAbstractButton::mouseMoveEvent(event);
}

// After a long press the left release is swallowed here and the mark cleared in the same step;
// other left releases go on to QAbstractButton, which emits clicked(). A right release counts only
// inside the slot, so moving off it first cancels the menu.
void ShelfBookSlot::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        event->accept();
        if (rect().contains(event->position().toPoint()))
            Q_EMIT menuRequested();
        return;
    }
    m_hold.stop();
    if (event->button() == Qt::LeftButton && std::exchange(m_held, false)) {
        event->accept();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

ShelfRack::ShelfRack(EntryAction onOpen, EntryAction onMenu, QWidget *parent)
    : QWidget(parent), m_onOpen(std::move(onOpen)), m_onMenu(std::move(onMenu))
{
    setObjectName(QStringLiteral("shelfRack"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag layouts would not ask heightForWidth(), and the rack would keep the height
    // of its size hint at every width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_grid = new LazyRows([this](int index) { return makeSlot(index); }, this);
    // The same 3 is in the row counts of heightForWidth() and plankRects(); they must change
    // together, or planks and books drift apart.
    m_grid->setColumns(3);
    m_grid->setSpacing(0, rowGap);
    // A first value for the width at construction; place() sets it again on each resize and each
    // change of items.
    m_grid->setRowHeight(rowHeight(bookSize().height()) - rowGap);
}

// The index picks the entry and the fallback colour. m_items must already hold the entry when the
// grid calls this. The handlers read the slot's own entry, so they do not depend on the index
// later.
ShelfBookSlot *ShelfRack::makeSlot(int index)
{
    auto *slot = new ShelfBookSlot(m_items.at(index), index, bookSize());
    connect(slot, &QAbstractButton::clicked, this, [this, slot] {
        if (m_onOpen)
            m_onOpen(slot->entry());
    });
    connect(slot, &ShelfBookSlot::menuRequested, this, [this, slot] {
        if (m_onMenu)
            m_onMenu(slot->entry());
    });
    return slot;
}

// m_items is replaced first, because the grid may call makeSlot() during the calls that follow.
// Entries are compared whole and by position: from A B C D to A X Y D E, positions 1 and 2 form
// one run and are remade, A and D keep their slots, and E is left to the new count. An appended
// page therefore remakes none of the earlier slots.
void ShelfRack::setItems(const QList<QJsonObject> &items)
{
    const QList<QJsonObject> before = std::exchange(m_items, items);
    m_grid->setCountKeeping(int(items.size()));
    // Runs of changed entries get new slots; the others keep theirs.
    const qsizetype common = std::min(before.size(), items.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (before.at(i) == items.at(i))
            continue;
        qsizetype last = i;
        while (last + 1 < common && before.at(last + 1) != items.at(last + 1))
            ++last;
        m_grid->remake(int(i), int(last));
        i = last;
    }
    updateGeometry();
    place();
    update();
}

// The cast relies on makeSlot() being the source of all the grid's widgets. The result covers the
// slots that exist at present, which can be fewer than the entries.
QList<ShelfBookSlot *> ShelfRack::bookSlots() const
{
    QList<ShelfBookSlot *> shown;
    for (QWidget *widget : m_grid->shownWidgets())
        shown << static_cast<ShelfBookSlot *>(widget);
    return shown;
}

// A widget 1000 wide gets a rack of 860 that starts at 70; below the maximum the rack takes the
// full width.
QRectF ShelfRack::rackRect() const
{
    const qreal w = std::min<qreal>(width(), shelf::rackMaxWidth);
    return {(width() - w) / 2, 0, w, qreal(height())};
}

QSizeF ShelfRack::bookSize() const
{
    return shelf::bookSize(rackRect().width());
}

// The row count is rounded up: 7 entries give (7 + 2) / 3 = 3 rows, and none give 0. With books
// 176.88 high that makes 3 × 243 = 729. The width asked about is used, not the present one, since
// layouts ask before they resize.
int ShelfRack::heightForWidth(int width) const
{
    const qsizetype rows = (m_items.size() + 2) / 3;
    const QSizeF book = shelf::bookSize(std::min<qreal>(width, shelf::rackMaxWidth));
    return int(rows) * rowHeight(book.height());
}

QSize ShelfRack::sizeHint() const
{
    const int width = int(shelf::rackMaxWidth);
    return {width, heightForWidth(width)};
}

// Each plank starts where the rounded-up book height ends, so the books stand on it: with a row
// step of 243 and books 176.88 high, the tops are at 177, 420, 663.
QList<QRectF> ShelfRack::plankRects() const
{
    const QRectF rack = rackRect();
    const QSizeF book = bookSize();
    const int step = rowHeight(book.height());
    QList<QRectF> planks;
    const qsizetype rows = (m_items.size() + 2) / 3;
    for (qsizetype row = 0; row < rows; ++row)
        planks << QRectF(rack.left(), row * step + std::ceil(book.height()), rack.width(), plankHeight);
    return planks;
}

void ShelfRack::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void ShelfRack::place()
{
    const QRectF rack = rackRect();
    const QSizeF book = bookSize();
    // Both edges are rounded, not the width: at a widget width of 861 they are 0.5 and 860.5,
    // which become 1 and 861 and keep 860 between them.
    m_grid->setGeometry(qRound(rack.left()), 0, qRound(rack.right()) - qRound(rack.left()), height());
    m_grid->setRowHeight(rowHeight(book.height()) - rowGap);
    // Only existing slots need the new size; those made later take bookSize() in makeSlot().
    for (ShelfBookSlot *slot : bookSlots())
        if (slot->book()->bookSize() != book)
            slot->setBookSize(book);
}

void ShelfRack::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The shadow reaches below its plank, so a plank just above the dirty area may still have
    // something to draw in it. The margin of 10 covers the shadow's 6.
    const QRectF dirty = QRectF(event->rect()).adjusted(0, -plankHeight, 0, plankHeight);
    for (const QRectF &plank : plankRects()) {
        if (!plank.intersects(dirty))
            continue;
        // Moved down by 10 and shortened by 4, the shadow of a plank from 177 to 187 fills 187 to
        // 193, set in by 4 pixels on each side.
        p.fillRect(plank.translated(0, plankHeight).adjusted(4, 0, -4, -plankHeight + 6),
                   QColor::fromRgba(plankShadow));
        QLinearGradient fill(plank.topLeft(), plank.bottomLeft());
        fill.setColorAt(0, QColor::fromRgba(plankTop));
        fill.setColorAt(1, QColor::fromRgba(plankBottom));
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(plank, 3, 3);
    }
}

void ShelfPaperPainter::paint(QPainter &painter, const QSizeF &size)
{
    const QRectF page(QPointF(0, 0), size);
    const QColor paper = QColor::fromRgba(paperColour);
    const QColor line = QColor::fromRgba(paperLineColour);
    // The paper repeats every few pixels across and not at all down: one tile of it, filled
    // over the page in one go. A fill per line costs a pass each, and every tall fill is handed
    // out to worker threads and waited for, which each scroll frame paid for a line at a time.
    if (painter.device() && painter.device()->devicePixelRatio() == 1) {
        // Built on the first call and kept for later ones, which works because its colours are
        // constants. The brush repeats it from the painter's origin, so the lines fall at x 0, 5,
        // 10, the same places as in the loop below.
        static const QImage tile = [&] {
            QImage image(paperLineStep, paperTileHeight, QImage::Format_RGB32);
            QPainter p(&image);
            p.fillRect(image.rect(), paper);
            p.fillRect(QRectF(0, 0, 1, paperTileHeight), line);
            return image;
        }();
        painter.fillRect(page, QBrush(tile));
        return;
    }
    // At other pixel ratios, or without a device, the lines are drawn one by one in logical
    // pixels: a width of 12 gets them at 0, 5 and 10.
    painter.fillRect(page, paper);
    for (int x = 0; x < size.width(); x += paperLineStep)
        painter.fillRect(QRectF(x, 0, 1, size.height()), line);
}
