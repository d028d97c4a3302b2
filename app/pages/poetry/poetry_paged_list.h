#pragma once

#include "pages/poetry/poetry_lists_logic.h"
#include "pages/poetry/poetry_pager_logic.h"
#include "widgets/paged_list.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QVBoxLayout>

#include <functional>

class QLabel;
class QWidget;

// A paged list of a poetry view: pages of 20 ended by the server's total, with the section's
// end line below a complete list.
class PoetryPagedList : public PagedList
{
public:
    using Fetch = std::function<QCoro::Task<QJsonObject>(int offset)>;
    using Read = std::function<poetry_lists::Page(const QJsonObject &answer)>;
    using EmptyFor = WidgetFor;

    PoetryPagedList(RowFor rowFor, QObject *owner);

    // The first page of the load of `generation`; false (nothing changes) when a newer load began.
    bool applyFirstPage(int generation, const poetry_lists::Page &page);
    // Where further pages come from: `fetch` asks for the page from an offset, `read` reads the
    // answer.
    void setSource(Fetch fetch, Read read);
};

// The centred grey line of an empty list.
QLabel *poetryListEmptyLabel(const QString &text);

// Reads a page of a list by `rule`.
PoetryPagedList::Read poetryPageReader(poetry_lists::Items rule);

// Rows of poems (PoemRow) that call `open` with the slug of the poem tapped while `view` lasts.
PoetryPagedList::RowFor poetryPoemRows(QObject *view, std::function<void(const QString &slug)> open);
