#pragma once

#include "pages/route_model.h"

#include <QHash>
#include <QString>

#include <any>
#include <functional>
#include <type_traits>

class QWidget;

using ViewBuilder = std::function<QWidget *(QWidget *parent)>;

// The routes of every section. Each section registers its routes in a file of its own folder
// with a RouteArea at file scope; the shell only asks. Tests put their own page builders in after
// the areas registered.
class RouteRegistry : public RouteTable
{
public:
    static RouteRegistry &instance();

    void setSignInView(ViewBuilder builder) { m_signIn = std::move(builder); }

    // What a section offers the others besides its routes (a screen of its own, a panel, a
    // dialog, a page another section embeds), under an Offer that carries its type. An offer
    // under a name already taken replaces it (tests).
    template<class F> void offer(const Offer<F> &name, std::type_identity_t<F> offered)
    {
        m_offers.insert(name.name, std::any(std::move(offered)));
    }
    // Empty when nothing is offered under `name`.
    template<class F> F offered(const Offer<F> &name) const
    {
        const auto it = m_offers.constFind(name.name);
        if (it == m_offers.constEnd())
            return {};
        // Only two Offers of different types under one name get here.
        if (const F *offered = std::any_cast<F>(&*it))
            return *offered;
        qWarning("routes: the offer %s has another type", qPrintable(name.name));
        return {};
    }

    // Builds the page of a registered route (a placeholder naming it when it has no builder).
    QWidget *buildPage(const Navigator &navigator, QWidget *parent) const;
    // The whole window while nobody is signed in.
    QWidget *buildSignInView(QWidget *parent) const;

    // Forgets every route and builder and registers the areas again (tests start from the app's
    // own pages).
    void reset();

private:
    RouteRegistry();

    ViewBuilder m_signIn;
    QHash<QString, std::any> m_offers;
};

// A section's registration, at file scope in its folder:
//   const RouteArea area([](RouteRegistry &r) { r.addRoute({.key = ..., .build = &buildShelfPage}); });
// The function runs when the registry is first used, after every static is in place.
class RouteArea
{
public:
    using Register = void (*)(RouteRegistry &registry);
    explicit RouteArea(Register registerRoutes);
};
