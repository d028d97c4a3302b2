#pragma once

#include <QJsonObject>
#include <QList>
#include <QRgb>
#include <QSizeF>
#include <QString>

#include <optional>

// The decisions of the shelf page and its rack: what a tap on an entry opens, what the list
// holds as pages arrive, and the rack's measures.
namespace shelf {

inline constexpr int pageSize = 20;
// A further page is asked for when the scroll position comes this close to the end.
inline constexpr int nearEndDistance = 400;

// What a tap on a shelf entry does.
struct OpenAction
{
    enum class Kind { Nothing, Reader, Picker, Series };
    Kind kind = Kind::Nothing;
    qint64 id = 0;              // the item for the reader, or the series
    QList<QJsonObject> volumes; // the picker's volumes
    QString title;              // the picker's title
};
OpenAction openAction(const QJsonObject &entry);
// The volumes of an ebook entry: the objects of `ebook_books`, in order.
QList<QJsonObject> ebookVolumes(const QJsonObject &entry);
// The item a picker's answer opens: nothing when it was closed or the volume has no usable id.
std::optional<qint64> chosenItem(std::optional<qint64> choice);

// What stands under the rack.
enum class MoreIndicator { Ring, NoMore, Gap };
MoreIndicator moreIndicator(bool hasMore, qsizetype loaded);

// "确定从书架移除「title」？"
QString removalQuestion(const QJsonObject &entry);

// One page of the shelf as the server answers it.
struct Page
{
    QList<QJsonObject> items;
    bool hasMore = false;
};
// Nothing when `items` is there but is no list.
std::optional<Page> readPage(const QJsonObject &answer);

// The entries loaded so far, page by page. Reloads replace the list; a further page appends.
// Every change of what the list holds as a whole (a reload's answer, a removal) starts a new
// generation; a further page asked for under an older one is dropped when it arrives, so no
// entry shows twice or goes missing. Of overlapping reloads, an answer older than the one
// shown is dropped too.
class ShelfList
{
public:
    struct MoreTicket
    {
        int serial = 0;
        int generation = 0;
        int offset = 0;
    };

    const QList<QJsonObject> &items() const { return m_items; }
    bool hasMore() const { return m_hasMore; }
    // Until the first page is answered (or fails).
    bool isLoading() const { return m_loading; }
    // A further page of the present generation is on its way.
    bool isLoadingMore() const { return m_more && m_more->generation == m_generation; }

    // A reload begins; its ticket.
    int beginReload() { return ++m_reloads; }
    // False when the answer was dropped (a newer reload's answer is already shown).
    bool applyReload(int ticket, const Page &page);
    // The reload failed: the list keeps what it holds, the first load is over.
    void reloadFailed(int ticket);

    // The further page to ask for, or nothing while loading, when the list is complete or a
    // page of this generation is on its way.
    std::optional<MoreTicket> beginMore();
    // False when the page was dropped (a reload or a removal changed the list meanwhile).
    bool applyMore(const MoreTicket &ticket, const Page &page);
    // A further page ended (answered or failed): it no longer counts as on its way.
    void moreEnded(const MoreTicket &ticket);

    // Takes every entry with this `id` out of the list.
    void remove(qint64 entryId);

private:
    QList<QJsonObject> m_items;
    bool m_hasMore = false;
    bool m_loading = true;
    int m_generation = 0;
    int m_reloads = 0;
    int m_shownReload = 0;
    int m_moreSerial = 0;
    std::optional<MoreTicket> m_more;
};

// The rack: at most this wide, centred.
inline constexpr qreal rackMaxWidth = 860;
// A book of a rack `rackWidth` wide (already capped): 132 × 176.88 at most.
QSizeF bookSize(qreal rackWidth);
// The nine colours of the fallback faces.
QRgb fallbackColor(int index);

} // namespace shelf
