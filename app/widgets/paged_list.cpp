/*
 * Keeps the entries loaded so far and mirrors them into the widget built last, which it holds only
 * through guarded pointers. Data can change with no widget present; the next build() then shows
 * it. loadMore() takes a ticket from the pager, awaits the fetch, has the answer read and
 * accepted, and only then appends. Whatever ends the rows is removed before the row count changes
 * and chosen anew afterwards.
 */
#include "widgets/paged_list.h"

#include "widgets/lazy_rows.h"

#include <QWidget>

PagedList::PagedList(RowFor rowFor, paged_list::EndRule rule, int pageSize, QObject *owner)
    : QObject(owner), m_rowFor(std::move(rowFor)), m_pager(rule, pageSize)
{}

QWidget *PagedList::build(QWidget *parent)
{
    auto *list = new QWidget(parent);
    m_layout = new QVBoxLayout(list);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(m_spacing);
    // The entries are read when a row comes into sight: they are the list's at that time.
    m_rows = new LazyRows([this](int index) { return m_rowFor(m_entries.at(index).toObject()); }, list);
    m_rows->setObjectName(QStringLiteral("pagedListRows"));
    m_rows->setSpacing(0, m_spacing);
    m_rows->setCount(int(m_entries.size()));
    m_layout->addWidget(m_rows);
    // The old end widget belongs to the column built before. It is forgotten, not deleted, so
    // dropEnd() never takes it out of the new layout.
    m_end = nullptr;
    addEnd();
    return list;
}

LazyRows *PagedList::rows() const
{
    return m_rows;
}

void PagedList::refresh()
{
    if (!m_layout || !m_rows)
        return;
    dropEnd();
    m_rows->setCount(int(m_entries.size()));
    addEnd();
}

paged_list::PageInfo PagedList::infoOf(const Page &page)
{
    return paged_list::PageInfo{int(page.items.size()), page.total, page.hasMore};
}

bool PagedList::applyFirstPage(int generation, const Page &page)
{
    // The pager decides first, so a refused page leaves the entries alone. An accepted one changes
    // only the data; the rows follow with refresh() or build().
    if (!m_pager.applyFirstPage(generation, infoOf(page)))
        return false;
    m_entries = page.items;
    return true;
}

void PagedList::setSource(Fetch fetch, Read read)
{
    m_fetch = std::move(fetch);
    m_read = std::move(read);
}

QCoro::Task<> PagedList::loadMore()
{
    if (!m_fetch)
        co_return;
    const std::optional<PagedListLogic::Ticket> ticket = m_pager.beginMore();
    if (!ticket)
        co_return;
    // The list may be destroyed while the fetch is awaited, so no member is touched afterwards
    // until this pointer is checked.
    QPointer self(this);
    try {
        const QJsonObject answer = co_await m_fetch(*ticket);
        if (!self)
            co_return;
        const Page page = m_read(answer);
        // Accepting the page before appending matters: addEnd() asks the pager whether the list is
        // complete, and must get the answer that includes this page.
        if (!m_pager.applyMore(*ticket, infoOf(page)))
            co_return; // a whole load replaced the list meanwhile
        append(page.items);
    } catch (const std::exception &) {
        // Errors from the fetch and from reading the answer both end here, and the ticket is
        // handed back to the pager.
        if (self)
            m_pager.moreFailed(*ticket);
    }
}

void PagedList::append(const QJsonArray &entries)
{
    for (const QJsonValue &entry : entries)
        m_entries.append(entry);
    if (!m_layout || !m_rows)
        return;
    dropEnd();
    m_rows->setCountKeeping(int(m_entries.size()));
    addEnd();
}

void PagedList::dropEnd()
{
    if (!m_end)
        return;
    m_layout->removeWidget(m_end);
    // Deletion waits for the event loop, so the widget is hidden at once to keep it from showing
    // beside its replacement.
    m_end->hide();
    m_end->deleteLater();
    m_end = nullptr;
}

void PagedList::addEnd()
{
    // Without rows, nor the spacing above what ends them.
    m_rows->setHidden(m_entries.isEmpty());
    // The empty state depends on the entries alone, not on completeness. The end line needs a
    // complete list, and only it receives the configured object name.
    if (m_entries.isEmpty() && m_emptyFor) {
        m_end = m_emptyFor();
    } else if (isComplete() && m_endFor) {
        m_end = m_endFor();
        if (!m_endLineName.isEmpty())
            m_end->setObjectName(m_endLineName);
    }
    if (m_end)
        m_layout->addWidget(m_end);
}
