#pragma once

#include "services/paged_list_logic.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QVBoxLayout>

#include <functional>

class LazyRows;
class QWidget;

// A list loaded page by page: the entries loaded so far, a row for each and what ends them (the
// empty state, or the end line once the list is complete). The owner builds the list's widget
// into each column it renders; a further page adds its rows below the ones shown. Rows are made
// only for what the enclosing scroll area shows (LazyRows), all as tall as the first.
class PagedList : public QObject
{
public:
    // A page as the list takes it: its entries and what the paging rule reads of it.
    struct Page
    {
        QJsonArray items;
        std::optional<qint64> total{};
        bool hasMore = false;
    };

    using RowFor = std::function<QWidget *(const QJsonObject &entry)>;
    using WidgetFor = std::function<QWidget *()>;
    using Fetch = std::function<QCoro::Task<QJsonObject>(const PagedListLogic::Ticket &next)>;
    using Read = std::function<Page(const QJsonObject &answer)>;

    PagedList(RowFor rowFor, paged_list::EndRule rule, int pageSize, QObject *owner);

    // What an empty list shows; without it an empty list ends with the end line as well.
    void setEmpty(WidgetFor emptyFor) { m_emptyFor = std::move(emptyFor); }
    // The line below a complete list; without it a complete list just ends.
    void setEndLine(WidgetFor endFor) { m_endFor = std::move(endFor); }
    void setEndLineName(const QString &name) { m_endLineName = name; }
    void setSpacing(int spacing) { m_spacing = spacing; }
    // Whether the list is complete, for a list paged by another pager than its own.
    void setComplete(std::function<bool()> complete) { m_complete = std::move(complete); }

    PagedListLogic &pager() { return m_pager; }
    const PagedListLogic &pager() const { return m_pager; }
    const QJsonArray &entries() const { return m_entries; }

    // The list's widget for a column being built, with its rows; the one built before is no
    // longer updated.
    QWidget *build(QWidget *parent = nullptr);
    // The owner dropped the widget built last.
    void detach()
    {
        m_layout.clear();
        m_rows.clear();
    }
    // The rows of the widget built last, or null.
    LazyRows *rows() const;
    // Builds the rows shown again (what they show has changed).
    void refresh();

    // A new list. The rows shown stay until refresh().
    void setEntries(const QJsonArray &entries) { m_entries = entries; }
    // A further page: its rows go below the ones shown.
    void append(const QJsonArray &entries);
    // The first page of the load of `generation`; false (nothing changes) when a newer load began.
    bool applyFirstPage(int generation, const Page &page);
    // Where further pages come from: `fetch` asks for the page of a ticket, `read` reads the
    // answer.
    void setSource(Fetch fetch, Read read);
    // The next page, when the pager has one due. A failed page is silent: the next request asks
    // for the same page.
    QCoro::Task<> loadMore();

private:
    static paged_list::PageInfo infoOf(const Page &page);
    bool isComplete() const { return m_complete ? m_complete() : m_pager.isDone(); }
    void addEnd();
    void dropEnd();

    RowFor m_rowFor;
    WidgetFor m_emptyFor;
    WidgetFor m_endFor;
    std::function<bool()> m_complete;
    Fetch m_fetch;
    Read m_read;
    QString m_endLineName;
    int m_spacing = 0;
    PagedListLogic m_pager;
    QJsonArray m_entries;

    QPointer<QVBoxLayout> m_layout;
    QPointer<LazyRows> m_rows;
    // The empty state or the end line below the rows, when one is shown.
    QPointer<QWidget> m_end;
};
