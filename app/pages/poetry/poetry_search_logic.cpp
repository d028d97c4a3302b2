/*
 * Reads search answers into typed values and keeps the state of one search: the kind asked for,
 * the results held and whether a request is on its way. The caller takes a Ticket from startLoad
 * or beginMore, sends the request and hands the ticket back with the answer or the failure.
 * startLoad raises the generation, so outcomes of earlier tickets return false and leave the model
 * as it is. body then tells what to draw.
 */
#include "pages/poetry/poetry_search_logic.h"

#include "base/errors.h"
#include "services/json.h"

namespace poetry_search {

const QList<Kind> &kinds()
{
    static const QList<Kind> list{{all, QStringLiteral("全部")},
                                  {poem, QStringLiteral("诗词")},
                                  {author, QStringLiteral("诗人")},
                                  {tag, QStringLiteral("标签")}};
    return list;
}

Look lookOf(const QString &kind)
{
    if (kind == author)
        return Look::Author;
    if (kind == tag)
        return Look::Tag;
    return Look::Poem;
}

QString labelOf(Look look)
{
    switch (look) {
    case Look::Author:
        return QStringLiteral("诗人");
    case Look::Tag:
        return QStringLiteral("标签");
    case Look::Poem:
        break;
    }
    return QStringLiteral("诗词");
}

namespace {

// An explicit JSON null counts like a missing key, so readAnswer leaves the default for both: no
// items, no total, no totals.
bool absent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

} // namespace

Answer readAnswer(const QJsonObject &data)
{
    Answer answer;
    const QJsonValue items = data.value(QLatin1String("items"));
    if (!absent(items)) {
        if (!items.isArray())
            throw FormatError(QStringLiteral("列表接口返回格式不正确"));
        answer.items = items.toArray();
        // Checked once here, so loadedFor and the view can call toObject on the entries without
        // testing them.
        for (const QJsonValue &item : std::as_const(answer.items))
            if (!item.isObject())
                throw TypeError();
    }
    const QJsonValue total = data.value(QLatin1String("total"));
    if (!absent(total)) {
        if (!total.isDouble())
            throw TypeError();
        answer.total = json::integer(total);
    }
    const QJsonValue totals = data.value(QLatin1String("totals"));
    if (!absent(totals)) {
        if (!totals.isObject())
            throw TypeError();
        const QJsonObject byKind = totals.toObject();
        for (auto it = byKind.begin(); it != byKind.end(); ++it) {
            if (!it.value().isDouble())
                throw TypeError();
            answer.totals.insert(it.key(), json::integer(it.value()));
        }
    }
    return answer;
}

QString countLine(qint64 total)
{
    return QStringLiteral("搜索结果 · 共 %1 项").arg(total);
}

QString notFoundText(const QString &query)
{
    return QStringLiteral("没有找到“") + query + QStringLiteral("”相关内容");
}

QString failedText(const QString &error)
{
    return QStringLiteral("检索失败：") + error;
}

// The order of the tests matters: startLoad and failLoad keep the old results, so loading and
// failure must be asked about before the results.
Model::Body Model::body() const
{
    if (m_loading)
        return Body::Loading;
    if (!m_error.isEmpty())
        return Body::Failed;
    return m_results.isEmpty() ? Body::NotFound : Body::Results;
}

bool Model::switchType(const QString &kind)
{
    if (kind == m_type)
        return false;
    m_type = kind;
    return true;
}

Model::Ticket Model::startLoad()
{
    ++m_generation;
    m_loading = true;
    // A page still on its way now belongs to an older generation: its applyMore or moreFailed
    // returns early and cannot lower this flag.
    m_loadingMore = false;
    m_error.clear();
    return {m_generation, m_type, m_exactTitleFirst, 0};
}

bool Model::applyLoad(const Ticket &ticket, const Answer &answer)
{
    if (ticket.generation != m_generation)
        return false;
    m_results = answer.items;
    // Without a total the number of entries received stands in, so 7 entries give a total of 7 and
    // hasMore is false.
    m_total = answer.total.value_or(answer.items.size());
    m_totals = answer.totals;
    m_loading = false;
    return true;
}

bool Model::failLoad(const Ticket &ticket, const QString &errorText)
{
    if (ticket.generation != m_generation)
        return false;
    m_error = errorText;
    m_loading = false;
    return true;
}

std::optional<Model::Ticket> Model::beginMore()
{
    if (m_loading || m_loadingMore || !m_error.isEmpty() || !hasMore())
        return std::nullopt;
    m_loadingMore = true;
    // The offset is the number of results held: with 20 of 45 loaded this page starts at 20, the
    // next at 40 once 20 more have come.
    return Ticket{m_generation, m_type, m_exactTitleFirst, int(m_results.size())};
}

bool Model::applyMore(const Ticket &ticket, const Answer &answer)
{
    if (ticket.generation != m_generation)
        return false;
    for (const QJsonValue &item : answer.items)
        m_results.append(item);
    if (answer.total)
        m_total = *answer.total;
    m_loadingMore = false;
    return true;
}

bool Model::moreFailed(const Ticket &ticket)
{
    if (ticket.generation != m_generation)
        return false;
    m_loadingMore = false;
    return true;
}

int Model::loadedFor(const QString &kind) const
{
    int count = 0;
    for (const QJsonValue &item : m_results)
        if (item.toObject().value(QLatin1String("kind")).toString() == kind)
            ++count;
    return count;
}

// A kind missing from the totals counts as 0 and gets no button. With 12 poems loaded and a total
// of 45 the text is “显示更多诗词（共 45 项）”.
QList<Model::MoreOfKind> Model::moreOfKinds() const
{
    QList<MoreOfKind> buttons;
    if (m_type != all)
        return buttons;
    for (const Kind &kind : kinds()) {
        if (kind.key == all)
            continue;
        const qint64 total = m_totals.value(kind.key);
        if (loadedFor(kind.key) < total)
            buttons.append(
                {kind.key, QStringLiteral("显示更多%1（共 %2 项）").arg(kind.label, QString::number(total))});
    }
    return buttons;
}

} // namespace poetry_search
