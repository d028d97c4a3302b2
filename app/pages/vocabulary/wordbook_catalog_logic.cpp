/*
 * Loads a filtered catalogue page by page and keeps the result for a view to read after each
 * changed(). Filter changes, scrolling and entering all lead to load(), which fetches the
 * categories if there are none, then one page, and passes it to applyPage(). m_loading holds this
 * to one chain at a time, m_filterGeneration tells whether an answer still fits the filter, and
 * m_reloadPending makes a finished chain start again from offset 0. Adding a book runs apart from
 * that chain and changes only the loaded entries' "is_added".
 */
#include "pages/vocabulary/wordbook_catalog_logic.h"

#include "pages/vocabulary/wordbook_model.h"
#include "services/api_wordbooks.h"
#include "services/async.h"
#include "base/errors.h"
#include "services/json.h"

#include <QJsonArray>
#include <QPointer>

#include <algorithm>

namespace wordbookcatalog {

namespace {

QList<QJsonObject> objectsOf(const QJsonArray &list)
{
    QList<QJsonObject> out;
    out.reserve(list.size());
    // Elements that are not objects are dropped, so the rest of the code can take each item for a
    // record.
    for (const QJsonValue &value : list)
        if (value.isObject())
            out.append(value.toObject());
    return out;
}

} // namespace

int columnsFor(int availableWidth)
{
    // Integer division rounds down: 800 px gives 2 columns, 300 px gives 0 and is raised to 1,
    // 1600 px gives 4 and is cut to 3.
    return std::clamp(availableWidth / cellWidth, 1, 3);
}

QString seriesLine(const QJsonObject &entry)
{
    const QString series = wordbook::textOr(entry, QLatin1StringView("series_name"));
    const QString level = wordbook::textOr(entry, QLatin1StringView("level_name"));
    if (level.isEmpty())
        return series;
    return series + QStringLiteral(" · ") + level;
}

QString coverLabel(const QJsonObject &entry)
{
    return wordbook::textOr(entry, QLatin1StringView("content_type"), QStringLiteral("BOOK")).toUpper();
}

std::optional<JsonBody> addBody(const QJsonObject &entry)
{
    const auto itemId = json::optInteger(entry, QLatin1StringView("content_item_id"));
    if (!itemId)
        return std::nullopt;
    // An entry without a title sends no name: the undefined value leaves the member out.
    return JsonBody{{QStringLiteral("name"), entry.value(QLatin1StringView("title"))},
                    {QStringLiteral("source_type"), QStringLiteral("book")},
                    {QStringLiteral("source_content_item_id"), *itemId}};
}

QString addFailureText(const QString &reason)
{
    return QStringLiteral("导入失败: ") + reason;
}

} // namespace wordbookcatalog

using namespace wordbookcatalog;

WordbookCatalog::WordbookCatalog(QObject *parent) : QObject(parent)
{}

bool WordbookCatalog::hasMore() const
{
    return !m_exhausted && m_entries.size() < m_total;
}

QList<QJsonObject> WordbookCatalog::activeLevels() const
{
    if (!m_series)
        return {};
    for (const QJsonObject &category : m_categories) {
        if (json::integer(category, QLatin1StringView("series_id")) != *m_series)
            continue;
        return objectsOf(category.value(QLatin1StringView("levels")).toArray());
    }
    return {};
}

void WordbookCatalog::enter()
{
    // m_loaded is set only when a page is applied, so after a failed load the next entry tries
    // again.
    if (!m_loaded)
        runDetached(load(0), "wordbook catalogue load");
}

void WordbookCatalog::selectSeries(std::optional<qint64> seriesId)
{
    m_series = seriesId;
    // A level belongs to its series, so the old one is cleared before the reload reads the filter.
    m_level.reset();
    reloadSelection();
}

void WordbookCatalog::selectLevel(std::optional<qint64> levelId)
{
    m_level = levelId;
    reloadSelection();
}

void WordbookCatalog::setSearchText(const QString &text)
{
    m_search = text;
}

void WordbookCatalog::submitSearch()
{
    reloadSelection();
}

void WordbookCatalog::loadNextPage()
{
    if (!m_loading && hasMore())
        runDetached(load(int(m_entries.size())), "wordbook catalogue page");
}

void WordbookCatalog::reloadSelection()
{
    // Raised even when a chain is running: this is what makes the page in flight count as
    // outdated.
    ++m_filterGeneration;
    if (m_loading) {
        // The chain in flight ends first; its answer belongs to the old filter.
        m_reloadPending = true;
        Q_EMIT changed();
        return;
    }
    runDetached(load(0), "wordbook catalogue load");
}

QCoro::Task<> WordbookCatalog::load(int offset)
{
    if (m_loading)
        co_return;
    // The catalogue can be destroyed during an await, so each one is followed by a check of `self`
    // before a member is touched.
    QPointer self(this);
    m_loading = true;
    Q_EMIT changed();
    try {
        if (m_categories.isEmpty()) {
            const QJsonArray categories = co_await WordbookApi::listCatalogCategories();
            if (!self)
                co_return;
            m_categories = objectsOf(categories);
            Q_EMIT changed();
        }
        // Taken together with the filter, after the categories have arrived. A series chosen while
        // they were loading raises the generation from 0 to 1 and sets the pending flag; the
        // request below already uses that series, so the flag is cleared and no second load
        // follows.
        const quint64 generation = m_filterGeneration;
        m_reloadPending = false;
        const std::optional<qint64> series = m_series;
        const std::optional<qint64> level = m_level;
        const QString search = m_search;
        const QJsonObject page = co_await WordbookApi::listCatalog(series, level, search, offset);
        if (!self)
            co_return;
        if (generation == m_filterGeneration)
            applyPage(page, offset);
    } catch (const AppError &) {
        if (!self)
            co_return;
    }
    // Must be cleared before the restart below, since load() returns at once while it is set. A
    // failed request gets here too, with the entries left as they were.
    m_loading = false;
    if (m_reloadPending) {
        m_reloadPending = false;
        runDetached(load(0), "wordbook catalogue load");
        co_return;
    }
    Q_EMIT changed();
}

void WordbookCatalog::applyPage(const QJsonObject &page, int offset)
{
    const QList<QJsonObject> items = objectsOf(page.value(QLatin1StringView("items")).toArray());
    // Offset 0 starts a new list; a later offset continues the present one.
    if (offset == 0)
        m_entries = items;
    else
        m_entries.append(items);
    m_total = json::integer(page, QLatin1StringView("total"));
    m_exhausted = items.isEmpty();
    m_loaded = true;
}

// The entry is taken by value because the coroutine still needs it after the await, when a
// caller's reference could be gone.
QCoro::Task<std::optional<QString>> WordbookCatalog::add(QJsonObject entry)
{
    const std::optional<JsonBody> body = addBody(entry);
    if (!body)
        co_return addFailureText(QStringLiteral("词库条目缺少书籍编号"));
    QPointer self(this);
    try {
        co_await WordbookApi::createWordbook(*body);
    } catch (const AppError &error) {
        co_return addFailureText(error.text());
    }
    // The wordbook was created even if the catalogue is gone by now, so the result is still a
    // success and only the marking is skipped.
    if (self)
        markAdded(json::integer(entry, QLatin1StringView("content_item_id")));
    co_return std::nullopt;
}

void WordbookCatalog::markAdded(qint64 contentItemId)
{
    bool marked = false;
    for (QJsonObject &entry : m_entries) {
        const auto id = json::optInteger(entry, QLatin1StringView("content_item_id"));
        if (id && *id == contentItemId) {
            entry.insert(QStringLiteral("is_added"), true);
            marked = true;
        }
    }
    // Silent when the book is not among the loaded entries, for instance after a filter change
    // during the request.
    if (marked)
        Q_EMIT changed();
}
