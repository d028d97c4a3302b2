/*
 * Keeps the state of a series page and the texts that go with it, and reports changes through
 * signals. loadSeries() fetches the series and the shelf and then starts selectLevel(), which
 * empties the list and loads its first page through fetchPage(); further pages come from
 * checkNearEnd() by way of fetchItems(). Outdated answers are told apart by m_seriesLoad for the
 * series and by the pager's generations and tickets for item pages. After a wait a QPointer is
 * tested before members are touched, since the object may be gone by then.
 */
#include "pages/library/series_logic.h"

#include "services/api.h"
#include "services/api_content.h"
#include "services/api_study.h"
#include "services/async.h"
#include "base/errors.h"
#include "services/json.h"

#include <QPointer>
#include <QRegularExpression>

namespace series {

// The texts fill the fields of Words by position, so both lists must keep the order in which the
// struct declares them.
Words wordsFor(bool reading)
{
    if (reading)
        return {QStringLiteral("本"),
                QStringLiteral("个级别"),
                QStringLiteral("本书"),
                QStringLiteral("书籍目录"),
                QStringLiteral("选择级别查看书籍"),
                QStringLiteral("本"),
                QStringLiteral("本级别已全部加载")};
    return {QStringLiteral("课"),
            QStringLiteral("册课程"),
            QStringLiteral("个 Lesson"),
            QStringLiteral("课程目录"),
            QStringLiteral("选择册次查看课程"),
            QStringLiteral("LESSONS"),
            QStringLiteral("本册已全部加载")};
}

QString lessonNumber(int position)
{
    return QStringLiteral("%1").arg(position + 1, 2, 10, QLatin1Char('0'));
}

QString lessonTitle(const QJsonObject &item, int position)
{
    const QJsonValue title = item.value(QLatin1String("title"));
    // Only a missing title or one that is not a string gets the numbered fallback; an empty string
    // is returned as it is.
    if (title.isString())
        return title.toString();
    return QStringLiteral("Lesson ") + QString::number(position + 1);
}

QStringList placeholderLines(const QJsonObject &series)
{
    QString text = json::str(series, QLatin1String("original_name"));
    if (text.isEmpty())
        text = json::str(series, QLatin1String("name"));
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QStringList words = text.split(space, Qt::SkipEmptyParts);
    if (words.size() > 2)
        return words.mid(0, 2);
    // "Big Red Barn" gives the lines "Big" and "Red", while "Big Red" stays one line. Even an
    // empty name gives one line, so the result has one or two entries.
    return {text};
}

std::optional<qint64> shelfEntryOf(const QJsonArray &shelf, qint64 seriesId)
{
    for (const QJsonValue &value : shelf) {
        const QJsonObject entry = value.toObject();
        // The id alone does not decide: an entry of another ref_type is passed over even if its
        // content_series_id matches.
        if (json::str(entry, QLatin1String("ref_type")) == QLatin1String("series") &&
            json::integer(entry, QLatin1String("content_series_id")) == seriesId)
            return json::integer(entry, QLatin1String("id"));
    }
    return std::nullopt;
}

// An id that is not among the levels also gives 0. That is no valid index for an empty array, so
// loadSeries() asks only when there are levels.
int firstLevelIndex(const QJsonArray &levels, std::optional<qint64> initialLevelId)
{
    if (!initialLevelId)
        return 0;
    for (int i = 0; i < levels.size(); ++i)
        if (json::integer(levels.at(i).toObject(), QLatin1String("id")) == *initialLevelId)
            return i;
    return 0;
}

} // namespace series

SeriesState::SeriesState(qint64 seriesId, std::optional<qint64> initialLevelId, QObject *parent)
    : QObject(parent), m_seriesId(seriesId), m_initialLevelId(initialLevelId)
{}

QJsonObject SeriesState::activeLevel() const
{
    if (m_levelIndex < 0 || m_levelIndex >= m_levels.size())
        return {};
    return m_levels.at(m_levelIndex).toObject();
}

// Before the first successful load this is false, so words() gives the lesson texts until the type
// is known.
bool SeriesState::isReading() const
{
    return m_loaded && json::str(m_series, QLatin1String("series_type")) == QLatin1String("reading");
}

// Replaces the series, its levels and the shelf state together once both answers are in. After a
// failure the earlier record and m_loaded stay as they were, and only the error and the loading
// flag change.
QCoro::Task<> SeriesState::loadSeries()
{
    QPointer self(this);
    const int load = ++m_seriesLoad;
    m_loading = true;
    m_error.reset();
    Q_EMIT loadChanged();
    try {
        // Both requests run at once.
        QCoro::Task<QJsonObject> seriesAnswer = ContentApi::seriesDetail(m_seriesId);
        QCoro::Task<QJsonArray> shelfAnswer = StudyApi::listShelf();
        // Waiting for one after the other costs no more than the slower request, as the second is
        // already under way. If either fails, the load as a whole fails.
        const QJsonObject record = co_await std::move(seriesAnswer);
        const QJsonArray shelf = co_await std::move(shelfAnswer);
        if (!self || load != m_seriesLoad)
            co_return;
        m_series = record;
        m_levels = json::arr(record, QLatin1String("levels"));
        m_inShelf = series::shelfEntryOf(shelf, m_seriesId).has_value();
        m_levelIndex = 0;
        m_items.clear();
        // A page of the series shown before is dropped; none is asked for until a level is.
        m_pager.endLoad(m_pager.startEmpty());
        m_loaded = true;
        m_loading = false;
        // Sent before a level is selected, so that listeners have set up for the new series by the
        // time levelSelected arrives.
        Q_EMIT loadChanged();
        if (!m_levels.isEmpty())
            runDetached(selectLevel(series::firstLevelIndex(m_levels, m_initialLevelId)), "series level");
    } catch (const AppError &error) {
        if (!self || load != m_seriesLoad)
            co_return;
        // Only an ApiException brings a text to show; other errors get the fixed message.
        const auto *apiError = dynamic_cast<const ApiException *>(&error);
        m_error = apiError ? apiError->text() : QStringLiteral("加载失败，请重试");
        m_loading = false;
        Q_EMIT loadChanged();
    }
}

QCoro::Task<> SeriesState::selectLevel(int index)
{
    if (index < 0 || index >= m_levels.size())
        co_return;
    QPointer self(this);
    const QJsonObject level = m_levels.at(index).toObject();
    // The index, the empty list and the new generation are all in place before the signal, so a
    // listener that reads the state sees the new level without the old level's items.
    m_levelIndex = index;
    m_items.clear();
    // A page still on its way belongs to the earlier choice: its answer is dropped.
    const int generation = m_pager.startEmpty(json::integer(level, QLatin1String("item_count")));
    Q_EMIT levelSelected();
    if (m_onLevelChanged)
        m_onLevelChanged(json::integer(level, QLatin1String("id")));
    // The signal and the callback run outside code, which may have destroyed this object.
    if (!self)
        co_return;
    co_await fetchPage(generation, std::nullopt);
}

// With a promised total of 50 and 40 items held, a list that has ended reports 40, and one still
// open reports 50.
qint64 SeriesState::total() const
{
    // An empty page ends the list even when the total promises more: asking again would only
    // bring the same empty page, so the list counts what it holds.
    return m_pager.isDone() ? qMin(m_pager.total(), qint64(m_items.size())) : m_pager.total();
}

QCoro::Task<> SeriesState::fetchItems(int offset)
{
    if (isLoadingItems() || m_levels.isEmpty())
        co_return;
    // The offset only tells a first page from a further one; where a further page begins is taken
    // from the pager's ticket.
    if (offset == 0) {
        const int generation = m_pager.startLoad();
        co_await fetchPage(generation, std::nullopt);
        co_return;
    }
    const std::optional<PagedListLogic::Ticket> more = m_pager.beginMore();
    if (!more)
        co_return;
    co_await fetchPage(more->generation, more);
}

// Serves both kinds of page. With `more` the answer goes to the ticket's calls of the pager,
// without it to the generation's, and when the pager refuses an answer as outdated the items stay
// untouched.
QCoro::Task<> SeriesState::fetchPage(int generation, std::optional<PagedListLogic::Ticket> more)
{
    QPointer self(this);
    Q_EMIT itemsStateChanged();
    try {
        const QJsonValue levelId = activeLevel().value(QLatin1String("id"));
        if (!levelId.isDouble())
            throw TypeError();
        const QJsonObject page =
            co_await ContentApi::seriesItems(m_seriesId, json::integer(levelId), more ? more->offset : 0);
        if (!self)
            co_return;
        QList<QJsonObject> arrived;
        for (const QJsonValue &item : json::arr(page, QLatin1String("items")))
            arrived.append(item.toObject());
        const paged_list::PageInfo info{int(arrived.size()), json::optInteger(page, QLatin1String("total"))};
        if (!(more ? m_pager.applyMore(*more, info) : m_pager.applyFirstPage(generation, info)))
            co_return; // another level was chosen meanwhile
        // Read before the list grows: with 20 items held and 20 arriving, the new ones start at
        // 20.
        const int first = more ? int(m_items.size()) : 0;
        if (more)
            m_items += arrived;
        else
            m_items = arrived;
        Q_EMIT itemsAppended(first);
        Q_EMIT itemsStateChanged();
    } catch (const AppError &) {
        // Silent: the list keeps what it has; the next scroll near the end tries again.
        if (!self || !(more ? m_pager.moreFailed(*more) : m_pager.endLoad(generation)))
            co_return;
        Q_EMIT itemsStateChanged();
    }
}

// At 399 a page is asked for, at 400 not yet. When the first page failed, the list is empty and
// the offset 0, so the same call asks for the first page again.
void SeriesState::checkNearEnd(std::optional<int> remaining)
{
    if (!remaining || !hasMore() || isLoadingItems() || *remaining >= nearEndDistance)
        return;
    runDetached(fetchItems(int(m_items.size())), "series items");
}

QCoro::Task<> SeriesState::toggleShelf()
{
    if (m_shelfBusy)
        co_return;
    QPointer self(this);
    m_shelfBusy = true;
    Q_EMIT shelfChanged();
    try {
        // m_inShelf says only whether the series is on the shelf, while removal needs the entry's
        // own id, so the shelf is read again.
        if (m_inShelf) {
            const QJsonArray shelf = co_await StudyApi::listShelf();
            if (!self)
                co_return;
            // Gone from the shelf already (removed elsewhere): nothing to delete.
            const qint64 entryId = series::shelfEntryOf(shelf, m_seriesId).value_or(0);
            if (entryId > 0) {
                co_await StudyApi::removeFromShelf(entryId);
                if (!self)
                    co_return;
            }
            m_inShelf = false;
        } else {
            co_await StudyApi::addToShelf(m_seriesId);
            if (!self)
                co_return;
            m_inShelf = true;
        }
    } catch (const AppError &) {
        // Silent: the button keeps its state and is enabled again.
    }
    // Success and failure meet here, so the busy flag is cleared after either one.
    if (!self)
        co_return;
    m_shelfBusy = false;
    Q_EMIT shelfChanged();
}
