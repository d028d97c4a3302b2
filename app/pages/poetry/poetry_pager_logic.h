#pragma once

#include <QString>

#include <optional>

// The paging state every list of the poetry section shares: pages of 20 from the count already
// loaded, the next page only while no load of the list runs and the list is not complete, and
// complete once a page brings nothing or the entries reach the server's total.
//
// A whole load starts a new generation; a further page that was asked for under an older one
// is dropped when it arrives, so it never lands on the list that replaced it.
class PoetryPager
{
public:
    static constexpr int pageSize = 20;
    // A further page is asked for when the scroll position comes this close to the end.
    static constexpr int nearEndDistance = 320;
    static QString endLine() { return QStringLiteral("· 已经到底了 ·"); }

    struct Ticket
    {
        int generation = 0;
        int offset = 0;
    };

    // A whole load begins: nothing is complete, further pages wait. Returns its generation.
    int startLoad();
    // The first page of the load of `generation` arrived; false when a newer load has begun.
    bool applyFirstPage(int generation, int count, qint64 total);
    // The load of `generation` failed (or ended without a list); false when it was overtaken.
    bool endLoad(int generation);

    // The next page to ask for, or nothing while a load runs, a page is on its way or the list
    // is complete. The pager counts that page as on its way until it is answered.
    std::optional<Ticket> beginMore();
    // A further page arrived; false (nothing changes) when a whole load began meanwhile.
    bool applyMore(const Ticket &ticket, int count, qint64 total);
    // A further page failed: the list stays open, so the next scroll asks for the same page.
    bool moreFailed(const Ticket &ticket);

    int loaded() const { return m_loaded; }
    qint64 total() const { return m_total; }
    bool isLoading() const { return m_loading; }
    bool isLoadingMore() const { return m_loadingMore; }
    bool isDone() const { return m_done; }
    // A complete list that is not empty ends with the end line.
    bool showsEndLine() const { return m_done && m_loaded > 0; }

    // True when a scroll position lies within the near-end distance of `maximum`.
    static bool isNearEnd(int position, int maximum) { return position > maximum - nearEndDistance; }

private:
    int m_generation = 0;
    int m_loaded = 0;
    qint64 m_total = 0;
    bool m_loading = false;
    bool m_loadingMore = false;
    bool m_done = false;
};
