#include "widgets/lazy_rows.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QScrollBar>

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

namespace {

// Cell widths whose measures are kept, the most recently used ones: a window dragged wider and
// back uses a few at most.
constexpr std::size_t keptWidths = 4;
// An item not measured at this width yet, whose height is guessed from another width.
constexpr int guessed(int height)
{
    return -height - 1;
}
// An item known at no width: it is measured before anything is placed.
constexpr int unknown = std::numeric_limits<int>::min();
// How long the measuring of what is out of sight may hold the UI thread at a time, and how long
// the view must have stood still (its width and its place) before it starts: a drag-resize
// meets a new width at every step and would measure for each.
constexpr qint64 measureSliceNs = 3'000'000;
constexpr int measureAfterMs = 150;

// Marks `cell` as the width used last and forgets the one used longest ago beyond the few kept.
template<typename Map> void useWidth(Map &map, std::vector<int> &recent, int cell)
{
    if (recent.empty() || recent.back() != cell) {
        recent.erase(std::remove(recent.begin(), recent.end(), cell), recent.end());
        recent.push_back(cell);
    }
    while (recent.size() > keptWidths) {
        map.erase(recent.front());
        recent.erase(recent.begin());
    }
}

} // namespace

LazyRows::LazyRows(Make make, QWidget *parent)
    : QWidget(parent), m_make(std::move(make)), m_measureLater(new QTimer(this))
{
    // Layouts and scroll areas ask a widget's height for their width only when its policy says so.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_measureLater->setSingleShot(true);
    connect(m_measureLater, &QTimer::timeout, this, &LazyRows::measureOutOfSight);
}

LazyRows::~LazyRows() = default;

void LazyRows::forgetMeasures()
{
    m_rows.clear();
    m_rowsUsed.clear();
    m_uniform.clear();
    m_uniformUsed.clear();
}

void LazyRows::setCount(int count)
{
    m_count = std::max(0, count);
    forgetMeasures();
    dropAll();
    updateGeometry();
    updateShown();
}

void LazyRows::setCountKeeping(int count)
{
    count = std::max(0, count);
    if (count == m_count)
        return;
    m_count = count;
    for (auto &[width, rows] : m_rows) {
        if (rows.heights.size() > std::size_t(count))
            rows.heights.resize(std::size_t(count));
        rows.tops.clear();
    }
    updateGeometry();
    updateShown();
}

void LazyRows::remake(int first, int last)
{
    first = std::max(0, first);
    if (last < first)
        return;
    for (auto it = m_shown.lower_bound(first); it != m_shown.end() && it->first <= last;) {
        drop(it->second);
        it = m_shown.erase(it);
    }
    if (m_measure) {
        // What was measured stands as a guess until the item is measured again, in sight or
        // in the pauses between events.
        for (auto &[width, rows] : m_rows) {
            for (std::size_t i = std::size_t(first); i < rows.heights.size(); ++i)
                if (rows.heights[i] >= 0)
                    rows.heights[i] = guessed(rows.heights[i]);
            rows.tops.clear();
        }
        updateGeometry();
    }
    if (first == 0) {
        m_uniform.clear();
        m_uniformUsed.clear();
    }
    updateShown();
}

void LazyRows::remeasure(int first, int last)
{
    first = std::max(0, first);
    if (!m_measure || last < first)
        return;
    for (auto &[width, rows] : m_rows) {
        const std::size_t end = std::min(rows.heights.size(), std::size_t(last) + 1);
        for (std::size_t i = std::size_t(first); i < end; ++i)
            if (rows.heights[i] >= 0)
                rows.heights[i] = guessed(rows.heights[i]);
        rows.tops.clear();
    }
    // At the width in use they are measured now, in sight or not: a scroll to one of them right
    // after finds it in its place.
    if (width() > 0 && m_count > 0) {
        rowsFor(width());
        measureRows(first / m_columns, std::min(last, m_count - 1) / m_columns);
    }
    updateGeometry();
    updateShown();
}

void LazyRows::setColumns(int columns)
{
    columns = std::max(1, columns);
    if (columns == m_columns)
        return;
    m_columns = columns;
    forgetMeasures();
    updateGeometry();
    updateShown();
}

void LazyRows::setSpacing(int horizontal, int vertical)
{
    if (horizontal == m_hSpacing && vertical == m_vSpacing)
        return;
    const bool cellsChange = horizontal != m_hSpacing;
    m_hSpacing = horizontal;
    m_vSpacing = vertical;
    if (cellsChange)
        forgetMeasures();
    else
        dropTops();
    updateGeometry();
    updateShown();
}

void LazyRows::setMargin(int pixels)
{
    m_margin = std::max(0, pixels);
    updateShown();
}

void LazyRows::setRowHeight(int height)
{
    if (height == m_rowHeight && !m_measure)
        return;
    m_rowHeight = height;
    m_measure = nullptr;
    forgetMeasures();
    updateGeometry();
    updateShown();
}

void LazyRows::setMeasure(Measure measure)
{
    m_measure = std::move(measure);
    m_rowHeight = -1;
    forgetMeasures();
    updateGeometry();
    updateShown();
}

void LazyRows::reset()
{
    dropAll();
    updateShown();
}

void LazyRows::dropTops()
{
    for (auto &[width, rows] : m_rows)
        rows.tops.clear();
}

int LazyRows::cellWidth(int width) const
{
    return std::max(0, (width - (m_columns - 1) * m_hSpacing) / m_columns);
}

int LazyRows::uniformHeight(int cell) const
{
    if (m_rowHeight >= 0)
        return m_rowHeight;
    if (m_count == 0)
        return 0;
    if (const auto known = m_uniform.find(cell); known != m_uniform.end()) {
        useWidth(m_uniform, m_uniformUsed, cell);
        return known->second;
    }
    // One probe widget, never shown, tells the height of them all. It is polished as a child,
    // as the shown ones are, so that style sheets count.
    std::unique_ptr<QWidget> probe(m_make(0));
    probe->setParent(const_cast<LazyRows *>(this));
    probe->ensurePolished();
    int height = probe->hasHeightForWidth() ? probe->heightForWidth(cell) : -1;
    if (height < 0)
        height = probe->sizeHint().height();
    height = std::max(height, probe->minimumSizeHint().height());
    height = std::max(height, probe->minimumHeight());
    m_uniform[cell] = height;
    useWidth(m_uniform, m_uniformUsed, cell);
    return height;
}

LazyRows::Rows &LazyRows::rowsAt(int cell) const
{
    auto found = m_rows.find(cell);
    if (found == m_rows.end()) {
        Rows rows;
        // A width not seen yet starts from the heights at the width used last (a drag-resize
        // moves a few pixels a step, and most items keep their height): only what comes into
        // sight is measured at once.
        if (!m_rowsUsed.empty()) {
            const std::vector<int> &near = m_rows.at(m_rowsUsed.back()).heights;
            rows.heights.reserve(near.size());
            for (const int height : near)
                rows.heights.push_back(height >= 0 ? guessed(height) : height);
        }
        found = m_rows.emplace(cell, std::move(rows)).first;
    }
    useWidth(m_rows, m_rowsUsed, cell);
    return found->second;
}

int LazyRows::measured(int index, int cell) const
{
    return std::max(0, m_measure(index, cell));
}

const LazyRows::Rows &LazyRows::rowsFor(int width) const
{
    const int cell = cellWidth(width);
    Rows &rows = rowsAt(cell);
    if (rows.heights.size() != std::size_t(m_count)) {
        rows.heights.resize(std::size_t(m_count), unknown);
        rows.tops.clear();
    }
    // Items no width has measured yet (the first width, new items) are measured now, for a slice
    // of time at most; the rest take the mean of those measured as their guess, and are measured
    // as they come into sight or once the view stands still, as at a new width. Thousands of
    // items with long texts would hold the UI thread for a second.
    QElapsedTimer slice;
    slice.start();
    qint64 measuredSum = 0;
    int measuredCount = 0;
    for (std::size_t i = 0; i < rows.heights.size(); ++i) {
        int &height = rows.heights[i];
        if (height != unknown) {
            if (height >= 0) {
                measuredSum += height;
                ++measuredCount;
            }
            continue;
        }
        rows.tops.clear();
        if (measuredCount == 0 || slice.nsecsElapsed() <= measureSliceNs) {
            height = measured(int(i), cell);
            measuredSum += height;
            ++measuredCount;
        } else {
            height = guessed(int(measuredSum / measuredCount));
        }
    }
    if (rows.tops.empty()) {
        const int rowCount = (m_count + m_columns - 1) / m_columns;
        rows.tops.reserve(std::size_t(rowCount) + 1);
        int top = 0;
        for (int row = 0; row < rowCount; ++row) {
            rows.tops.push_back(top);
            int tallest = 0;
            for (int i = row * m_columns; i < std::min(m_count, (row + 1) * m_columns); ++i) {
                const int height = rows.heights[std::size_t(i)];
                tallest = std::max(tallest, height >= 0 ? height : guessed(height));
            }
            top += tallest + m_vSpacing;
        }
        rows.tops.push_back(top);
    }
    return rows;
}

bool LazyRows::hasGuesses() const
{
    const auto found = m_rows.find(cellWidth(width()));
    return found != m_rows.end() && std::any_of(found->second.heights.begin(), found->second.heights.end(),
                                                [](int h) { return h < 0; });
}

bool LazyRows::measureRows(int firstRow, int lastRow) const
{
    const int cell = cellWidth(width());
    Rows &rows = rowsAt(cell);
    bool moved = false;
    const int end = std::min(m_count, (lastRow + 1) * m_columns);
    for (int i = std::max(0, firstRow * m_columns); i < end && std::size_t(i) < rows.heights.size(); ++i) {
        int &height = rows.heights[std::size_t(i)];
        if (height >= 0)
            continue;
        const int guess = guessed(height);
        height = measured(i, cell);
        moved |= height != guess;
    }
    if (moved)
        rows.tops.clear();
    return moved;
}

void LazyRows::measureOutOfSight()
{
    if (!m_measure || width() <= 0)
        return;
    const int cell = cellWidth(width());
    Rows &rows = rowsAt(cell);
    QElapsedTimer slice;
    slice.start();
    bool moved = false;
    std::size_t i = 0;
    for (; i < rows.heights.size(); ++i) {
        int &height = rows.heights[i];
        if (height >= 0)
            continue;
        if (slice.nsecsElapsed() > measureSliceNs)
            break;
        const int guess = guessed(height);
        height = measured(int(i), cell);
        moved |= height != guess;
    }
    if (moved) {
        rows.tops.clear();
        updateGeometry();
        updateShown();
    }
    if (i < rows.heights.size())
        m_measureLater->start(0);
}

int LazyRows::heightForWidth(int width) const
{
    const int rowCount = (m_count + m_columns - 1) / m_columns;
    if (rowCount == 0)
        return 0;
    if (!m_measure)
        return rowCount * uniformHeight(cellWidth(width)) + (rowCount - 1) * m_vSpacing;
    return rowsFor(width).tops.back() - m_vSpacing;
}

QSize LazyRows::sizeHint() const
{
    const int width = this->width() > 0 ? this->width() : 400;
    return {width, heightForWidth(width)};
}

QSize LazyRows::minimumSizeHint() const
{
    return {0, 0};
}

QRect LazyRows::itemRect(int index) const
{
    if (index < 0 || index >= m_count)
        return {};
    const int row = index / m_columns;
    const int column = index % m_columns;
    const int cell = cellWidth(width());
    int top = 0;
    int height = 0;
    if (!m_measure) {
        height = uniformHeight(cell);
        top = row * (height + m_vSpacing);
    } else {
        const Rows &rows = rowsFor(width());
        top = rows.tops[std::size_t(row)];
        height = rows.tops[std::size_t(row) + 1] - top - m_vSpacing;
    }
    // The columns share the width to the pixel; the last one ends at the right edge.
    const double share = double(width() - (m_columns - 1) * m_hSpacing) / m_columns;
    const int left = qRound(column * (share + m_hSpacing));
    const int right = column == m_columns - 1 ? width() : qRound(column * (share + m_hSpacing) + share);
    return {left, top, right - left, height};
}

QWidget *LazyRows::widgetAt(int index) const
{
    const auto found = m_shown.find(index);
    return found == m_shown.end() ? nullptr : found->second.data();
}

QList<QWidget *> LazyRows::shownWidgets() const
{
    QList<QWidget *> widgets;
    for (const auto &[index, widget] : m_shown)
        if (widget)
            widgets << widget;
    return widgets;
}

void LazyRows::scrollTo(int index)
{
    watchScrollArea();
    if (!m_area || index < 0 || index >= m_count)
        return;
    QWidget *viewport = m_area->viewport();
    const QRect item = itemRect(index);
    const QRect inView(mapTo(viewport, item.topLeft()), item.size());
    QScrollBar *bar = m_area->verticalScrollBar();
    if (inView.top() < 0)
        bar->setValue(bar->value() + inView.top());
    else if (inView.bottom() >= viewport->height())
        bar->setValue(bar->value() + std::min(inView.top(), inView.bottom() - viewport->height() + 1));
}

void LazyRows::watchScrollArea()
{
    QAbstractScrollArea *area = nullptr;
    QList<QPointer<QWidget>> between;
    for (QWidget *up = parentWidget(); up && !area; up = up->parentWidget()) {
        area = qobject_cast<QAbstractScrollArea *>(up);
        if (!area)
            between << up;
    }
    if (area == m_area && between == m_between)
        return;
    for (const QPointer<QWidget> &widget : std::as_const(m_between))
        if (widget)
            widget->removeEventFilter(this);
    if (m_area) {
        m_area->viewport()->removeEventFilter(this);
        disconnect(m_area->verticalScrollBar(), nullptr, this, nullptr);
        disconnect(m_area->horizontalScrollBar(), nullptr, this, nullptr);
    }
    m_area = area;
    // What stands between the view and the scroll area can move it without moving it within its
    // parent (a card shown above the list, say).
    m_between = between;
    for (const QPointer<QWidget> &widget : std::as_const(m_between))
        widget->installEventFilter(this);
    if (!m_area)
        return;
    m_area->viewport()->installEventFilter(this);
    // Connected after the area's own handler, which has moved the content by the time this runs.
    connect(m_area->verticalScrollBar(), &QScrollBar::valueChanged, this, &LazyRows::updateShown);
    connect(m_area->horizontalScrollBar(), &QScrollBar::valueChanged, this, &LazyRows::updateShown);
}

QRect LazyRows::sightRect() const
{
    QRect sight = rect();
    if (m_area) {
        QWidget *viewport = m_area->viewport();
        sight = QRect(mapFrom(viewport, QPoint(0, 0)), viewport->size());
    }
    return sight.adjusted(0, -m_margin, 0, m_margin);
}

void LazyRows::drop(QWidget *widget)
{
    if (!widget)
        return;
    // Hiding a widget that holds the focus hands it on, and a scroll area scrolls to where it
    // went: the view would jump back to the rows it left.
    if (QWidget *focus = QApplication::focusWidget();
        focus && (focus == widget || widget->isAncestorOf(focus)))
        focus->clearFocus();
    // Taken out now and deleted later: the press that caused this may still be in it.
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

void LazyRows::dropAll()
{
    for (auto &[index, widget] : m_shown)
        drop(widget);
    m_shown.clear();
}

void LazyRows::updateShown()
{
    if (m_updating) {
        // Placing the widgets resized the scroll area (its bar came or went): once more after.
        m_updateAgain = true;
        return;
    }
    m_updating = true;
    watchScrollArea();
    // The rows' extent as laid out at this width, which the layout gives the view only later.
    const int extent = heightForWidth(width());
    const QRect view = sightRect();
    const QRect sight = view.intersected(QRect(0, 0, std::max(1, width()), extent));
    int first = 0;
    int last = -1;
    const int rowCount = (m_count + m_columns - 1) / m_columns;
    // Measured rows may be guesses from another width, and the extent with them: what is in
    // sight is read again from the rows after each round of measuring.
    const bool inSight = m_measure ? view.bottom() >= 0 && extent > 0 : extent > 0 && !sight.isEmpty();
    if (width() > 0 && rowCount > 0 && inSight) {
        int firstRow = 0;
        int lastRow = 0;
        if (!m_measure) {
            const int step = std::max(1, uniformHeight(cellWidth(width())) + m_vSpacing);
            firstRow = sight.top() / step;
            lastRow = sight.bottom() / step;
        } else {
            // The rows in sight are measured at this width; measuring them may move the rows
            // below, and a few more may come into sight.
            for (int round = 0; round < 4; ++round) {
                const std::vector<int> &tops = rowsFor(width()).tops;
                // The last row starting at or above each edge.
                const int top = std::max(0, view.top());
                const int bottom = std::min(view.bottom(), tops.back() - 1);
                firstRow = int(std::upper_bound(tops.begin(), tops.end(), top) - tops.begin()) - 1;
                lastRow = int(std::upper_bound(tops.begin(), tops.end(), bottom) - tops.begin()) - 1;
                firstRow = std::clamp(firstRow, 0, rowCount - 1);
                lastRow = std::clamp(lastRow, firstRow, rowCount - 1);
                if (!measureRows(firstRow, lastRow))
                    break;
                updateGeometry();
            }
            if (hasGuesses())
                m_measureLater->start(measureAfterMs);
        }
        firstRow = std::clamp(firstRow, 0, rowCount - 1);
        lastRow = std::clamp(lastRow, firstRow, rowCount - 1);
        first = firstRow * m_columns;
        last = std::min(m_count - 1, (lastRow + 1) * m_columns - 1);
    }

    bool changed = false;
    for (auto it = m_shown.begin(); it != m_shown.end();) {
        if (it->first < first || it->first > last || !it->second) {
            drop(it->second);
            it = m_shown.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    for (int index = first; index <= last; ++index) {
        QPointer<QWidget> &widget = m_shown[index];
        if (!widget) {
            widget = m_make(index);
            widget->setParent(this);
            changed = true;
        }
        widget->setGeometry(itemRect(index));
        widget->show();
    }
    m_updating = false;
    if (std::exchange(m_updateAgain, false))
        QMetaObject::invokeMethod(this, &LazyRows::updateShown, Qt::QueuedConnection);
    if (changed)
        Q_EMIT shownChanged();
}

int measuredRowHeight(QWidget *probe, QWidget *list, int width)
{
    const std::unique_ptr<QWidget> owned(probe);
    probe->setParent(list);
    probe->ensurePolished();
    int height = probe->hasHeightForWidth() ? probe->heightForWidth(width) : -1;
    if (height < 0)
        height = probe->sizeHint().height();
    return std::max(height, probe->minimumSizeHint().height());
}

bool LazyRows::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange)
        watchScrollArea();
    return QWidget::event(event);
}

bool LazyRows::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
        updateShown();
    return QWidget::eventFilter(watched, event);
}

void LazyRows::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateShown();
}

void LazyRows::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    updateShown();
}

void LazyRows::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    watchScrollArea();
    updateShown();
}
