/*
 * Lays out the books as a grid or as full-width rows and asks the maker callback for a card only
 * once its place comes near the viewport. setBooks stores catalogue indices, place moves the cards
 * that exist, and updateShown creates, shows or hides them. Scrolling, a viewport resize and the
 * grid's own move or resize all end in updateShown. Cards are cached under the catalogue index, so
 * clear must run before an index comes to mean another book.
 */
#include "pages/library/library_book_grid.h"

#include "pages/library/library_book_card.h"
#include "pages/library/library_look.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QScrollBar>

#include <cmath>

using library::Layout;
using namespace library_look;

namespace {

constexpr int gridGap = 18;
constexpr int rowGap = 14;
constexpr int wideCellWidth = 260;
constexpr int narrowCellWidth = 220;
constexpr int cellHeight = 440;
constexpr int wideRowHeight = 200;
constexpr int narrowRowHeight = 240;

} // namespace

namespace library_detail {

BookGrid::BookGrid(CardMaker makeCard, QWidget *parent) : QWidget(parent), m_makeCard(std::move(makeCard))
{
    setObjectName(QStringLiteral("bookGrid"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void BookGrid::setScrollArea(QAbstractScrollArea *area)
{
    m_area = area;
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateShown(); });
    // A taller viewport can uncover more places without resizing the grid, so its resize is
    // watched too.
    area->viewport()->installEventFilter(this);
}

void BookGrid::setBooks(const QList<int> &books, Layout form, bool wide)
{
    // updateShown walks only the current books, so cards of books filtered out must be hidden
    // here. They stay in m_cards for reuse.
    const QSet<int> kept(books.begin(), books.end());
    for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it)
        if (!kept.contains(it.key()))
            it.value()->hide();
    m_books = books;
    m_form = form;
    m_wide = wide;
    place();
    updateGeometry();
}

void BookGrid::clear()
{
    for (BookCard *card : std::as_const(m_cards)) {
        // deleteLater leaves the card alive until the event loop runs, so it is hidden at once.
        card->hide();
        card->deleteLater();
    }
    m_cards.clear();
    m_books.clear();
    updateGeometry();
}

QList<BookCard *> BookGrid::cards() const
{
    QList<BookCard *> out;
    for (int book : m_books)
        if (BookCard *made = m_cards.value(book))
            out.append(made);
    return out;
}

// Gaps lie only between rows: three wide rows take 3 * 200 + 2 * 14 = 628. In the grid the row
// count is rounded up, so 10 books in 4 columns need 3 rows.
int BookGrid::heightForWidth(int width) const
{
    const auto count = m_books.size();
    if (count == 0)
        return 0;
    if (m_form == Layout::Rows)
        return int(count) * rowHeight() + int(count - 1) * rowGap;
    const int columns = columnsFor(width);
    const int rows = int((count + columns - 1) / columns);
    return rows * cellHeightFor(cellWidthFor(width)) + (rows - 1) * gridGap;
}

QSize BookGrid::sizeHint() const
{
    return {wideCellWidth, heightForWidth(4 * wideCellWidth)};
}

void BookGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void BookGrid::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    updateShown();
}

bool BookGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (m_area && watched == m_area->viewport() && event->type() == QEvent::Resize)
        updateShown();
    return QWidget::eventFilter(watched, event);
}

int BookGrid::rowHeight() const
{
    return m_wide ? wideRowHeight : narrowRowHeight;
}

int BookGrid::cellHeightFor(double cellWidth)
{
    return cellWidth < stackedActionsBelow ? cellHeight + 48 : cellHeight;
}

// Rounding up makes the cell width a maximum: at width 1000 in the wide form, 1018 / 278 gives 4
// columns of 236.5 each. The added gap offsets the one the last column lacks.
int BookGrid::columnsFor(int width) const
{
    const int cell = m_wide ? wideCellWidth : narrowCellWidth;
    return std::max(1, int(std::ceil(double(width + gridGap) / double(cell + gridGap))));
}

double BookGrid::cellWidthFor(int width) const
{
    const int columns = columnsFor(width);
    return double(width - (columns - 1) * gridGap) / columns;
}

QRect BookGrid::placeOf(int position) const
{
    const int w = width();
    if (m_form == Layout::Rows)
        return {0, position * (rowHeight() + rowGap), w, rowHeight()};
    const int columns = columnsFor(w);
    const double cell = cellWidthFor(w);
    const int column = position % columns;
    const int row = position / columns;
    // Both edges are rounded from the exact position, so rounding errors don't add up. At width
    // 1000 with 4 columns, the first cell spans 0 to 237, the second starts at 255, and the last
    // ends at 1000.
    const int x = qRound(column * (cell + gridGap));
    const int next = qRound((column + 1) * (cell + gridGap) - gridGap);
    const int height = cellHeightFor(cell);
    return {x, row * (height + gridGap), next - x, height};
}

void BookGrid::place()
{
    for (int position = 0; position < m_books.size(); ++position)
        if (BookCard *made = m_cards.value(m_books.at(position))) {
            made->setGeometry(placeOf(position));
            made->setPosition(position);
        }
    updateShown();
}

void BookGrid::updateShown()
{
    QRect near = rect();
    if (m_area) {
        QWidget *viewport = m_area->viewport();
        // mapFrom needs the viewport to be an ancestor of the grid. Scrolled to 1000 with a 700
        // high viewport, the near area runs from 520 to 2180.
        near = QRect(mapFrom(viewport, QPoint(0, 0)), viewport->size())
                   .adjusted(0, -shownMargin, 0, shownMargin);
    }
    for (int position = 0; position < m_books.size(); ++position) {
        const int book = m_books.at(position);
        const QRect place = placeOf(position);
        BookCard *made = m_cards.value(book);
        if (!place.intersects(near)) {
            if (made && !made->isHidden())
                made->hide();
            continue;
        }
        if (!made) {
            // The maker must return a card, never null, and the card must be a child of this grid
            // because its geometry is in grid coordinates.
            made = m_makeCard(book);
            m_cards.insert(book, made);
            made->setGeometry(place);
            made->setPosition(position);
        }
        if (made->isHidden())
            made->show();
    }
}

} // namespace library_detail
