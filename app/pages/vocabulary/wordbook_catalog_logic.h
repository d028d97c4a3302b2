#pragma once

#include "services/json_body.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class AppError;

// The catalogue's rules that need no state.
namespace wordbookcatalog {

inline constexpr int pageSize = 20;
// The next page loads when the grid is scrolled this close to its end.
inline constexpr int nearEndPixels = 100;
inline constexpr int cellWidth = 380;

// floor(width / 380) columns, at least 1 and at most 3.
int columnsFor(int availableWidth);
// The entry's series and level: "series · level", or the series alone without a level.
QString seriesLine(const QJsonObject &entry);
// The label of a drawn cover: `content_type` in capitals, "BOOK" when missing.
QString coverLabel(const QJsonObject &entry);
// The body that adds a book's word list as a wordbook; nothing when the entry has no numeric
// `content_item_id`.
std::optional<JsonBody> addBody(const QJsonObject &entry);
// The snack bar of a failed add.
QString addFailureText(const QString &reason);

} // namespace wordbookcatalog

// The wordbook catalogue: its categories, the chosen series, level and search text, and the
// entries loaded so far, twenty at a time. One request chain runs at a time; a filter chosen
// meanwhile is loaded as soon as the chain ends, and whatever that chain brings for the old
// filter is set aside.
class WordbookCatalog : public QObject
{
    Q_OBJECT
public:
    explicit WordbookCatalog(QObject *parent = nullptr);

    const QList<QJsonObject> &categories() const { return m_categories; }
    const QList<QJsonObject> &entries() const { return m_entries; }
    std::optional<qint64> selectedSeries() const { return m_series; }
    std::optional<qint64> selectedLevel() const { return m_level; }
    QString searchText() const { return m_search; }
    qint64 total() const { return m_total; }
    bool isLoading() const { return m_loading; }
    // A page has been loaded at least once.
    bool isLoaded() const { return m_loaded; }
    // More entries can be asked for: fewer than the total are loaded, and the last page was not
    // empty (a total that overstates the list must not page for ever).
    bool hasMore() const;
    // The level records of the chosen series (empty when none).
    QList<QJsonObject> activeLevels() const;

    // The view was entered: the first load, or a retry of a failed one.
    void enter();
    // Chips: each choice reloads from the start, also when it was already chosen.
    void selectSeries(std::optional<qint64> seriesId);
    void selectLevel(std::optional<qint64> levelId);
    // The search field's text as typed; nothing is loaded until it is submitted.
    void setSearchText(const QString &text);
    void submitSearch();
    // The grid came near its end.
    void loadNextPage();

    // One page at `offset`, categories first while there are none. Dropped while a chain runs.
    QCoro::Task<> load(int offset);

    // Adds the entry's book as a wordbook; the text to show when it failed. On success every
    // loaded entry of that book shows as added.
    QCoro::Task<std::optional<QString>> add(QJsonObject entry);

Q_SIGNALS:
    void changed();

private:
    void reloadSelection();
    void applyPage(const QJsonObject &page, int offset);
    void markAdded(qint64 contentItemId);

    QList<QJsonObject> m_categories;
    QList<QJsonObject> m_entries;
    std::optional<qint64> m_series;
    std::optional<qint64> m_level;
    QString m_search;
    qint64 m_total = 0;
    bool m_loading = false;
    bool m_loaded = false;
    bool m_exhausted = false;
    // Raised by every change of the filter; an answer asked for under an older one is set aside.
    quint64 m_filterGeneration = 0;
    bool m_reloadPending = false;
};
