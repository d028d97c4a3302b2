#pragma once

#include "services/paged_list_logic.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The series page without its widgets: the texts that differ by series type, and the page's
// state with its loads (the series with the shelf, the items of one level page by page, and the
// shelf button).
namespace series {

// A reading series holds books; any other is a course of lessons. Only the words differ.
struct Words
{
    QString itemUnit;    // "本" / "课"
    QString levelWord;   // after the number of levels
    QString itemWord;    // after the number of items
    QString columnTitle; // over the level column
    QString columnHint;  // under it
    QString badgeUnit;   // after the level's item count in the panel badge
    QString allLoaded;   // the load-more bar once every item is in
};
Words wordsFor(bool reading);

// The card's number: the position plus one, at least two digits ("01", "10", "120").
QString lessonNumber(int position);
// The item's title, else "Lesson " and the position plus one.
QString lessonTitle(const QJsonObject &item, int position);
// The cover placeholder's lines: the original name, else the name; more than two words give
// the first two, one per line, otherwise the text stays whole.
QStringList placeholderLines(const QJsonObject &series);
// The own id of the first shelf entry that holds the series (0 when that entry has none), or
// nothing when no entry holds it.
std::optional<qint64> shelfEntryOf(const QJsonArray &shelf, qint64 seriesId);
// The level shown first: the one with `initialLevelId`, else the first.
int firstLevelIndex(const QJsonArray &levels, std::optional<qint64> initialLevelId);

} // namespace series

class SeriesState : public QObject
{
    Q_OBJECT
public:
    // The list asks for the next page when the end is nearer than this.
    static constexpr int nearEndDistance = 400;
    static constexpr int pageSize = 20;

    SeriesState(qint64 seriesId, std::optional<qint64> initialLevelId, QObject *parent = nullptr);

    // Told every level the page selects, the first one included.
    void setOnLevelChanged(std::function<void(qint64 levelId)> callback)
    {
        m_onLevelChanged = std::move(callback);
    }

    qint64 seriesId() const { return m_seriesId; }
    bool isLoading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    bool isLoaded() const { return m_loaded; }
    const QJsonObject &record() const { return m_series; }
    const QJsonArray &levels() const { return m_levels; }
    int levelIndex() const { return m_levelIndex; }
    // The active level, or an empty object when the series has none.
    QJsonObject activeLevel() const;
    const QList<QJsonObject> &items() const { return m_items; }
    // The level's count, or what the pages brought once an empty page ended the list early.
    qint64 total() const;
    bool isLoadingItems() const { return m_pager.isLoading() || m_pager.isLoadingMore(); }
    bool hasMore() const { return !m_pager.isDone() && m_items.size() < m_pager.total(); }
    bool inShelf() const { return m_inShelf; }
    bool isShelfBusy() const { return m_shelfBusy; }
    bool isReading() const;
    series::Words words() const { return series::wordsFor(isReading()); }

    // Loads the series and the shelf together, then selects the first level to show.
    QCoro::Task<> loadSeries();
    // Empties the list and loads the level from its first item (also for the active level).
    QCoro::Task<> selectLevel(int index);
    // The active level from its first item (`offset` 0), or its next page; does nothing while a
    // page is on its way or when the list is complete.
    QCoro::Task<> fetchItems(int offset);
    // The scrolling list reports how far its end is (nothing while it is not on screen); the
    // next page loads when that is nearer than nearEndDistance and more items exist.
    void checkNearEnd(std::optional<int> remaining);
    // Adds the series to the shelf, or removes it; the state changes only once the server agreed.
    QCoro::Task<> toggleShelf();

Q_SIGNALS:
    // Loading, failed or loaded: the page draws itself anew.
    void loadChanged();
    // Another level is active (or the same one again) and its list was emptied.
    void levelSelected();
    // Items arrived: those from `first` on are new (0 means the whole list).
    void itemsAppended(int first);
    // A page started or ended, or the total changed.
    void itemsStateChanged();
    void shelfChanged();

private:
    // The first page of the load of `generation`, or the further page of `more`.
    QCoro::Task<> fetchPage(int generation, std::optional<PagedListLogic::Ticket> more);

    qint64 m_seriesId;
    std::optional<qint64> m_initialLevelId;
    std::function<void(qint64)> m_onLevelChanged;

    QJsonObject m_series;
    QJsonArray m_levels;
    int m_levelIndex = 0;
    QList<QJsonObject> m_items;
    // Every level choice starts a new load: a page that was asked for an earlier choice is
    // dropped. The level's count is the total until a page tells another.
    PagedListLogic m_pager{paged_list::EndRule::Total, pageSize};
    bool m_loading = true;
    bool m_loaded = false;
    std::optional<QString> m_error;
    bool m_inShelf = false;
    bool m_shelfBusy = false;
    int m_seriesLoad = 0;
};
