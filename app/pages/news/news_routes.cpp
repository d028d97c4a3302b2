// The news route: one entry, back to the start route.
#include "pages/news/news_routes_model.h"

#include "pages/news/news_page.h"
#include "pages/route_registry.h"

namespace {

// The registration runs from this constant's constructor during static initialisation, so no
// function here has to be called to add the route.
const RouteArea area([](RouteRegistry &r) {
    r.addRoute({.key = routes::news,
                .params = {{routes::newsParam, RouteParam::Kind::Identifier}},
                .build = [](const Navigator &nav, QWidget *parent) -> QWidget * {
                    // A missing parameter becomes id 0, so a page is still built.
                    return new NewsNavigation(nav.param(routes::newsParam).value_or(0), nav.backCallback(),
                                              nav.goCallback(), parent);
                }});
});

} // namespace
