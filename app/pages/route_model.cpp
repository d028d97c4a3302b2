/*
 * Keeps the app's routes by key and passes a page's navigation requests on to a shared target. A
 * route is registered with addRoute first, and setPage can then attach its page builder. Navigator
 * adds the page's own route or identity where the target needs to know who asks, and a request
 * does nothing when the target or its handler is missing.
 */
#include "pages/route_model.h"

#include <algorithm>

void RouteTable::addRoute(Route route)
{
    // The first registration of a key stays; a later one is dropped with a warning.
    if (route.key.isEmpty() || m_routes.contains(route.key)) {
        qWarning("routes: %s registered twice or without a key", qPrintable(route.key));
        return;
    }
    // Copied first, because the route that holds the key is moved from in the insert below.
    const QString key = route.key;
    m_routes.insert(key, std::move(route));
}

void RouteTable::setPage(const QString &key, PageBuilder builder)
{
    const auto it = m_routes.find(key);
    if (it == m_routes.end()) {
        qWarning("routes: a page for %s, which nobody registered", qPrintable(key));
        return;
    }
    // A second call for the same key replaces the earlier builder.
    it->build = std::move(builder);
}

// Null for an unknown key; otherwise a pointer to the table's own entry, which must not outlive
// the table.
const Route *RouteTable::route(const QString &key) const
{
    const auto it = m_routes.constFind(key);
    return it == m_routes.constEnd() ? nullptr : &*it;
}

QList<const Route *> RouteTable::routes() const
{
    QList<const Route *> list;
    for (const Route &route : m_routes)
        list << &route;
    return list;
}

QList<const Route *> RouteTable::sidebarRoutes() const
{
    QList<const Route *> list;
    for (const Route &route : m_routes)
        if (route.sidebar)
            list << &route;
    // Routes without a sidebar entry are already filtered out, so the comparison can read both
    // positions. Positions 30, 10, 20 come out as 10, 20, 30; equal ones have no fixed order.
    std::sort(list.begin(), list.end(),
              [](const Route *a, const Route *b) { return a->sidebar->position < b->sidebar->position; });
    return list;
}

// Gives the first match in the table's iteration order, or an empty key when no route is marked as
// start.
QString RouteTable::startRoute() const
{
    for (const Route &route : m_routes)
        if (route.start)
            return route.key;
    return {};
}

std::optional<QString> Route::identifierName() const
{
    for (const RouteParam &param : params)
        if (param.kind == RouteParam::Kind::Identifier)
            return param.name;
    return std::nullopt;
}

void Navigator::go(const QString &key) const
{
    if (m_target && m_target->go)
        m_target->go(key);
}

void Navigator::open(const QString &key, const RouteParams &params) const
{
    if (m_target && m_target->open)
        m_target->open(key, params);
}

void Navigator::back() const
{
    if (m_target && m_target->back)
        m_target->back(m_route);
}

void Navigator::remember(const QString &name, qint64 value) const
{
    if (m_target && m_target->remember)
        m_target->remember(m_route, name, value);
}

void Navigator::hideSidebar(bool hide) const
{
    // Passes m_identity, where back and remember pass m_route.
    if (m_target && m_target->hideSidebar)
        m_target->hideSidebar(m_identity, hide);
}

void Navigator::showOver(const QString &route, OverScreen screen) const
{
    if (m_target && m_target->showOver)
        m_target->showOver(route, screen);
}

GoToRoute Navigator::goCallback() const
{
    // The lambda holds a copy of the navigator, so it does not depend on this object staying
    // alive.
    return [self = *this](const QString &key) { self.go(key); };
}

PageAction Navigator::backCallback() const
{
    return [self = *this] { self.back(); };
}
