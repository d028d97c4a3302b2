#pragma once

#include "pages/route_model.h"

#include <QHash>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

// Where the routes that go back to their origin were opened from. Entries are only added or
// overwritten, so a route opened once keeps its origin for the rest of the session.
class NavReturnTracker
{
public:
    void remember(const QString &origin, const QString &target);
    // The recorded origin of `route` when it can still be shown, else `fallback`.
    QString backFrom(const QString &route, const std::function<bool(const QString &)> &canRender,
                     const QString &fallback) const;

private:
    QMap<QString, QString> m_origins;
};

// The navigation state of the shell, without any widget: which route is shown, the identifiers
// the routes keep, and the rules for moving between them, all read from the registered routes.
// Every mutating call is one redraw for the shell, except remember(), which a page calls while it
// is already shown. A key nobody registered is refused and logged, and changes nothing.
class ShellNavigation
{
public:
    explicit ShellNavigation(const RouteTable &routes);

    QString route() const { return m_route; }
    // A value a route keeps, set or not.
    std::optional<qint64> value(const QString &route, const QString &name) const;
    // Every value the route keeps.
    RouteParams values(const QString &route) const { return m_values.value(route); }
    bool immersive() const { return m_immersive; }
    bool debugPanel() const { return m_debugPanel; }

    // To a section, or back to a route whose identifiers are still set. False (logged) when refused.
    bool go(const QString &key);
    // A route on its identifiers (and options); records its origin when its back rule needs it.
    bool open(const QString &key, const RouteParams &params = {});
    // Leaves `route` by its back rule.
    void goBackFrom(const QString &route);
    bool canRender(const QString &key) const;

    // A value the page of `route` reports while shown; kept for when the route is shown again.
    void remember(const QString &route, const QString &name, qint64 value);
    // The page of `route` is built afresh at the next redraw (its page key changes).
    void rebuild(const QString &route) { ++m_rebuilds[route]; }
    void toggleDebugPanel() { m_debugPanel = !m_debugPanel; }
    void closeDebugPanel() { m_debugPanel = false; }

    // The page of `identity` asks to hide the sidebar (or show it again). True when the state
    // changed and the shell must redraw; a late call from a page no longer shown changes nothing.
    bool applySidebarHidden(const QString &identity, bool hide);

    // Called on every session notification; without a session the next sign-in lands on the
    // start route.
    void sessionChanged(bool signedIn);

    // The sidebar entry to highlight for the current route (none when no entry has that key).
    QString highlightedSection() const;
    // The page key of the current route: a page is built afresh whenever it changes. Empty for
    // routes whose page has no key.
    QString pageKey() const;
    // What identifies the page on screen: while it stays equal, the page widget is kept.
    QString pageIdentity() const;
    // Whether the sidebar is shown beside the page.
    bool sidebarVisible() const;

private:
    const Route *known(const QString &key, const char *operation) const;
    bool identifiersSet(const Route &route, const RouteParams &values) const;

    const RouteTable &m_routes;
    QString m_route;
    QHash<QString, RouteParams> m_values;
    QHash<QString, int> m_rebuilds;
    bool m_immersive = false;
    NavReturnTracker m_returns;
    bool m_debugPanel = false;
};
