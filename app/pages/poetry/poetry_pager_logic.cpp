/*
 * Tracks one list's paging by numbering its loads: startLoad() raises the generation, and an
 * answer carrying an older number is refused without touching the state.
 */
#include "pages/poetry/poetry_pager_logic.h"

int PoetryPager::startLoad()
{
    ++m_generation;
    m_loading = true;
    m_loadingMore = false;
    m_done = false;
    return m_generation;
}

bool PoetryPager::applyFirstPage(int generation, int count, qint64 total)
{
    if (generation != m_generation)
        return false;
    m_loaded = count;
    m_total = total;
    // An empty page ends the list even below the total; otherwise 20 loaded of 45 leaves it open.
    m_done = count == 0 || m_loaded >= total;
    m_loading = false;
    return true;
}

bool PoetryPager::endLoad(int generation)
{
    if (generation != m_generation)
        return false;
    m_loading = false;
    return true;
}

std::optional<PoetryPager::Ticket> PoetryPager::beginMore()
{
    // One request at a time: a further page waits for the first page and for any page already
    // under way.
    if (m_loading || m_loadingMore || m_done)
        return std::nullopt;
    m_loadingMore = true;
    return Ticket{m_generation, m_loaded};
}

bool PoetryPager::applyMore(const Ticket &ticket, int count, qint64 total)
{
    if (ticket.generation != m_generation)
        return false;
    m_loaded += count;
    m_done = count == 0 || m_loaded >= total;
    m_loadingMore = false;
    return true;
}

bool PoetryPager::moreFailed(const Ticket &ticket)
{
    if (ticket.generation != m_generation)
        return false;
    m_loadingMore = false;
    return true;
}
