// The poetry route.
#include "pages/poetry/poetry_page.h"
#include "pages/route_registry.h"
#include "services/route_keys.h"

namespace {

QWidget *buildPoetryPage(const RouteContext &, QWidget *parent)
{
    return new PoetryPage(std::nullopt, std::nullopt, {}, parent);
}

const RouteArea area([](RouteRegistry &r) { r.addPage(routes::poetry, &buildPoetryPage); });

} // namespace
