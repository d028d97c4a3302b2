/*
 * Holds the navigation state as plain data and applies the rules that each registered route
 * declares. go() and open() first check that the move is possible, then record an origin if the
 * route needs one, adjust the kept values in m_values and finally set m_route. goBackFrom() picks
 * a target and passes it through go(), so it follows the same checks. The page key and identity
 * are computed on demand from the current route, its identifiers and the rebuild counts, so they
 * cannot fall out of step with the state.
 */
#include "shell_navigation_logic.h"

#include <QStringList>

// A route reopened from itself must keep its earlier origin: after A opens B and B opens B again,
// back still leads to A. Recording B as its own origin would trap the user there.
void NavReturnTracker::remember(const QString &origin, const QString &target)
{
    if (origin == target)
        return;
    m_origins.insert(target, origin);
}

// Whether the origin can be shown is asked at the moment of going back, since its identifiers may
// have been dropped after it was recorded. The entry is left in place either way.
QString NavReturnTracker::backFrom(const QString &route,
                                   const std::function<bool(const QString &)> &canRender,
                                   const QString &fallback) const
{
    const auto it = m_origins.constFind(route);
    if (it != m_origins.constEnd() && canRender(*it))
        return *it;
    return fallback;
}

// The table is kept by reference and must outlive this object.
ShellNavigation::ShellNavigation(const RouteTable &routes) : m_routes(routes), m_route(routes.startRoute())
{}

// `operation` only names the attempted move in the log line. Callers return on null before
// changing any state.
const Route *ShellNavigation::known(const QString &key, const char *operation) const
{
    const Route *route = m_routes.route(key);
    if (!route)
        qWarning("navigation: %s refused: no route \"%s\" is registered", operation, qPrintable(key));
    return route;
}

// Options and remembered values may be absent. A route without identifiers passes with any values,
// an empty set included.
bool ShellNavigation::identifiersSet(const Route &route, const RouteParams &values) const
{
    for (const RouteParam &param : route.params)
        if (param.kind == RouteParam::Kind::Identifier && !values.contains(param.name))
            return false;
    return true;
}

// An unknown route and an unset name both give nullopt. The lookup works on a copy, so asking
// never creates an entry in m_values.
std::optional<qint64> ShellNavigation::value(const QString &route, const QString &name) const
{
    const RouteParams values = m_values.value(route);
    const auto it = values.constFind(name);
    return it == values.constEnd() ? std::nullopt : std::optional<qint64>(*it);
}

bool ShellNavigation::go(const QString &key)
{
    const Route *route = known(key, "go");
    if (!route)
        return false;
    // Checked before the first change, so a refused move leaves route, origins and values as they
    // were.
    if (!canRender(key)) {
        qWarning("navigation: go refused: \"%s\" needs an identifier; open it instead", qPrintable(key));
        return false;
    }
    // A route that needs no identifier is opened by going to it; one that does is only come back to.
    if (route->backToOrigin && !route->identifierName())
        m_returns.remember(m_route, key);
    // Set only after the origin is recorded, because remember() above needs the route being left.
    m_route = key;
    if (route->keepsOtherRoutes)
        return true;
    // Leaving a route drops what it showed; options (the reader's track) stay.
    for (auto it = m_values.begin(); it != m_values.end(); ++it) {
        // The target keeps its own values, which is what lets it be shown again as it was. open()
        // clears no other route, so an origin with identifiers can still be rendered when the user
        // comes back.
        if (it.key() == key)
            continue;
        const Route *other = m_routes.route(it.key());
        if (!other)
            continue;
        for (const RouteParam &param : other->params)
            if (param.kind != RouteParam::Kind::Option)
                it->remove(param.name);
    }
    return true;
}

bool ShellNavigation::open(const QString &key, const RouteParams &params)
{
    const Route *route = known(key, "open");
    if (!route)
        return false;
    // Only the identifiers passed in count here; those kept from an earlier visit do not stand in
    // for missing ones.
    if (!identifiersSet(*route, params)) {
        qWarning("navigation: open refused: \"%s\" was given no identifier", qPrintable(key));
        return false;
    }
    if (route->backToOrigin)
        m_returns.remember(m_route, key);
    RouteParams &values = m_values[key];
    // Must be worked out before the loop below overwrites the old identifiers. Example: a route
    // kept id 7 and a remembered value 12. Opened with id 7 alone, it keeps the 12; opened with id
    // 8 alone, it loses it. An option that is not passed is removed in both cases. A route without
    // identifiers always counts as the same.
    bool sameIdentifiers = true;
    for (const RouteParam &param : route->params)
        if (param.kind == RouteParam::Kind::Identifier &&
            (!values.contains(param.name) || values.value(param.name) != params.value(param.name)))
            sameIdentifiers = false;
    for (const RouteParam &param : route->params) {
        const bool given = params.contains(param.name);
        // A remembered value stays while the route shows the same thing again.
        if (given)
            values.insert(param.name, params.value(param.name));
        else if (param.kind == RouteParam::Kind::Option || !sameIdentifiers)
            values.remove(param.name);
    }
    // What is opened afresh shows the sidebar until its page says otherwise.
    if (route->mayHideSidebar)
        m_immersive = false;
    m_route = key;
    return true;
}

// `from` is the route whose page asks, and its rule decides the target. A recorded origin that can
// no longer be rendered and an empty backTo both end at the start route.
void ShellNavigation::goBackFrom(const QString &from)
{
    const Route *route = known(from, "back");
    if (!route)
        return;
    const QString start = m_routes.startRoute();
    if (route->backToOrigin)
        go(m_returns.backFrom(
            from, [this](const QString &key) { return canRender(key); }, start));
    else
        go(route->backTo.isEmpty() ? start : route->backTo);
}

bool ShellNavigation::canRender(const QString &key) const
{
    const Route *route = m_routes.route(key);
    return route && identifiersSet(*route, m_values.value(key));
}

// Only names declared as remembered are stored, so a page cannot alter its own identifiers or
// options this way; other names are ignored.
void ShellNavigation::remember(const QString &route, const QString &name, qint64 value)
{
    const Route *known = m_routes.route(route);
    if (!known)
        return;
    for (const RouteParam &param : known->params)
        if (param.name == name && param.kind == RouteParam::Kind::Remembered)
            m_values[route].insert(name, value);
}

bool ShellNavigation::applySidebarHidden(const QString &identity, bool hide)
{
    // The identity includes the identifier, so a page built for id 7 cannot hide the sidebar once
    // the same route shows id 8.
    if (pageIdentity() != identity || m_immersive == hide)
        return false;
    m_immersive = hide;
    return true;
}

// Notifications with a session change nothing, so the user's place is kept. On sign-out the route
// is set directly instead of through go(), so no origin is recorded, and identifiers are dropped
// only from routes marked for it.
void ShellNavigation::sessionChanged(bool signedIn)
{
    if (signedIn)
        return;
    m_route = m_routes.startRoute();
    for (const Route *route : m_routes.routes()) {
        if (!route->forgottenOnSignOut)
            continue;
        for (const RouteParam &param : route->params)
            if (param.kind == RouteParam::Kind::Identifier)
                m_values[route->key].remove(param.name);
    }
}

QString ShellNavigation::highlightedSection() const
{
    const Route *route = m_routes.route(m_route);
    return route && !route->highlights.isEmpty() ? route->highlights : m_route;
}

QString ShellNavigation::pageKey() const
{
    const Route *route = m_routes.route(m_route);
    if (!route || route->pageKeyPrefix.isEmpty())
        return {};
    if (const std::optional<QString> name = route->identifierName()) {
        // The shell enters these routes only with their identifier set.
        const std::optional<qint64> id = value(m_route, *name);
        return route->pageKeyPrefix + (id ? QString::number(*id) : QStringLiteral("none"));
    }
    // Only this branch reads the rebuild count: with prefix "p-" the key is "p-0" at first and
    // "p-1" after one rebuild(). Routes with an identifier get it in that place, such as "p-7".
    return route->pageKeyPrefix + QString::number(m_rebuilds.value(m_route));
}

// Joins route and key, as in "r|p-7". Without a page key the set identifiers take its place in
// declared order, as in "r|7,3", or "r|" when there are none.
QString ShellNavigation::pageIdentity() const
{
    // A page without a key still starts over on another identifier.
    QString key = pageKey();
    if (key.isEmpty()) {
        const Route *route = m_routes.route(m_route);
        QStringList ids;
        if (route)
            for (const RouteParam &param : route->params)
                if (param.kind == RouteParam::Kind::Identifier)
                    if (const auto id = value(m_route, param.name))
                        ids << QString::number(*id);
        key = ids.join(QLatin1Char(','));
    }
    return m_route + QLatin1Char('|') + key;
}

// The immersive flag may still be set after moving on, but it counts only while the current route
// is one that may hide the sidebar.
bool ShellNavigation::sidebarVisible() const
{
    const Route *route = m_routes.route(m_route);
    return !(m_immersive && route && route->mayHideSidebar);
}
