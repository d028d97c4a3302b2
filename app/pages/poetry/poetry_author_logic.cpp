/*
 * Turns author fields and totals into display lines and tells which paged answers may still change
 * the poem list. Two counters do the latter: m_reloads advances when a search starts, m_generation
 * only when its answer is applied. The old list can therefore go on paging until the new one
 * arrives.
 */
#include "pages/poetry/poetry_author_logic.h"

#include "pages/poetry/poetry_lists_logic.h"
#include "pages/poetry/poetry_text_logic.h"

namespace poetry_author {

namespace {

QString works(const QJsonObject &author)
{
    return poetry_text::of(author, QLatin1StringView("poem_count")) + QStringLiteral(" 首作品");
}

} // namespace

QString cardLine(const QJsonObject &author)
{
    return poetry_lists::joined({poetry_text::of(author, QLatin1StringView("alias")), works(author)});
}

QString metaLine(const QJsonObject &author)
{
    return poetry_lists::joined({poetry_text::of(author, QLatin1StringView("dynasty_name")), works(author)});
}

QString listCount(qint64 total)
{
    return QStringLiteral("共 %1 位，按作品数排序").arg(total);
}

QString poemsCount(qint64 total)
{
    return QStringLiteral("共 %1 首").arg(total);
}

PoemsPager::Reload PoemsPager::startReload(const QString &query)
{
    return {++m_reloads, query.trimmed()};
}

bool PoemsPager::applyReload(const Reload &reload, int count, qint64 total)
{
    if (reload.number != m_reloads)
        return false;
    ++m_generation;
    m_query = reload.query;
    m_loaded = count;
    m_total = total;
    // An empty answer ends the paging whatever total says, as the next request would only repeat
    // the same offset.
    m_done = count == 0 || count >= total;
    // A page still in flight carries the old generation, so its own answer can no longer clear
    // this flag.
    m_loadingMore = false;
    return true;
}

std::optional<PoemsPager::More> PoemsPager::beginMore()
{
    if (m_loadingMore || m_done)
        return std::nullopt;
    m_loadingMore = true;
    // With 40 of 45 poems loaded the offset is 40; five more give 45 >= 45 and finish the list.
    return More{m_generation, m_loaded, m_query};
}

bool PoemsPager::applyMore(const More &more, int count, qint64 pageTotal)
{
    if (more.generation != m_generation)
        return false;
    m_loaded += count;
    // The count shown stays the search's; the page's own total says whether the list is complete.
    m_done = count == 0 || m_loaded >= pageTotal;
    m_loadingMore = false;
    return true;
}

bool PoemsPager::moreFailed(const More &more)
{
    if (more.generation != m_generation)
        return false;
    m_loadingMore = false;
    return true;
}

} // namespace poetry_author
