// The poetry route, and the poetry section as a screen of its own for the other sections.
#include "pages/poetry/poetry_page.h"
#include "pages/route_registry.h"
#include "services/route_keys.h"

namespace {

QWidget *buildPoetryPage(const RouteContext &, QWidget *parent)
{
    return new PoetryPage(std::nullopt, std::nullopt, {}, parent);
}

QWidget *buildPoetryScreen(const PoetryScreenArgs &args, QWidget *parent)
{
    return new PoetryPage(args.slug, args.category, args.onExit, parent);
}

const RouteArea area([](RouteRegistry &r) {
    r.addPage(routes::poetry, &buildPoetryPage);
    r.setPoetryScreen(&buildPoetryScreen);
});

} // namespace
