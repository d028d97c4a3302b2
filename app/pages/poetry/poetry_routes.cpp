// The poetry route, and the poetry section as a screen of its own for the other sections.
#include "pages/poetry/poetry_routes_model.h"

#include "pages/poetry/poetry_offers.h"
#include "pages/poetry/poetry_page.h"
#include "pages/route_registry.h"

namespace {

QWidget *buildPoetryPage(const Navigator &, QWidget *parent)
{
    return new PoetryPage(std::nullopt, std::nullopt, {}, parent);
}

QWidget *makePoetryScreen(const PoetryScreenArgs &args, QWidget *parent)
{
    return new PoetryPage(args.slug, args.category, args.onExit, parent);
}

const RouteArea area([](RouteRegistry &r) {
    // Other screens open poetry as their own: going there keeps what they show.
    r.addRoute({.key = routes::poetry,
                .keepsOtherRoutes = true,
                .sidebar = SidebarEntry{40, QStringLiteral("诗词"), QStringLiteral("format_quote"),
                                        QStringLiteral("format_quote")},
                .build = &buildPoetryPage});
    r.offer(routes::poetryScreen, &makePoetryScreen);
});

} // namespace
