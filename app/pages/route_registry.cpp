/*
 * Gathers the sections' registration functions while file-scope statics are constructed, runs them
 * when the registry is first used or reset, and builds pages and the sign-in view from what they
 * registered.
 */
#include "pages/route_registry.h"

#include "pages/placeholder_page.h"

#include <QWidget>

#include <algorithm>
#include <vector>

namespace {

std::vector<RouteArea::Register> &areas()
{
    // The list is a local static, built on its first use, so a RouteArea in any source file can
    // add to it whatever order the file-scope statics are constructed in.
    static std::vector<RouteArea::Register> list;
    return list;
}

} // namespace

RouteArea::RouteArea(Register registerRoutes)
{
    areas().push_back(registerRoutes);
}

RouteRegistry &RouteRegistry::instance()
{
    static RouteRegistry registry;
    return registry;
}

RouteRegistry::RouteRegistry()
{
    reset();
}

void RouteRegistry::reset()
{
    clearRoutes();
    m_signIn = nullptr;
    m_offers.clear();
    for (const RouteArea::Register registerRoutes : areas())
        registerRoutes(*this);
}

QWidget *RouteRegistry::buildPage(const Navigator &navigator, QWidget *parent) const
{
    const Route *route = this->route(navigator.route());
    if (route && route->build)
        return route->build(navigator, parent);
    return new PlaceholderPage(navigator.route(), navigator.route(), parent);
}

QWidget *RouteRegistry::buildSignInView(QWidget *parent) const
{
    if (m_signIn)
        return m_signIn(parent);
    return new QWidget(parent);
}
