#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

class QAbstractScrollArea;
class QTimer;

// A lazy list's row height at `width`, read off a row made for it alone (`probe`, deleted here)
// and never shown. It is polished as the list's child, as the shown rows are, so that style
// sheets count.
int measuredRowHeight(QWidget *probe, QWidget *list, int width);

// A list or a grid of cards that makes widgets only for the items in sight, plus a margin.
//
// It stands where the whole list would (in a page's column inside a scroll area, or as a scroll
// area's widget) and is as tall as all its rows, but only the rows the enclosing scroll area
// shows, and `margin` pixels above and below, have widgets. A row scrolled away loses its
// widgets; a row that stays in sight keeps them (and what they loaded) while the view moves.
//
// Item i stands in row i / columns, column i % columns; the columns share the width evenly and a
// row is as tall as its tallest cell, whose widgets are stretched to that height. Heights are
// one fixed height, or measured by the owner per item and cell width, or, by default, one height
// for all taken from item 0's widget at the cell width.
//
// Measured heights are asked once per item and width, for the few widths used most recently, so
// a relayout at a width seen before measures nothing. At the first width every item is measured;
// at a new width an item's height is first guessed from the width used last and measured when
// it comes into sight, the rest in short slices between events, so that a drag-resize measures
// only what it shows.
class LazyRows : public QWidget
{
    Q_OBJECT
public:
    // A new widget for item `index`; the view takes it as its child.
    using Make = std::function<QWidget *(int index)>;
    // Item `index`'s height at `cellWidth`.
    using Measure = std::function<int(int index, int cellWidth)>;

    explicit LazyRows(Make make, QWidget *parent = nullptr);
    ~LazyRows() override;

    // How many items there are. The widgets made so far go (the items may have changed).
    void setCount(int count);
    int count() const { return m_count; }
    // The count changes and the items kept are the same: their widgets stay (new items below, or
    // the last ones gone).
    void setCountKeeping(int count);
    // Items `first` to `last` changed: their widgets are made again, and they are measured again.
    void remake(int first, int last);
    // Items `first` to `last` changed their height (measured views only): they are measured
    // again and the rows below move, their widgets stay.
    void remeasure(int first, int last);
    // Cells per row: 1 is a list.
    void setColumns(int columns);
    int columns() const { return m_columns; }
    void setSpacing(int horizontal, int vertical);
    // How far beyond the view rows are made ahead; 300 pixels unless set.
    void setMargin(int pixels);
    void setRowHeight(int height);
    void setMeasure(Measure measure);
    // Makes the widgets in sight again (what the items show changed).
    void reset();

    // Item `index`'s widget, or null while it is out of sight.
    QWidget *widgetAt(int index) const;
    // The widgets there are, in item order.
    QList<QWidget *> shownWidgets() const;
    // Where item `index` stands within the view.
    QRect itemRect(int index) const;
    // Scrolls the enclosing scroll area so that item `index` is in sight.
    void scrollTo(int index);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // Widgets were made or dropped.
    void shownChanged();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // At one cell width: each item's height (a negative value is a guess, see the source), and
    // the top of every row with, last, the bottom of the last one.
    struct Rows
    {
        std::vector<int> heights;
        std::vector<int> tops;
    };

    void forgetMeasures();
    int cellWidth(int width) const;
    Rows &rowsAt(int cell) const;
    const Rows &rowsFor(int width) const;
    int measured(int index, int cell) const;
    // Measures the guessed items of these rows at the current width; true when a row moved.
    bool measureRows(int firstRow, int lastRow) const;
    bool hasGuesses() const;
    // A slice of the guessed items out of sight, measured between events.
    void measureOutOfSight();
    int uniformHeight(int cellWidth) const;
    // The rows' tops are reckoned again (the spacing changed).
    void dropTops();
    void watchScrollArea();
    // What the enclosing scroll area shows of the view, plus the margin.
    QRect sightRect() const;
    static void drop(QWidget *widget);
    void dropAll();
    // Makes the widgets that came into sight, drops those that left and places them all.
    void updateShown();

    Make m_make;
    Measure m_measure;
    int m_count = 0;
    int m_columns = 1;
    int m_hSpacing = 0;
    int m_vSpacing = 0;
    int m_margin = 300;
    int m_rowHeight = -1;
    // Rows per cell width, and the widths by their last use, the latest last.
    mutable std::map<int, Rows> m_rows;
    mutable std::vector<int> m_rowsUsed;
    mutable std::map<int, int> m_uniform;
    mutable std::vector<int> m_uniformUsed;
    QTimer *m_measureLater;
    std::map<int, QPointer<QWidget>> m_shown;
    QPointer<QAbstractScrollArea> m_area;
    QList<QPointer<QWidget>> m_between;
    bool m_updating = false;
    bool m_updateAgain = false;
};
