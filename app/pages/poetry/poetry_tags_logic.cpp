/*
 * Computes the tag grid's measures and wording and keeps the paging state of the tag search. A
 * changed keyword starts a new generation, a load takes a ticket with that generation, the keyword
 * and the offset, and the ticket comes back with the page or the failure. A ticket of an older
 * generation leaves the state as it is.
 */
#include "pages/poetry/poetry_tags_logic.h"

#include "pages/poetry/poetry_text_logic.h"

#include <algorithm>
#include <cmath>

namespace poetry_tags {

int gridColumns(qreal width)
{
    if (width < 280)
        return 1;
    // Width 280 gives floor(1.4) = 1, raised to 2; 640 gives 3; 1500 gives 7, lowered to 6.
    return std::clamp(int(std::floor(width / 200)), 2, 6);
}

qreal tileHeight(qreal textScale)
{
    return 110 * std::clamp<qreal>(textScale, 1, 2);
}

QString countLine(const QString &keyword, qint64 total)
{
    return keyword.isEmpty() ? QStringLiteral("共 %1 个标签").arg(total)
                             : QStringLiteral("找到 %1 个相关标签").arg(total);
}

QString emptyText(const QString &keyword)
{
    return keyword.isEmpty() ? QStringLiteral("暂无标签")
                             : QStringLiteral("没有找到相关标签，试试其他关键词");
}

QString tileCount(const QJsonObject &tag)
{
    return poetry_text::of(tag, QLatin1StringView("poem_count")) + QStringLiteral(" 首相关诗词");
}

QString failedText(const QString &error)
{
    return QStringLiteral("标签暂时读不到：") + error;
}

QString retryText(const QString &failed)
{
    return failed + QStringLiteral("，点击重试");
}

} // namespace poetry_tags

bool PoetryTagSearch::typed(const QString &text)
{
    const QString keyword = text.trimmed();
    if (keyword == m_keyword)
        return false;
    ++m_generation;
    m_keyword = keyword;
    m_loaded = 0;
    m_total = 0;
    m_done = false;
    // Set before any request exists, so a scroll to the end during the typing pause gets no
    // ticket.
    m_loading = true;
    m_error.clear();
    return true;
}

std::optional<PoetryTagSearch::Ticket> PoetryTagSearch::beginLoad(bool reset)
{
    // `reset` only passes this check; the offset is already 0 because typed() cleared m_loaded.
    if (!reset && (m_loading || m_done))
        return std::nullopt;
    m_loading = true;
    m_error.clear();
    return Ticket{m_generation, m_keyword, m_loaded};
}

bool PoetryTagSearch::applyPage(const Ticket &ticket, int count, qint64 total)
{
    if (ticket.generation != m_generation)
        return false;
    m_loaded += count;
    m_total = total;
    // An empty page ends the list even below the total, or the same offset would be asked for
    // again and again.
    m_done = count == 0 || m_loaded >= total;
    m_loading = false;
    return true;
}

bool PoetryTagSearch::fail(const Ticket &ticket, const QString &errorText)
{
    if (ticket.generation != m_generation)
        return false;
    // m_loaded and m_done stay, so a retry asks for the same offset.
    m_error = poetry_tags::failedText(errorText);
    m_loading = false;
    return true;
}
