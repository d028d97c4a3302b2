#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The search view of the poetry section without widgets: the kinds, the reading of an answer
// and the state of one search text (its kind, the exact-title option, the results and paging).
namespace poetry_search {

inline const QString all = QStringLiteral("all");
inline const QString poem = QStringLiteral("poem");
inline const QString author = QStringLiteral("author");
inline const QString tag = QStringLiteral("tag");

struct Kind
{
    QString key;
    QString label;
};
// "全部", "诗词", "诗人", "标签", in this order.
const QList<Kind> &kinds();

// How a result is drawn and labelled: anything that is not an author or a tag looks like a poem.
enum class Look { Poem, Author, Tag };
Look lookOf(const QString &kind);
QString labelOf(Look look);

struct Answer
{
    QJsonArray items;
    std::optional<qint64> total; // absent when the answer has none
    QHash<QString, qint64> totals;
};
// Throws FormatError for `items` that is not a list, TypeError for an entry that is not an
// object, a `total` that is not a number, or `totals` that is not an object of numbers.
Answer readAnswer(const QJsonObject &data);

QString countLine(qint64 total);            // "搜索结果 · 共 N 项"
QString notFoundText(const QString &query); // "没有找到“…”相关内容"
QString failedText(const QString &error);   // "检索失败：…"

class Model
{
public:
    // What one request asks for. Every whole load starts a new generation; an answer, a
    // failure or a further page of an older generation changes nothing.
    struct Ticket
    {
        int generation = 0;
        QString type;
        bool exactTitleFirst = false;
        int offset = 0;
    };

    enum class Body { Loading, Failed, Results, NotFound };

    explicit Model(QString query) : m_query(std::move(query)) {}

    QString query() const { return m_query; }
    QString type() const { return m_type; }
    bool exactTitleFirst() const { return m_exactTitleFirst; }
    const QJsonArray &results() const { return m_results; }
    qint64 total() const { return m_total; }
    qint64 totalOf(const QString &kind) const { return m_totals.value(kind); }
    bool isLoading() const { return m_loading; }
    bool isLoadingMore() const { return m_loadingMore; }
    QString error() const { return m_error; }
    Body body() const;

    // False when `kind` is already the kind searched; the caller then searches again.
    bool switchType(const QString &kind);
    // The option is kept, and sent, in every kind; it is offered only for all kinds and poems.
    void setExactTitleFirst(bool on) { m_exactTitleFirst = on; }
    bool offersExactTitleFirst() const { return m_type == all || m_type == poem; }

    // A search from the first page.
    Ticket startLoad();
    bool applyLoad(const Ticket &ticket, const Answer &answer);
    bool failLoad(const Ticket &ticket, const QString &errorText);

    // The next page of the kind shown; nothing in the all-kinds view, while a search or a page
    // is on its way, or once every result is loaded.
    std::optional<Ticket> beginMore();
    bool applyMore(const Ticket &ticket, const Answer &answer);
    bool moreFailed(const Ticket &ticket);
    // One kind: more results than loaded.
    bool hasMore() const { return m_type != all && m_results.size() < m_total; }

    // The loaded results of `kind`.
    int loadedFor(const QString &kind) const;
    // All kinds: the kinds with more results than shown, each with its button's text.
    struct MoreOfKind
    {
        QString kind;
        QString text;
    };
    QList<MoreOfKind> moreOfKinds() const;

private:
    QString m_query;
    QString m_type = all;
    bool m_exactTitleFirst = false;
    QJsonArray m_results;
    qint64 m_total = 0;
    QHash<QString, qint64> m_totals;
    bool m_loading = true;
    bool m_loadingMore = false;
    QString m_error;
    int m_generation = 0;
};

} // namespace poetry_search
