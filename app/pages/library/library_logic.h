#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The book catalogue's decisions: what a search and the chosen tags let through, the three
// orders, the tag counts, the texts of a card and where its detail link leads. The catalogue
// holds at most 200 books and works on them locally; nothing here touches a widget.
namespace library {

enum class Layout { Grid, Rows };
enum class Sort { Hot, New, Level };

// A catalogue value as a whole number: 1 for true, 0 for false, a number truncated, else 0.
qint64 number(const QJsonValue &value);

// The "热门" badge shows for `hot` true or exactly 1 (a larger number sorts higher but has no
// badge).
bool showsHotBadge(const QJsonObject &book);

// Title, original title, subtitle, item code and series code, those present, joined with single
// spaces and lower-cased: what the search looks in.
QString searchTextOf(const QJsonObject &book);

// The text forms of the book's `tags`, in order, repeats kept.
QStringList tagsOf(const QJsonObject &book);

// Whether the book passes the search text (trimmed, any case) and carries every chosen tag.
bool passes(const QJsonObject &book, const QString &searchText, const QSet<QString> &chosenTags);

// Indices into `books` of those that pass, in the order of `sort`. Books equal under the sort
// keep no particular order.
QList<int> filterAndSort(const QList<QJsonObject> &books, const QString &searchText,
                         const QSet<QString> &chosenTags, Sort sort);

struct TagStat
{
    QString tag;
    int count = 0;
    bool operator==(const TagStat &) const = default;
};
// Every tag over all books with its number of occurrences: most frequent first, then by tag
// text in code-unit order.
QList<TagStat> tagStats(const QList<QJsonObject> &books);
// How many of the most frequent tags carry the orange dot and highlight the cards' tag chips.
inline constexpr int leadingTagCount = 3;

// The card's texts.
QString subtitleOf(const QJsonObject &book);     // original title, else subtitle, else empty
QString metaOf(const QJsonObject &book);         // `meta`, else the lesson count followed by " 课"
QString coverCodeOf(const QJsonObject &book);    // series code, else item code, else "BOOK"; upper case
QStringList cardTagsOf(const QJsonObject &book); // the first three tags
// "12 册绘本" and the other fixed texts of the page.
QString countText(int count);
QString sortLabel(Sort sort);

// Covers without a picture take the shared cover gradients by their card's place in the list
// (not by the book's id), so neighbours never share a colour.
int fallbackColorIndex(int position);

// The series a book belongs to (`series_id`, else the `series`' `id`), when it names one: the
// shelf keeps series, so a book without one has nothing to put there.
std::optional<qint64> seriesOf(const QJsonObject &book);
// The series that a shelf list holds.
QSet<qint64> shelvedSeriesOf(const QJsonArray &shelf);

// Where a card's "查看详情" leads.
struct DetailTarget
{
    enum class Kind {
        NoLink,  // no link text: "未配置跳转页面"
        Invalid, // not a URI reference: nothing happens
        Series,
        News,
        Wordbook,
        Shelf,
        Unknown, // a path that names no page: "目标页面暂不可用"
    };
    Kind kind = Kind::NoLink;
    // `series_id`, else `id` of the query, when it is a whole number.
    std::optional<qint64> id;
};
DetailTarget detailTargetOf(const QJsonObject &book);

// The page's state. The search text is the page's own field; the page hands every change here.
class Catalogue
{
public:
    const QList<QJsonObject> &books() const { return m_books; }
    bool isLoading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }

    // Starts a load and returns its number. Only the latest load's outcome is taken, so a slow
    // answer never replaces a newer list.
    int beginLoad();
    // False when the load was overtaken (nothing changes).
    bool finishLoad(int number, QList<QJsonObject> books);
    bool failLoad(int number, const QString &text);
    int lastLoad() const { return m_lastLoad; }

    QString searchText() const { return m_search; }
    void setSearchText(const QString &text) { m_search = text; }
    const QSet<QString> &chosenTags() const { return m_chosenTags; }
    void toggleTag(const QString &tag);
    // Empties the search text and the chosen tags.
    void clearFilters();

    Layout layout() const { return m_layout; }
    void setLayout(Layout layout) { m_layout = layout; }
    Sort sort() const { return m_sort; }
    void setSort(Sort sort) { m_sort = sort; }

    // The shelf mark is the book's series being on the user's shelf, as the server last said.
    bool isShelved(const QJsonObject &book) const;
    void setShelvedSeries(QSet<qint64> series) { m_shelvedSeries = std::move(series); }
    void setSeriesShelved(qint64 seriesId, bool shelved);
    // A series whose shelf change is on its way takes no second press.
    bool isShelfBusy(qint64 seriesId) const { return m_shelfBusy.contains(seriesId); }
    void setShelfBusy(qint64 seriesId, bool busy);

    QList<int> filtered() const;
    QList<TagStat> tagStats() const { return library::tagStats(m_books); }

private:
    QList<QJsonObject> m_books;
    bool m_loading = true;
    std::optional<QString> m_error;
    int m_lastLoad = 0;
    QString m_search;
    QSet<QString> m_chosenTags;
    QSet<qint64> m_shelvedSeries;
    QSet<qint64> m_shelfBusy;
    Layout m_layout = Layout::Grid;
    Sort m_sort = Sort::Hot;
};

// The catalogue's books from the server, at most 200 in one request. Elements that are no
// JSON object are left out.
QCoro::Task<QList<QJsonObject>> fetchBooks();

// The series on the user's shelf.
QCoro::Task<QSet<qint64>> fetchShelvedSeries();
// Puts a series on the shelf, or takes it off (nothing to do when it is gone already).
QCoro::Task<> setSeriesOnShelf(qint64 seriesId, bool on);

} // namespace library
