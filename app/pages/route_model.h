#pragma once

#include "pages/page_callbacks.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

// The identifiers a route is shown with, by name. Each name is a constant of the section whose
// route reads it (routes::seriesParam), and opening a route goes through that section's helper
// (routes::seriesOf, routes::openSeriesWith).
using RouteParams = QMap<QString, qint64>;

// The name under which a section offers the others something of type `F` (a std::function)
// through the route registry: declared once, in the header of the section that names it, so
// that whoever offers and whoever uses it agree on the type at compile time.
template<class F> struct Offer
{
    QString name;
};

// One identifier of a route and how long the shell keeps it.
struct RouteParam
{
    enum class Kind {
        // Names what the route shows: needed to show it and part of its page's identity. Every
        // opening sets it; going to another route drops it (unless that route keeps the others).
        Identifier,
        // Given with an opening, none when left out; kept when the user goes elsewhere.
        Option,
        // Reported by the page while it is shown; kept while the route shows the same identifier.
        Remembered,
    };
    QString name{};
    Kind kind = Kind::Identifier;
};

// The sidebar button of a section, placed by `position` (smallest at the top).
struct SidebarEntry
{
    int position = 0;
    QString label{};
    QString icon{};         // rounded, while active
    QString inactiveIcon{}; // outlined unless roundedWhenInactive
    bool roundedWhenInactive = false;
};

class Navigator;
using PageBuilder = std::function<QWidget *(const Navigator &navigator, QWidget *parent)>;
// A screen shown over the current page; true when what it did calls for the page to be built afresh.
using OverScreen = std::function<QCoro::Task<bool>(QPointer<QWidget> context)>;

// A route: everything the shell, its navigation rules and the sidebar know of it. Each section
// describes its own routes in its folder and registers them with a RouteArea.
struct Route
{
    QString key{};
    QList<RouteParam> params{};
    // Where back() leads: a route key, empty for the start route. Ignored with backToOrigin.
    QString backTo{};
    // back() returns to the route this one was opened from (the start route when nothing was
    // recorded or that route can no longer be shown).
    bool backToOrigin = false;
    // Going here keeps every other route's identifiers, so coming back to them still works.
    bool keepsOtherRoutes = false;
    // The sidebar entry highlighted while the route is shown; empty for the route's own key.
    QString highlights{};
    // The route's own sidebar button, for a section.
    std::optional<SidebarEntry> sidebar{};
    // The page key's prefix, empty for a page without one. The key is the prefix and the route's
    // identifier, or, without one, how often the page was asked to be built afresh. A page is
    // built afresh whenever its key changes.
    QString pageKeyPrefix{};
    // The page may hide the sidebar while it shows what it was opened on.
    bool mayHideSidebar = false;
    // A sign-out drops the route's identifiers.
    bool forgottenOnSignOut = false;
    // Where the app starts, lands after a sign-in, and where back leads without a rule.
    bool start = false;
    PageBuilder build{};

    std::optional<QString> identifierName() const;
};

// What the shell does for the navigator it hands a page.
struct NavigatorTarget
{
    std::function<void(const QString &key)> go;
    std::function<void(const QString &key, const RouteParams &params)> open;
    std::function<void(const QString &from)> back;
    std::function<void(const QString &route, const QString &name, qint64 value)> remember;
    std::function<void(const QString &identity, bool hide)> hideSidebar;
    std::function<void(const QString &route, const OverScreen &screen)> showOver;
};

// The one way a page moves: to a section, to a route on an identifier, back by its route's rule,
// or to a route with a screen shown over it. It also carries what the page was opened with. A
// default navigator (a page built on its own) goes nowhere.
class Navigator
{
public:
    Navigator() = default;
    Navigator(QString route, QString identity, RouteParams params,
              std::shared_ptr<const NavigatorTarget> target)
        : m_route(std::move(route)), m_identity(std::move(identity)), m_params(std::move(params)),
          m_target(std::move(target))
    {}

    // The route the page was built for, and its identifiers at that time.
    const QString &route() const { return m_route; }
    std::optional<qint64> param(const QString &name) const
    {
        const auto it = m_params.constFind(name);
        return it == m_params.constEnd() ? std::nullopt : std::optional<qint64>(*it);
    }

    // An unknown key, or a route whose identifiers are missing, is refused: the shell logs it and
    // tells the user, so the page has nothing to add. A default navigator goes nowhere.
    void go(const QString &key) const;
    void open(const QString &key, const RouteParams &params) const;
    // Leaves the page's route by its rule.
    void back() const;
    // Keeps a value of the page's route for its next showing, without redrawing.
    void remember(const QString &name, qint64 value) const;
    // Hides (or shows again) the sidebar while this page is on screen; a late call changes nothing.
    void hideSidebar(bool hide) const;
    // Goes to `route` and shows `screen` over it; no screen when the way is refused.
    void showOver(const QString &route, OverScreen screen) const;

    // The same calls as plain callbacks, for pages that take them. A route opened on an
    // identifier has its own helper in its section's header (routes::openSeriesWith).
    GoToRoute goCallback() const;
    PageAction backCallback() const;

private:
    QString m_route;
    QString m_identity;
    RouteParams m_params;
    std::shared_ptr<const NavigatorTarget> m_target;
};

// The routes by key: what the navigation rules and the sidebar read. The app's table is the
// route registry, which the sections fill.
class RouteTable
{
public:
    // A second route under a key already taken is refused and logged.
    void addRoute(Route route);
    // Replaces the page builder of a registered route (tests).
    void setPage(const QString &key, PageBuilder builder);

    // Null for a key nobody registered.
    const Route *route(const QString &key) const;
    // Every route, in no particular order.
    QList<const Route *> routes() const;
    // The routes with a sidebar button, top to bottom.
    QList<const Route *> sidebarRoutes() const;
    // The key of the start route ("" when none is registered).
    QString startRoute() const;

protected:
    void clearRoutes() { m_routes.clear(); }

private:
    QHash<QString, Route> m_routes;
};
