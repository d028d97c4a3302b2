/*
 * Fits the general paged list to the poetry section. The constructor fixes the page size, the end
 * rule and the end line, while applyFirstPage() and setSource() convert poetry pages into the base
 * class's pages through generalPage(). The free functions supply what a view plugs in: a page
 * reader, a builder of poem rows and a label for an empty list.
 */
#include "pages/poetry/poetry_paged_list.h"

#include "pages/poetry/poetry_pager.h"
#include "pages/poetry/poetry_text_logic.h"
#include "pages/poetry/poetry_theme.h"
#include "pages/poetry/poetry_view_kit.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

PagedList::Page generalPage(const poetry_lists::Page &page)
{
    return PagedList::Page{page.items, page.total};
}

} // namespace

PoetryPagedList::PoetryPagedList(RowFor rowFor, QObject *owner)
    : PagedList(std::move(rowFor), paged_list::EndRule::Total, PoetryPager::pageSize, owner)
{
    setEndLine([] { return poetryEndLine(); });
    setEndLineName(QStringLiteral("poetryEndLine"));
}

bool PoetryPagedList::applyFirstPage(int generation, const poetry_lists::Page &page)
{
    return PagedList::applyFirstPage(generation, generalPage(page));
}

// Only the ticket's offset is handed to `fetch`; its generation is not, so a poetry fetch cannot
// tell which load it serves.
void PoetryPagedList::setSource(Fetch fetch, Read read)
{
    PagedList::setSource(
        [fetch = std::move(fetch)](const PagedListLogic::Ticket &next) { return fetch(next.offset); },
        [read = std::move(read)](const QJsonObject &answer) { return generalPage(read(answer)); });
}

QLabel *poetryListEmptyLabel(const QString &text)
{
    QLabel *label = poetryLabel(text, poetrySans(13, poetry_colors::hint));
    label->setObjectName(QStringLiteral("poetryListEmpty"));
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumHeight(80);
    return label;
}

PoetryPagedList::Read poetryPageReader(poetry_lists::Items rule)
{
    return [rule](const QJsonObject &answer) { return poetry_lists::readPage(answer, rule); };
}

PoetryPagedList::RowFor poetryPoemRows(QObject *view, std::function<void(const QString &slug)> open)
{
    // The QPointer turns null once the view is destroyed, so a late tap does nothing. The slug is
    // read while the row is built, so the tap no longer needs the poem object.
    return [view = QPointer<QObject>(view), open = std::move(open)](const QJsonObject &poem) -> QWidget * {
        return new PoemRow(poem, [view, open, slug = poetry_text::of(poem, QLatin1StringView("slug"))] {
            if (view && open) {
                // Copies: the call replaces the view, and this row with it.
                const auto call = open;
                const QString target = slug;
                call(target);
            }
        });
    };
}
