#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// The tag area's rules without widgets: the grid's measures, its texts and the tag search.
namespace poetry_tags {

inline constexpr int tileGap = 12;
// A search waits this long after the last change of the field.
inline constexpr int debounceMs = 300;

// Columns for the width the grid gets: 1 below 280, else one per 200, from 2 to 6.
int gridColumns(qreal width);
// The tiles' height for the text scale: 110, growing with the scale up to twice that.
qreal tileHeight(qreal textScale);

QString countLine(const QString &keyword, qint64 total); // "找到 N 个相关标签" / "共 N 个标签"
QString emptyText(const QString &keyword);
QString tileCount(const QJsonObject &tag); // "N 首相关诗词"
QString failedText(const QString &error);  // "标签暂时读不到：…"
QString retryText(const QString &failed);  // "…，点击重试"

} // namespace poetry_tags

// The tag list filtered by a keyword, paged. Every new keyword raises the generation; a page,
// a failure or the end of a load asked for under an older one changes nothing, so only the
// latest keyword's tags are ever shown.
class PoetryTagSearch
{
public:
    struct Ticket
    {
        int generation = 0;
        QString keyword;
        int offset = 0;
    };

    // The field's text changed. True when its trimmed text is another keyword: the list is
    // emptied and waits (loading) for the search that the caller starts after the pause.
    bool typed(const QString &text);

    // The next page for the keyword in force. Without `reset`, nothing while a load runs or
    // waits, or once the list is complete; `reset` is the delayed search's own request.
    std::optional<Ticket> beginLoad(bool reset = false);
    bool applyPage(const Ticket &ticket, int count, qint64 total);
    bool fail(const Ticket &ticket, const QString &errorText);

    QString keyword() const { return m_keyword; }
    int generation() const { return m_generation; }
    int loaded() const { return m_loaded; }
    qint64 total() const { return m_total; }
    bool isLoading() const { return m_loading; }
    bool isDone() const { return m_done; }
    QString error() const { return m_error; }

    // The footer under the grid.
    bool offersLoadMore() const { return !m_loading && m_error.isEmpty() && !m_done; }
    bool showsEmpty() const { return m_done && m_loaded == 0; }

private:
    QString m_keyword;
    int m_generation = 0;
    int m_loaded = 0;
    qint64 m_total = 0;
    bool m_loading = false;
    bool m_done = false;
    QString m_error;
};
