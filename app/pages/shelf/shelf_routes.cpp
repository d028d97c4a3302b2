// The shelf route and the book import panel that the resource list's pick opens over it.
#include "pages/shelf/shelf_routes_model.h"

#include "pages/library/library_routes_model.h"
#include "pages/reader/reader_routes_model.h"
#include "pages/route_registry.h"
#include "pages/shelf/shelf_import_dialog.h"
#include "pages/shelf/shelf_page.h"

namespace {

QWidget *buildShelfPage(const Navigator &nav, QWidget *parent)
{
    return new ShelfPage(
        routes::openReaderWith(nav), routes::openSeriesWith(nav), [nav] { nav.open(routes::resources, {}); },
        parent);
}

const RouteArea area([](RouteRegistry &r) {
    // Built afresh (a new page key) after an import was submitted, so it reloads its tasks.
    r.addRoute({.key = routes::shelf,
                .sidebar = SidebarEntry{20, QStringLiteral("书架"), QStringLiteral("auto_stories"),
                                        QStringLiteral("auto_stories")},
                .pageKeyPrefix = QStringLiteral("shelf-"),
                .build = &buildShelfPage});
    r.offer(routes::shelfImport, &showShelfImport);
});

} // namespace
