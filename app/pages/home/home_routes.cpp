// The home route.
#include "pages/home/home_page.h"
#include "pages/route_registry.h"
#include "services/route_keys.h"

namespace {

QWidget *buildHomePage(const RouteContext &context, QWidget *parent)
{
    return new HomePage(context.openReader, context.openSeries, context.openNews, context.go, context.openResources,
                        parent);
}

const RouteArea area([](RouteRegistry &r) { r.addPage(routes::home, &buildHomePage); });

} // namespace
