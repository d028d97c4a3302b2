// The shelf route.
#include "pages/route_registry.h"
#include "pages/shelf/shelf_page.h"
#include "services/route_keys.h"

namespace {

QWidget *buildShelfPage(const RouteContext &context, QWidget *parent)
{
    return new ShelfPage(context.openReader, context.openSeries, context.openResources, parent);
}

const RouteArea area([](RouteRegistry &r) { r.addPage(routes::shelf, &buildShelfPage); });

} // namespace
