/*
 * Turns poetry routes into log text, view class names and view keys, and keeps the rules of the
 * section's route stack apart from any widget. A caller changes a PoetryRouteStack, then asks for
 * the class and key of its top route to learn which view belongs on screen. The first route
 * decides the selected tab, and the exit flag set at construction decides whether going back
 * leaves the section. That flag holds only until the user returns to a root or changes tab.
 */
#include "pages/poetry/poetry_navigation_logic.h"

namespace poetry_route {

QStringList all()
{
    // Listed by hand, so a kind added to the header has to be added here too.
    return {home,     quiz,   mine,     detail,     author,      tags,       tag,
            category, search, quizPlay, quizResult, quizRecords, feihualing, rank};
}

} // namespace poetry_route

namespace {

QString orNull(const std::optional<QString> &text)
{
    return text ? *text : QStringLiteral("null");
}

QString orNull(const std::optional<qint64> &id)
{
    return id ? QString::number(*id) : QStringLiteral("null");
}

} // namespace

QString describe(const PoetryRoute &route)
{
    // The first value found wins, in the order id, query, slug. Routes made by the factory
    // functions carry at most one of them.
    if (route.id)
        return route.kind + QLatin1Char('(') + QString::number(*route.id) + QLatin1Char(')');
    if (route.query)
        return route.kind + QLatin1Char('(') + *route.query + QLatin1Char(')');
    if (route.slug)
        return route.kind + QLatin1Char('(') + *route.slug + QLatin1Char(')');
    return route.kind;
}

QString describe(const QList<PoetryRoute> &stack)
{
    QStringList parts;
    for (const PoetryRoute &route : stack)
        parts << describe(route);
    return parts.join(QLatin1String(", "));
}

// A new kind needs a branch both here and in poetryViewKey(). Without them it gets the class and
// the key of the home view and can't be told from it.
QString poetryViewClass(const PoetryRoute &route)
{
    using namespace poetry_route;
    const QString &kind = route.kind;
    if (kind == mine)
        return QStringLiteral("PoetryMineView");
    if (kind == quiz)
        return QStringLiteral("PoetryQuizView");
    if (kind == quizPlay)
        return QStringLiteral("PoetryQuizPlayView");
    if (kind == quizResult)
        return QStringLiteral("PoetryQuizResultView");
    if (kind == quizRecords)
        return QStringLiteral("PoetryQuizRecordsView");
    if (kind == feihualing)
        return QStringLiteral("PoetryFeihualingView");
    if (kind == rank)
        return QStringLiteral("PoetryRankView");
    if (kind == detail)
        return QStringLiteral("PoemDetailView");
    if (kind == author)
        return QStringLiteral("PoetryAuthorView");
    if (kind == tags)
        return QStringLiteral("PoetryTagsView");
    if (kind == tag)
        return QStringLiteral("PoetryTagView");
    if (kind == category)
        return QStringLiteral("PoetryCategoryView");
    if (kind == search)
        return QStringLiteral("PoetrySearchView");
    return QStringLiteral("PoetryHomeView");
}

QString poetryViewKey(const PoetryRoute &route)
{
    using namespace poetry_route;
    const QString &kind = route.kind;
    if (kind == mine)
        return QStringLiteral("poetry-mine");
    if (kind == quiz)
        return QStringLiteral("poetry-quiz");
    // The id is part of the key, so session 7 gives "poetry-quiz-play-7" and session 8 another
    // key.
    if (kind == quizPlay)
        return QStringLiteral("poetry-quiz-play-") + orNull(route.id);
    if (kind == quizResult)
        return QStringLiteral("poetry-quiz-result-") + orNull(route.id);
    if (kind == quizRecords)
        return QStringLiteral("poetry-quiz-records");
    if (kind == feihualing)
        return QStringLiteral("poetry-feihualing");
    if (kind == rank)
        return QStringLiteral("poetry-rank");
    if (kind == detail)
        return QStringLiteral("poetry-detail-") + orNull(route.slug);
    // The author route without a slug gives "poetry-author-null", which keeps it apart from a
    // route for one author.
    if (kind == author)
        return QStringLiteral("poetry-author-") + orNull(route.slug);
    if (kind == tags)
        return {};
    if (kind == tag)
        return QStringLiteral("poetry-tag-") + orNull(route.slug);
    if (kind == category)
        return QStringLiteral("poetry-category-") + orNull(route.slug);
    if (kind == search)
        return QStringLiteral("poetry-search-") + orNull(route.query);
    return QStringLiteral("poetry-home");
}

QList<PoetryRoute> openPoetrySearch(QList<PoetryRoute> stack, const QString &query)
{
    // With home, search(月), detail(a) and the query 花, the search is found at index 1, resize(1)
    // leaves home, and the result is home, search(花).
    for (qsizetype i = 0; i < stack.size(); ++i) {
        if (stack.at(i).kind == poetry_route::search) {
            stack.resize(i);
            break;
        }
    }
    stack.append(PoetryRoute::searchFor(query));
    return stack;
}

// The exit flag needs a slug: a category opened with an exit callback goes back to home like any
// other route. When both are given, the slug wins and the category is ignored.
PoetryRouteStack::PoetryRouteStack(const std::optional<QString> &slug, const std::optional<QString> &category,
                                   bool hasExit)
    : m_routes{PoetryRoute::of(poetry_route::home)}, m_exitOnPop(hasExit && slug.has_value())
{
    if (slug)
        m_routes.append(PoetryRoute::withSlug(poetry_route::detail, slug));
    else if (category)
        m_routes.append(PoetryRoute::withSlug(poetry_route::category, category));
}

QString PoetryRouteStack::tab() const
{
    // Routes above the first don't matter here, so a poem opened from "mine" keeps "mine"
    // selected.
    const QString &root = m_routes.constFirst().kind;
    if (root == poetry_route::mine || root == poetry_route::quiz)
        return root;
    return poetry_route::home;
}

void PoetryRouteStack::push(const PoetryRoute &route)
{
    m_routes.append(route);
}

void PoetryRouteStack::replace(const PoetryRoute &route)
{
    // The depth stays the same, so going back skips the route that was overwritten.
    m_routes.last() = route;
}

PoetryRouteStack::Pop PoetryRouteStack::pop()
{
    // Two routes mean home with the initial poem on top. With an author pushed above that poem the
    // size is 3, so the first pop returns to the poem and the next one exits. This test has to
    // come before the removal, or home would be shown instead.
    if (m_exitOnPop && m_routes.size() == 2)
        return Pop::Exit;
    if (m_routes.size() <= 1)
        return Pop::Nothing;
    m_routes.removeLast();
    return Pop::Popped;
}

void PoetryRouteStack::popToRoot()
{
    // Once the user is at the root, a poem opened from there makes the size 2 again. With the flag
    // still set, going back from it would leave the section.
    m_exitOnPop = false;
    m_routes.resize(1);
}

bool PoetryRouteStack::switchTab(const QString &tab)
{
    if (tab == this->tab())
        return false;
    m_exitOnPop = false;
    m_routes = {PoetryRoute::of(tab)};
    return true;
}

bool PoetryRouteStack::openSearch(const QString &text)
{
    const QString query = text.trimmed();
    if (query.isEmpty())
        return false;
    m_routes = openPoetrySearch(m_routes, query);
    return true;
}

QStringList visibleSearchHistory(const QStringList &history, const QString &fieldText)
{
    const QString text = fieldText.trimmed();
    if (text.isEmpty())
        return history;
    QStringList visible;
    for (const QString &entry : history) {
        // For the text "月" and the history "月", "明月", "花", only "明月" is listed.
        if (entry != text && entry.contains(text, Qt::CaseSensitive))
            visible << entry;
    }
    return visible;
}
