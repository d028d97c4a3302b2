// The word-roots route.
#include "pages/word_roots/word_roots_routes_model.h"

#include "pages/route_registry.h"
#include "pages/word_roots/word_roots_page.h"

namespace {

const RouteArea area([](RouteRegistry &r) {
    // Other screens open word roots as their own: going there keeps what they show.
    r.addRoute(
        {.key = routes::wordRoots,
         .keepsOtherRoutes = true,
         .sidebar = SidebarEntry{50, QStringLiteral("词根"), QStringLiteral("account_tree"),
                                 QStringLiteral("account_tree")},
         .build = [](const Navigator &, QWidget *parent) -> QWidget * { return new WordRootsPage(parent); }});
});

} // namespace
