#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The kinds of route inside the poetry section. The first three are the tab roots.
namespace poetry_route {
inline const QString home = QStringLiteral("home");
inline const QString quiz = QStringLiteral("quiz");
inline const QString mine = QStringLiteral("mine");
inline const QString detail = QStringLiteral("detail");
inline const QString author = QStringLiteral("author");
inline const QString tags = QStringLiteral("tags");
inline const QString tag = QStringLiteral("tag");
inline const QString category = QStringLiteral("category");
inline const QString search = QStringLiteral("search");
inline const QString quizPlay = QStringLiteral("quiz-play");
inline const QString quizResult = QStringLiteral("quiz-result");
inline const QString quizRecords = QStringLiteral("quiz-records");
inline const QString feihualing = QStringLiteral("feihualing"); // the verse duel
inline const QString rank = QStringLiteral("rank");

// Every kind, in the order above.
QStringList all();
} // namespace poetry_route

// One entry of the poetry section's route stack.
struct PoetryRoute
{
    QString kind;
    std::optional<QString> slug;  // a poem, author, tag or category
    std::optional<QString> query; // the text of a search
    std::optional<qint64> id;     // a quiz session

    static PoetryRoute of(const QString &kind) { return {kind, std::nullopt, std::nullopt, std::nullopt}; }
    static PoetryRoute withSlug(const QString &kind, std::optional<QString> slug)
    {
        return {kind, std::move(slug), std::nullopt, std::nullopt};
    }
    static PoetryRoute searchFor(const QString &query)
    {
        return {poetry_route::search, std::nullopt, query, std::nullopt};
    }
    static PoetryRoute session(const QString &kind, qint64 id)
    {
        return {kind, std::nullopt, std::nullopt, id};
    }

    bool operator==(const PoetryRoute &other) const = default;
};

// "detail(jing-ye-si)", "search(月)", "quiz-play(7)", "home": for logs and tests.
QString describe(const PoetryRoute &route);
QString describe(const QList<PoetryRoute> &stack);

// The class of view a route shows ("home" and any unknown kind show the poetry home).
QString poetryViewClass(const PoetryRoute &route);
// The view's key: a route with another slug, query or id gets a fresh view. The tag list has
// none (empty); a missing slug or id reads "null".
QString poetryViewKey(const PoetryRoute &route);

// Removes the first search route and everything above it, if there is one, then appends a
// search for `query`: a new search replaces the open one and keeps the routes below it.
QList<PoetryRoute> openPoetrySearch(QList<PoetryRoute> stack, const QString &query);

// The route stack of the poetry page and its rules. Never empty; the first route is a tab root.
class PoetryRouteStack
{
public:
    // Starts at home, with a poem on top when `slug` is given, else a category when `category`
    // is. With `hasExit`, going back from that poem leaves the section instead of showing home.
    PoetryRouteStack(const std::optional<QString> &slug = std::nullopt,
                     const std::optional<QString> &category = std::nullopt, bool hasExit = false);

    const QList<PoetryRoute> &routes() const { return m_routes; }
    const PoetryRoute &current() const { return m_routes.constLast(); }
    // The tab shown as selected: from the first route.
    QString tab() const;
    bool canGoBack() const { return m_routes.size() > 1; }
    bool exitsOnPop() const { return m_exitOnPop; }

    void push(const PoetryRoute &route);
    void replace(const PoetryRoute &route);

    enum class Pop { Popped, Exit, Nothing };
    // Exit: the section should be left (the stack is unchanged).
    Pop pop();
    void popToRoot();
    // False when `tab` is already the selected tab (routes above its root stay).
    bool switchTab(const QString &tab);
    // Opens a search for the trimmed text; false (and nothing changes) when that is empty.
    bool openSearch(const QString &text);

private:
    QList<PoetryRoute> m_routes;
    bool m_exitOnPop = false;
};

// The entries of the search history the panel lists for the field's text: every entry for an
// empty (trimmed) text, else those that contain it (case-sensitive) without being equal to it.
QStringList visibleSearchHistory(const QStringList &history, const QString &fieldText);
