/*
 * Tracks how far a paged list has loaded and decides when another page may be requested.
 * startLoad() raises the generation, and an answer carrying an older one is refused without
 * changing anything. beginMore() hands out one ticket at a time, which applyMore() or moreFailed()
 * must settle before the next.
 */
#include "services/paged_list_logic.h"

PagedListLogic::PagedListLogic(paged_list::EndRule rule, int pageSize) : m_rule(rule), m_pageSize(pageSize)
{}

int PagedListLogic::startLoad()
{
    ++m_generation;
    m_loading = true;
    // A further page still under way will be refused as outdated, so its answer cannot clear this
    // flag.
    m_loadingMore = false;
    m_done = false;
    return m_generation;
}

int PagedListLogic::startEmpty(qint64 knownTotal)
{
    m_loaded = 0;
    m_pages = 0;
    m_total = knownTotal;
    return startLoad();
}

void PagedListLogic::take(const paged_list::PageInfo &page)
{
    m_loaded += page.count;
    ++m_pages;
    if (page.total)
        m_total = *page.total;
    if (page.count == 0) {
        m_done = true;
        return;
    }
    switch (m_rule) {
    case paged_list::EndRule::HasMoreFlag:
        m_done = !page.hasMore;
        break;
    case paged_list::EndRule::Total:
        m_done = m_loaded >= m_total;
        break;
    case paged_list::EndRule::ShortPage:
        // With a page size of 20, 19 entries end the list, while 20 leave it open for another
        // request.
        m_done = page.count < m_pageSize;
        break;
    }
}

bool PagedListLogic::applyFirstPage(int generation, const paged_list::PageInfo &page)
{
    if (generation != m_generation)
        return false;
    m_loaded = 0;
    m_pages = 0;
    take(page);
    m_loading = false;
    return true;
}

bool PagedListLogic::endLoad(int generation)
{
    if (generation != m_generation)
        return false;
    m_loading = false;
    return true;
}

std::optional<PagedListLogic::Ticket> PagedListLogic::beginMore()
{
    if (m_loading || m_loadingMore || m_done)
        return std::nullopt;
    m_loadingMore = true;
    // After a single page of 20 entries this gives offset 20 and page 2.
    return Ticket{m_generation, m_loaded, m_pages + 1};
}

bool PagedListLogic::applyMore(const Ticket &ticket, const paged_list::PageInfo &page)
{
    if (ticket.generation != m_generation)
        return false;
    take(page);
    m_loadingMore = false;
    return true;
}

bool PagedListLogic::moreFailed(const Ticket &ticket)
{
    if (ticket.generation != m_generation)
        return false;
    m_loadingMore = false;
    return true;
}
