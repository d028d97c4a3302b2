#pragma once

#include "pages/library/library_logic.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractScrollArea;

namespace library_detail {

class BookCard;

// Places the filtered books: portrait cells of at most `cellWidth` in as many columns as fit,
// or full-width rows. A book's card is made only when its place comes near the visible part of
// the scroll area, and only the cards near it are shown; the rest wait hidden in their places.
// Narrowing, sorting and scrolling a long list so touch a screenful of cards, never all of them.
class BookGrid : public QWidget
{
public:
    using CardMaker = std::function<BookCard *(int bookIndex)>;

    BookGrid(CardMaker makeCard, QWidget *parent);

    // The area whose viewport decides which cards are near enough to show.
    void setScrollArea(QAbstractScrollArea *area);
    // The books to show, as indices of the catalogue, in their order.
    void setBooks(const QList<int> &books, library::Layout form, bool wide);
    // Deletes every card (the books or the card form changed).
    void clear();

    // The card of a book, if it was made.
    BookCard *card(int bookIndex) const { return m_cards.value(bookIndex); }
    // The cards made so far, in the order of the books.
    QList<BookCard *> cards() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // The height comes from heightForWidth; the hints never depend on the width of the moment.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // A screen's worth of room above and below the view, so a scroll step finds its cards ready.
    static constexpr int shownMargin = 480;

    int rowHeight() const;
    // Cells too narrow for the buttons side by side stack them and grow by a button.
    static int cellHeightFor(double cellWidth);
    int columnsFor(int width) const;
    double cellWidthFor(int width) const;
    // The place of the book at `position` in the list.
    QRect placeOf(int position) const;
    void place();
    void updateShown();

    CardMaker m_makeCard;
    QPointer<QAbstractScrollArea> m_area;
    QList<int> m_books;
    QHash<int, BookCard *> m_cards;
    library::Layout m_form = library::Layout::Grid;
    bool m_wide = true;
};

} // namespace library_detail
