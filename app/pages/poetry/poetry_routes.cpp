// The poetry route.
#include "pages/placeholder_page.h"
#include "pages/route_registry.h"
#include "services/route_keys.h"

namespace {

QWidget *buildPoetryPage(const RouteContext &, QWidget *parent)
{
    return new PlaceholderPage(QStringLiteral("PoetryPage"), QStringLiteral("诗词"), parent);
}

const RouteArea area([](RouteRegistry &r) { r.addPage(routes::poetry, &buildPoetryPage); });

} // namespace
