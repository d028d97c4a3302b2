/*
 * Decides what opening a shelf entry does, reads pages from JSON answers and keeps the paged list
 * consistent when answers arrive late. Reloads are ordered by ticket number, while a further page
 * is accepted only if the list's generation is still the one its ticket recorded. A further page
 * starts with beginMore, goes through applyMore and finishes with moreEnded, which releases the
 * slot.
 */
#include "pages/shelf/shelf_logic.h"

#include "services/json.h"

#include <QJsonArray>

#include <algorithm>

namespace shelf {

namespace {

constexpr QRgb fallbackPalette[] = {0xFF809975, 0xFF344A69, 0xFFD2BEA0, 0xFF85AEB2, 0xFF8D515D,
                                    0xFFCBB16F, 0xFF94AEC7, 0xFF8E9D83, 0xFFCD9B89};

} // namespace

QList<QJsonObject> ebookVolumes(const QJsonObject &entry)
{
    QList<QJsonObject> volumes;
    for (const QJsonValue &value : json::arr(entry, QLatin1StringView("ebook_books")))
        if (value.isObject())
            volumes.append(value.toObject());
    return volumes;
}

OpenAction openAction(const QJsonObject &entry)
{
    OpenAction action;
    const qint64 entryItem = json::integer(entry, QLatin1StringView("entry_item_id"));
    if (json::str(entry, QLatin1StringView("reader_mode")) == QLatin1String("ebook") && entryItem > 0) {
        const QList<QJsonObject> volumes = ebookVolumes(entry);
        // A picker needs at least two volumes; with one or none, the entry's own item opens
        // directly.
        if (volumes.size() >= 2) {
            action.kind = OpenAction::Kind::Picker;
            action.volumes = volumes;
            action.title = json::str(entry, QLatin1StringView("title"));
        } else {
            action.kind = OpenAction::Kind::Reader;
            action.id = entryItem;
        }
        return action;
    }
    if (json::str(entry, QLatin1StringView("ref_type")) == QLatin1String("series")) {
        const qint64 series = json::integer(entry, QLatin1StringView("content_series_id"));
        if (series > 0) {
            action.kind = OpenAction::Kind::Series;
            action.id = series;
        }
        // A series entry without a positive id returns here and never falls through to
        // content_item_id.
        return action;
    }
    const qint64 item = json::integer(entry, QLatin1StringView("content_item_id"));
    if (item > 0) {
        action.kind = OpenAction::Kind::Reader;
        action.id = item;
    }
    return action;
}

std::optional<qint64> chosenItem(std::optional<qint64> choice)
{
    if (!choice || *choice < 1)
        return std::nullopt;
    return choice;
}

MoreIndicator moreIndicator(bool hasMore, qsizetype loaded)
{
    if (hasMore)
        return MoreIndicator::Ring;
    // The end notice needs more than one page of items; exactly pageSize items still give Gap.
    return loaded > pageSize ? MoreIndicator::NoMore : MoreIndicator::Gap;
}

QString removalQuestion(const QJsonObject &entry)
{
    return QStringLiteral("确定从书架移除「") + json::str(entry, QLatin1StringView("title")) +
           QStringLiteral("」？");
}

std::optional<Page> readPage(const QJsonObject &answer)
{
    Page page;
    const QJsonValue items = answer.value(QLatin1String("items"));
    // Absent or null items mean an empty page; any other type that is not an array rejects the
    // answer.
    if (!items.isUndefined() && !items.isNull() && !items.isArray())
        return std::nullopt;
    for (const QJsonValue &value : items.toArray())
        if (value.isObject())
            page.items.append(value.toObject());
    page.hasMore = json::flag(answer, QLatin1StringView("has_more"));
    return page;
}

bool ShelfList::applyReload(int ticket, const Page &page)
{
    m_loading = false;
    // An answer older than the one shown is dropped: after ticket 5, ticket 4 changes no items.
    if (ticket < m_shownReload)
        return false;
    m_shownReload = ticket;
    m_items = page.items;
    m_hasMore = page.hasMore;
    // Makes applyMore refuse pages requested for the previous list.
    ++m_generation;
    return true;
}

void ShelfList::reloadFailed(int)
{
    m_loading = false;
}

std::optional<ShelfList::MoreTicket> ShelfList::beginMore()
{
    if (m_loading || !m_hasMore || isLoadingMore())
        return std::nullopt;
    // Records the generation and current length, so with 40 items the ticket carries 40.
    m_more = MoreTicket{++m_moreSerial, m_generation, int(m_items.size())};
    return m_more;
}

bool ShelfList::applyMore(const MoreTicket &ticket, const Page &page)
{
    if (ticket.generation != m_generation)
        return false;
    m_items.append(page.items);
    m_hasMore = page.hasMore;
    return true;
}

void ShelfList::moreEnded(const MoreTicket &ticket)
{
    // Comparing serials keeps a late finish from releasing a newer request.
    if (m_more && m_more->serial == ticket.serial)
        m_more.reset();
}

void ShelfList::remove(qint64 entryId)
{
    const auto removed = m_items.removeIf([entryId](const QJsonObject &entry) {
        return json::integer(entry, QLatin1StringView("id")) == entryId;
    });
    // A pending page was requested at the old length and no longer lines up; if nothing matched,
    // it stays valid.
    if (removed > 0)
        ++m_generation;
}

QSizeF bookSize(qreal rackWidth)
{
    // A rack width of 360 gives (120 - 12) * 0.82 = 88.56; widths of 36 or less give 0.
    const qreal width = std::clamp((rackWidth / 3 - 12) * 0.82, 0.0, 132.0);
    return {width, width * 1.34};
}

QRgb fallbackColor(int index)
{
    constexpr int count = int(std::size(fallbackPalette));
    // The second modulo handles negative indexes: with 9 colours, -1 becomes 8, the last one.
    return fallbackPalette[((index % count) + count) % count];
}

} // namespace shelf
