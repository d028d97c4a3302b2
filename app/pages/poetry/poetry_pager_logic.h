#pragma once

#include "services/paged_list_logic.h"

#include <QString>

// The paging every list of the poetry section shares: pages of 20 from the count already loaded,
// complete once a page brings nothing or the entries reach the server's total.
class PoetryPager : public PagedListLogic
{
public:
    static constexpr int pageSize = 20;
    // A further page is asked for when the scroll position comes this close to the end.
    static constexpr int nearEndDistance = 320;
    static QString endLine() { return QStringLiteral("· 已经到底了 ·"); }

    PoetryPager() : PagedListLogic(paged_list::EndRule::Total, pageSize) {}

    using PagedListLogic::applyFirstPage;
    using PagedListLogic::applyMore;
    // The first page of the load of `generation`: `count` entries of `total`.
    bool applyFirstPage(int generation, int count, qint64 total)
    {
        return applyFirstPage(generation, paged_list::PageInfo{count, total});
    }
    // A further page: `count` entries of `total`.
    bool applyMore(const Ticket &ticket, int count, qint64 total)
    {
        return applyMore(ticket, paged_list::PageInfo{count, total});
    }

    // True when a scroll position lies within the near-end distance of `maximum`.
    static bool isNearEnd(int position, int maximum)
    {
        return PagedListLogic::isNearEnd(position, maximum, nearEndDistance);
    }
};
