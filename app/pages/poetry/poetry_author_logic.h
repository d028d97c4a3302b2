#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// The author area's rules without widgets.
namespace poetry_author {

// An author card's second line: alias and "N 首作品", empty parts dropped.
QString cardLine(const QJsonObject &author);
// The author page's line under the name: dynasty and "N 首作品".
QString metaLine(const QJsonObject &author);
// "共 N 位，按作品数排序".
QString listCount(qint64 total);
// The author's poems: "共 N 首".
QString poemsCount(qint64 total);

// The biography shows this many lines until it is unfolded.
inline constexpr int foldedLines = 3;
// Folded only when the text needs more lines than that.
inline bool biographyFolds(int lineCount)
{
    return lineCount > foldedLines;
}

// The paging of an author's poems, searched by a text. A search reload is numbered: only the
// latest one may replace the list, and applying it makes any further page asked for the list
// before it land nowhere. A further page asks with the text of the list shown, never with what
// is typed in the field and not yet searched.
class PoemsPager
{
public:
    static constexpr int pageSize = 20;

    struct Reload
    {
        int number = 0;
        QString query;
    };
    struct More
    {
        int generation = 0;
        int offset = 0;
        QString query;
    };

    Reload startReload(const QString &query);
    // False (nothing changes) when a later reload has started since.
    bool applyReload(const Reload &reload, int count, qint64 total);
    // A failed reload leaves the list, its total and whether it is complete as they were.

    std::optional<More> beginMore();
    // False when the list was replaced since the page was asked for.
    bool applyMore(const More &more, int count, qint64 pageTotal);
    bool moreFailed(const More &more);

    QString query() const { return m_query; }
    qint64 total() const { return m_total; }
    int loaded() const { return m_loaded; }
    bool isDone() const { return m_done; }
    bool isLoadingMore() const { return m_loadingMore; }

private:
    int m_reloads = 0;
    int m_generation = 0;
    QString m_query;
    qint64 m_total = 0;
    int m_loaded = 0;
    bool m_done = false;
    bool m_loadingMore = false;
};

} // namespace poetry_author
