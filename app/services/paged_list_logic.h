#pragma once

#include <QtGlobal>

#include <optional>

namespace paged_list {

// How a list learns that it is complete. Every rule also ends the list on an empty page: asking
// again would only bring the same empty page.
enum class EndRule {
    // The answer says whether more follow.
    HasMoreFlag,
    // The answer carries the total: complete once the entries reach it.
    Total,
    // A page shorter than the page size is the last one.
    ShortPage,
};

// What the list needs to know of a page that arrived.
struct PageInfo
{
    int count = 0;
    // The total count, for EndRule::Total; nothing keeps the one known.
    std::optional<qint64> total{};
    // For EndRule::HasMoreFlag.
    bool hasMore = false;
};

} // namespace paged_list

// The paging state of a list loaded page by page: the page number and offset of the next page,
// the next page only while no load of the list runs and the list is not complete, and whether it
// is complete by the rule it was made with.
//
// A whole load starts a new generation (the load counter); a further page that was asked for
// under an older one is dropped when it arrives, so it never lands on the list that replaced it.
class PagedListLogic
{
public:
    struct Ticket
    {
        int generation = 0;
        int offset = 0;
        // 1 for the first page.
        int page = 1;
    };

    explicit PagedListLogic(paged_list::EndRule rule = paged_list::EndRule::Total, int pageSize = 20);

    paged_list::EndRule rule() const { return m_rule; }
    int pageSize() const { return m_pageSize; }

    // A whole load begins: nothing is complete, further pages wait. Returns its generation.
    // The entries shown (and their count and total) stay until the first page replaces them.
    int startLoad();
    // A whole load of a list that was emptied: nothing is loaded, and the total is `knownTotal`
    // (what is known before any page, for EndRule::Total).
    int startEmpty(qint64 knownTotal = 0);
    // The first page of the load of `generation` arrived; false when a newer load has begun.
    bool applyFirstPage(int generation, const paged_list::PageInfo &page);
    // The load of `generation` failed (or ended without a list); false when it was overtaken.
    bool endLoad(int generation);

    // The next page to ask for, or nothing while a load runs, a page is on its way or the list
    // is complete. The page counts as on its way until it is answered.
    std::optional<Ticket> beginMore();
    // A further page arrived; false (nothing changes) when a whole load began meanwhile.
    bool applyMore(const Ticket &ticket, const paged_list::PageInfo &page);
    // A further page failed: the list stays open, so the next request asks for the same page.
    bool moreFailed(const Ticket &ticket);

    int generation() const { return m_generation; }
    int loaded() const { return m_loaded; }
    // Pages answered in this generation.
    int pages() const { return m_pages; }
    qint64 total() const { return m_total; }
    bool isLoading() const { return m_loading; }
    bool isLoadingMore() const { return m_loadingMore; }
    bool isDone() const { return m_done; }
    // A complete list that is not empty ends with the end line.
    bool showsEndLine() const { return m_done && m_loaded > 0; }

    // True when a scroll position lies within `distance` of `maximum`.
    static bool isNearEnd(int position, int maximum, int distance) { return position > maximum - distance; }

private:
    void take(const paged_list::PageInfo &page);

    paged_list::EndRule m_rule;
    int m_pageSize;
    int m_generation = 0;
    int m_loaded = 0;
    int m_pages = 0;
    qint64 m_total = 0;
    bool m_loading = false;
    bool m_loadingMore = false;
    bool m_done = false;
};
