// The home route, where the app starts.
#include "pages/home/home_routes_model.h"

#include "pages/home/home_page.h"
#include "pages/library/library_routes_model.h"
#include "pages/news/news_routes_model.h"
#include "pages/reader/reader_routes_model.h"
#include "pages/route_registry.h"

namespace {

QWidget *buildHomePage(const Navigator &nav, QWidget *parent)
{
    // The lambda copies the navigator, because the page uses it after this function has returned.
    return new HomePage(
        routes::openReaderWith(nav), routes::openSeriesWith(nav), routes::openNewsWith(nav), nav.goCallback(),
        [nav] { nav.open(routes::resources, {}); }, parent);
}

// A static object, so nothing has to call it by name. The registry is given a pointer to
// buildHomePage, not a finished page.
const RouteArea area([](RouteRegistry &r) {
    r.addRoute(
        {.key = routes::home,
         .sidebar = SidebarEntry{10, QStringLiteral("首页"), QStringLiteral("home"), QStringLiteral("home")},
         .start = true,
         .build = &buildHomePage});
});

} // namespace
