// The shelf route and the book import panel that the resource list's pick opens over it.
#include "pages/route_registry.h"
#include "pages/shelf/shelf_import_dialog.h"
#include "pages/shelf/shelf_page.h"
#include "services/route_keys.h"

namespace {

QWidget *buildShelfPage(const RouteContext &context, QWidget *parent)
{
    return new ShelfPage(context.openReader, context.openSeries, context.openResources, parent);
}

const RouteArea area([](RouteRegistry &r) {
    r.addPage(routes::shelf, &buildShelfPage);
    r.setShelfImport(&showShelfImport);
});

} // namespace
