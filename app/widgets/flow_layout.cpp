/*
 * Packs items into rows by their size hints. One routine, arrange(), does both jobs:
 * heightForWidth() runs it to measure and setGeometry() runs it to place, so the reported height
 * and the real rows agree. The layout owns its items, and each change to the list or the spacing
 * invalidates what was cached from the old arrangement.
 */
#include "widgets/flow_layout.h"

#include <QWidget>

FlowLayout::FlowLayout(QWidget *parent, int spacing, int runSpacing)
    : QLayout(parent), m_spacing(spacing), m_runSpacing(runSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // takeAt(0) gives null once the list is empty, which ends the loop. Only the items are deleted
    // here; clear() deletes their widgets too.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::setRowAlignment(Qt::Alignment alignment)
{
    m_rowAlignment = alignment;
    invalidate();
}

void FlowLayout::setSpacing(int spacing)
{
    m_spacing = spacing;
    invalidate();
}

void FlowLayout::setRunSpacing(int spacing)
{
    m_runSpacing = spacing;
    invalidate();
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

void FlowLayout::clear()
{
    while (QLayoutItem *item = takeAt(0)) {
        // The widget goes first because it is reached through its item. For an item without a
        // widget this deletes null, which does nothing.
        delete item->widget();
        delete item;
    }
}

int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    // The widest and the tallest minimum are enough, since in the narrowest case each item has a
    // row to itself.
    QSize size;
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // One row of everything; the height for a given width comes from heightForWidth().
    int width = 0;
    int height = 0;
    int visible = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        // Spacing is added before every visible item but the first: widths 40, 50 and 60 with
        // spacing 8 give 166.
        width += hint.width() + (visible++ > 0 ? m_spacing : 0);
        height = std::max(height, hint.height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int y = area.y();
    qsizetype index = 0;
    bool firstRow = true;
    while (index < m_items.size()) {
        // Collect one row.
        QList<QLayoutItem *> row;
        int rowWidth = 0;
        int rowHeight = 0;
        for (; index < m_items.size(); ++index) {
            QLayoutItem *item = m_items.at(index);
            if (item->isEmpty())
                continue;
            const QSize hint = item->sizeHint().boundedTo(QSize(std::max(1, area.width()), QWIDGETSIZE_MAX));
            const int extra = row.isEmpty() ? hint.width() : m_spacing + hint.width();
            // The first item of a row is taken without this test, so each pass moves on. With
            // width 100 and spacing 8, items of 40 and 50 fill 98; a third of 30 would need 136
            // and starts the next row.
            if (!row.isEmpty() && rowWidth + extra > area.width())
                break;
            row.append(item);
            rowWidth += extra;
            rowHeight = std::max(rowHeight, hint.height());
        }
        // Only hidden items were left, so no run spacing is added for them.
        if (row.isEmpty())
            break;
        if (!firstRow)
            y += m_runSpacing;
        firstRow = false;
        if (apply) {
            int x = area.x();
            if (m_rowAlignment & Qt::AlignHCenter)
                x += (area.width() - rowWidth) / 2;
            else if (m_rowAlignment & Qt::AlignRight)
                x += area.width() - rowWidth;
            for (QLayoutItem *item : row) {
                const QSize hint =
                    item->sizeHint().boundedTo(QSize(std::max(1, area.width()), QWIDGETSIZE_MAX));
                item->setGeometry(QRect(QPoint(x, y + (rowHeight - hint.height()) / 2), hint));
                x += hint.width() + m_spacing;
            }
        }
        y += rowHeight;
    }
    // Rows of 20 and 30 with run spacing 8 give 58, plus the vertical margins.
    return y - area.y() + contentsMargins().top() + contentsMargins().bottom();
}
