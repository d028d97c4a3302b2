#pragma once

#include "pages/poetry/poetry_lists_logic.h"
#include "pages/poetry/poetry_pager_logic.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QVBoxLayout>

#include <functional>

class QLabel;
class QWidget;

// A paged list of a poetry view: the entries loaded so far, a row for each and what ends them
// (the empty state, or the end line once the list is complete). The view builds the list's
// widget into each column it renders; a further page adds its rows below the ones shown.
class PoetryPagedList : public QObject
{
public:
    using RowFor = std::function<QWidget *(const QJsonObject &entry)>;
    using EmptyFor = std::function<QWidget *()>;
    using Fetch = std::function<QCoro::Task<QJsonObject>(int offset)>;
    using Read = std::function<poetry_lists::Page(const QJsonObject &answer)>;

    PoetryPagedList(RowFor rowFor, QObject *owner);

    // What an empty list shows; without it an empty list ends with the end line as well.
    void setEmpty(EmptyFor emptyFor) { m_emptyFor = std::move(emptyFor); }
    void setEndLineName(const QString &name) { m_endLineName = name; }
    void setSpacing(int spacing) { m_spacing = spacing; }
    // Whether the list is complete, for a list paged by another pager than its own.
    void setComplete(std::function<bool()> complete) { m_complete = std::move(complete); }

    PoetryPager &pager() { return m_pager; }
    const PoetryPager &pager() const { return m_pager; }
    const QJsonArray &entries() const { return m_entries; }

    // The list's widget for a column being built, with its rows; the one built before is no
    // longer updated.
    QWidget *build(QWidget *parent = nullptr);
    // The view dropped the widget built last.
    void detach() { m_layout = nullptr; }
    // Builds the rows shown again (what they show has changed).
    void refresh();

    // A new list. The rows shown stay until refresh().
    void setEntries(const QJsonArray &entries) { m_entries = entries; }
    // A further page: its rows go below the ones shown.
    void append(const QJsonArray &entries);
    // The first page of the load of `generation`; false (nothing changes) when a newer load began.
    bool applyFirstPage(int generation, const poetry_lists::Page &page);
    // Where further pages come from: `fetch` asks for the page from an offset, `read` reads the
    // answer.
    void setSource(Fetch fetch, Read read);
    // The next page, when the pager has one due. A failed page is silent: the next scroll near
    // the end asks for the same page.
    QCoro::Task<> loadMore();

private:
    bool isComplete() const { return m_complete ? m_complete() : m_pager.isDone(); }
    // Every row, then what ends them, into an empty layout.
    void fill();
    void appendRows(qsizetype from);
    void addEnd();

    RowFor m_rowFor;
    EmptyFor m_emptyFor;
    std::function<bool()> m_complete;
    Fetch m_fetch;
    Read m_read;
    QString m_endLineName = QStringLiteral("poetryEndLine");
    int m_spacing = 0;
    PoetryPager m_pager;
    QJsonArray m_entries;

    QPointer<QVBoxLayout> m_layout;
    // The empty state or the end line below the rows, when one is shown.
    QPointer<QWidget> m_end;
};

// The centred grey line of an empty list.
QLabel *poetryListEmptyLabel(const QString &text);

// Reads a page of a list by `rule`.
PoetryPagedList::Read poetryPageReader(poetry_lists::Items rule);

// Rows of poems (PoemRow) that call `open` with the slug of the poem tapped while `view` lasts.
PoetryPagedList::RowFor poetryPoemRows(QObject *view, std::function<void(const QString &slug)> open);
