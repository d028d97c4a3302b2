/*
 * Turns catalogue books, kept as JSON objects, into what the library page needs: search matches,
 * sort order, tag counts, card texts and link targets. Catalogue holds the page's state: the
 * loaded books, the filters, the shelved series and the series whose shelf change is under way. A
 * load starts with beginLoad, and its number must be handed back to finishLoad or failLoad. The
 * coroutines at the end talk to the content and study services and leave Catalogue untouched, so
 * the caller has to pass their results on.
 */
#include "pages/library/library_logic.h"

#include "pages/library/series_logic.h"
#include "services/api_content.h"
#include "services/api_study.h"
#include "services/format.h"
#include "services/json.h"

#include <QJsonArray>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace library {

namespace {

QString textOf(const QJsonObject &book, QLatin1StringView key)
{
    return shownText(book.value(key));
}

// A missing key and an explicit null both count as absent, while an empty string counts as
// present.
bool present(const QJsonValue &value)
{
    return !value.isUndefined() && !value.isNull();
}

// The first present, non-empty text of `keys`.
QString firstText(const QJsonObject &book, std::initializer_list<QLatin1StringView> keys)
{
    for (QLatin1StringView key : keys) {
        const QString text = textOf(book, key);
        if (!text.isEmpty())
            return text;
    }
    return {};
}

// Empty text, trailing letters as in "12a" and values beyond 64 bits all give no number, which
// keeps them apart from a real 0.
std::optional<qint64> wholeNumber(const QString &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

// Booleans are handled first so that a hot value of true sorts as 1 and false as 0.
qint64 number(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    return json::integer(value);
}

// Stricter than the sort key: only true or exactly 1 earns the badge, so a hot value of 5 or the
// string "1" shows none.
bool showsHotBadge(const QJsonObject &book)
{
    const QJsonValue hot = book.value(QLatin1String("hot"));
    return (hot.isBool() && hot.toBool()) || (hot.isDouble() && hot.toDouble() == 1.0);
}

// The fields are joined by spaces into one lower-case string, so a query may span two of them:
// title "Red Fox" and item code "A1", with nothing between, match "fox a1".
QString searchTextOf(const QJsonObject &book)
{
    QStringList parts;
    for (QLatin1StringView key : {QLatin1StringView("title"), QLatin1StringView("original_title"),
                                  QLatin1StringView("subtitle"), QLatin1StringView("item_code")}) {
        const QJsonValue value = book.value(key);
        if (present(value))
            parts << jsonText(value);
    }
    const QJsonValue code = book.value(QLatin1String("series")).toObject().value(QLatin1String("code"));
    if (present(code))
        parts << jsonText(code);
    return parts.join(QLatin1Char(' ')).toLower();
}

QStringList tagsOf(const QJsonObject &book)
{
    QStringList tags;
    for (const QJsonValue &tag : book.value(QLatin1String("tags")).toArray())
        tags << jsonText(tag);
    return tags;
}

// The query is trimmed and lower-cased to match searchTextOf. A book must carry every chosen tag,
// compared exactly and with case; a blank query or an empty tag set lets all books through.
bool passes(const QJsonObject &book, const QString &searchText, const QSet<QString> &chosenTags)
{
    const QString query = searchText.trimmed().toLower();
    if (!query.isEmpty() && !searchTextOf(book).contains(query))
        return false;
    if (chosenTags.isEmpty())
        return true;
    const QStringList tags = tagsOf(book);
    return std::all_of(chosenTags.begin(), chosenTags.end(),
                       [&tags](const QString &tag) { return tags.contains(tag); });
}

// Returns positions in `books`, not copies, so the result is valid only for that same list.
QList<int> filterAndSort(const QList<QJsonObject> &books, const QString &searchText,
                         const QSet<QString> &chosenTags, Sort sort)
{
    // The keys are read once per book, not once per comparison.
    struct Entry
    {
        int index;
        QString text;
        qint64 first;
        qint64 second;
    };
    QList<Entry> entries;
    entries.reserve(books.size());
    for (int i = 0; i < books.size(); ++i) {
        const QJsonObject &book = books.at(i);
        if (!passes(book, searchText, chosenTags))
            continue;
        Entry entry{i, {}, 0, 0};
        switch (sort) {
        case Sort::New:
            // Dates are compared as text, newest first, which relies on a format whose character
            // order is its time order. Books without a date come last.
            entry.text = textOf(book, QLatin1String("published_at"));
            break;
        case Sort::Level:
            entry.first = number(book.value(QLatin1String("level")));
            entry.second = number(book.value(QLatin1String("hot")));
            break;
        case Sort::Hot:
            entry.first = number(book.value(QLatin1String("hot")));
            entry.second = number(book.value(QLatin1String("child_count")));
            break;
        }
        entries.append(entry);
    }
    // Each comparison returns false for equal keys, as std::sort requires. By level, the easier
    // book comes first and hot only breaks ties: level 1 with hot 0 precedes level 2 with hot 9.
    std::sort(entries.begin(), entries.end(), [sort](const Entry &a, const Entry &b) {
        switch (sort) {
        case Sort::New:
            return a.text > b.text;
        case Sort::Level:
            return a.first != b.first ? a.first < b.first : a.second > b.second;
        case Sort::Hot:
            break;
        }
        return a.first != b.first ? a.first > b.first : a.second > b.second;
    });
    QList<int> order;
    order.reserve(entries.size());
    for (const Entry &entry : entries)
        order.append(entry.index);
    return order;
}

QList<TagStat> tagStats(const QList<QJsonObject> &books)
{
    // Occurrences are counted, so a tag listed twice in one book adds 2.
    QHash<QString, int> counts;
    for (const QJsonObject &book : books)
        for (const QString &tag : tagsOf(book))
            ++counts[tag];
    QList<TagStat> stats;
    stats.reserve(counts.size());
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        stats.append({it.key(), it.value()});
    // QHash has no fixed order, so the tie-break on the tag keeps the result the same from run to
    // run.
    std::sort(stats.begin(), stats.end(), [](const TagStat &a, const TagStat &b) {
        // QString's operator< compares UTF-16 code units.
        return a.count != b.count ? a.count > b.count : a.tag < b.tag;
    });
    return stats;
}

QString subtitleOf(const QJsonObject &book)
{
    return firstText(book, {QLatin1StringView("original_title"), QLatin1StringView("subtitle")});
}

QString metaOf(const QJsonObject &book)
{
    // A meta value that is present wins even if its text is empty. Otherwise the child count is
    // shown, 12 giving "12 课".
    const QJsonValue meta = book.value(QLatin1String("meta"));
    if (present(meta))
        return shownText(meta);
    return QString::number(number(book.value(QLatin1String("child_count")))) + QStringLiteral(" 课");
}

QString coverCodeOf(const QJsonObject &book)
{
    QString code = shownText(book.value(QLatin1String("series")).toObject().value(QLatin1String("code")));
    if (code.isEmpty())
        code = textOf(book, QLatin1String("item_code"));
    if (code.isEmpty())
        code = QStringLiteral("BOOK");
    return code.toUpper();
}

QStringList cardTagsOf(const QJsonObject &book)
{
    return tagsOf(book).mid(0, 3);
}

QString countText(int count)
{
    return QString::number(count) + QStringLiteral(" 册绘本");
}

QString sortLabel(Sort sort)
{
    switch (sort) {
    case Sort::Hot:
        return QStringLiteral("最热");
    case Sort::New:
        return QStringLiteral("最新");
    case Sort::Level:
        return QStringLiteral("由易到难");
    }
    return {};
}

// In C++ the remainder keeps the sign of the dividend, so 5 is added before the second remainder:
// -1 gives 4, and 7 gives 2.
int fallbackColorIndex(int position)
{
    return ((position % 5) + 5) % 5;
}

// A relative link such as "news?id=12" gives kind News with id 12. An unknown path still carries
// its id, and a known page may come without one, so callers must check both.
DetailTarget detailTargetOf(const QJsonObject &book)
{
    using Kind = DetailTarget::Kind;
    const QString link = jsonText(book.value(QLatin1String("detail_href")));
    if (link.isEmpty())
        return {Kind::NoLink, std::nullopt};
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid())
        return {Kind::Invalid, std::nullopt};

    DetailTarget target;
    const QUrlQuery query(url);
    // series_id takes precedence, and the search stops at the first key found even if its value is
    // no number: "series?series_id=abc&id=7" leaves the id empty.
    for (const QString &key : {QStringLiteral("series_id"), QStringLiteral("id")}) {
        if (query.hasQueryItem(key)) {
            target.id = wholeNumber(query.queryItemValue(key, QUrl::FullyDecoded));
            break;
        }
    }
    // The path is compared whole: "/series" is no page of ours.
    const QString path = url.path(QUrl::FullyDecoded);
    if (path == QLatin1String("series"))
        target.kind = Kind::Series;
    else if (path == QLatin1String("news"))
        target.kind = Kind::News;
    else if (path == QLatin1String("wordbook"))
        target.kind = Kind::Wordbook;
    else if (path == QLatin1String("shelf"))
        target.kind = Kind::Shelf;
    else
        target.kind = Kind::Unknown;
    return target;
}

// ---- Catalogue ----

int Catalogue::beginLoad()
{
    // Each load gets a higher number and only the newest may end. If load 2 starts while load 1 is
    // running, finishLoad(1) returns false and changes nothing, whichever reply comes first. The
    // old books stay in place meanwhile.
    m_loading = true;
    m_error.reset();
    return ++m_lastLoad;
}

bool Catalogue::finishLoad(int number, QList<QJsonObject> books)
{
    if (number != m_lastLoad)
        return false;
    m_books = std::move(books);
    m_loading = false;
    return true;
}

bool Catalogue::failLoad(int number, const QString &text)
{
    if (number != m_lastLoad)
        return false;
    // The books of the last successful load are kept beside the error.
    m_error = text;
    m_loading = false;
    return true;
}

void Catalogue::toggleTag(const QString &tag)
{
    // remove reports whether the tag was there, so one lookup decides between taking it out and
    // adding it.
    if (!m_chosenTags.remove(tag))
        m_chosenTags.insert(tag);
}

void Catalogue::clearFilters()
{
    // The sort order is not a filter and stays as chosen.
    m_search.clear();
    m_chosenTags.clear();
}

// Takes the first id above zero, from series_id and then from the nested series object. Zero and
// negative ids count as no series.
std::optional<qint64> seriesOf(const QJsonObject &book)
{
    for (const QJsonValue &id : {book.value(QLatin1String("series_id")),
                                 book.value(QLatin1String("series")).toObject().value(QLatin1String("id"))}) {
        if (const qint64 whole = json::integer(id); whole > 0)
            return whole;
    }
    return std::nullopt;
}

// Entries of other kinds are skipped, and a series listed twice appears once in the set.
QSet<qint64> shelvedSeriesOf(const QJsonArray &shelf)
{
    QSet<qint64> out;
    for (const QJsonValue &value : shelf) {
        const QJsonObject entry = value.toObject();
        if (json::str(entry, QLatin1String("ref_type")) == QLatin1String("series"))
            out.insert(json::integer(entry, QLatin1String("content_series_id")));
    }
    return out;
}

bool Catalogue::isShelved(const QJsonObject &book) const
{
    const std::optional<qint64> series = seriesOf(book);
    return series && m_shelvedSeries.contains(*series);
}

// Changes only the local set; setSeriesOnShelf makes the change on the service. Repeating a call
// with the same state does no harm.
void Catalogue::setSeriesShelved(qint64 seriesId, bool shelved)
{
    if (shelved)
        m_shelvedSeries.insert(seriesId);
    else
        m_shelvedSeries.remove(seriesId);
}

void Catalogue::setShelfBusy(qint64 seriesId, bool busy)
{
    if (busy)
        m_shelfBusy.insert(seriesId);
    else
        m_shelfBusy.remove(seriesId);
}

QList<int> Catalogue::filtered() const
{
    // Worked out afresh on each call. The indices point into m_books and go stale once finishLoad
    // replaces it.
    return filterAndSort(m_books, m_search, m_chosenTags, m_sort);
}

// Entries that are not objects are dropped, so a book's index can differ from its position in the
// service's list.
QCoro::Task<QList<QJsonObject>> fetchBooks()
{
    const QJsonArray list = co_await ContentApi::listItems();
    QList<QJsonObject> books;
    books.reserve(list.size());
    for (const QJsonValue &value : list)
        if (value.isObject())
            books.append(value.toObject());
    co_return books;
}

QCoro::Task<QSet<qint64>> fetchShelvedSeries()
{
    const QJsonArray shelf = co_await StudyApi::listShelf();
    co_return shelvedSeriesOf(shelf);
}

QCoro::Task<> setSeriesOnShelf(qint64 seriesId, bool on)
{
    if (on) {
        co_await StudyApi::addToShelf(seriesId);
        co_return;
    }
    // Removal goes by the id of the shelf entry, not of the series, so the shelf is read first. If
    // the series has no entry, nothing is sent.
    const QJsonArray shelf = co_await StudyApi::listShelf();
    if (const std::optional<qint64> entry = series::shelfEntryOf(shelf, seriesId))
        co_await StudyApi::removeFromShelf(*entry);
}

} // namespace library
