// The reader route (picture books, and through them ebooks). It goes back to where it was opened
// from, and an ebook hides the sidebar.
#include "pages/reader/reader_routes_model.h"

#include "pages/reader/reader_page.h"
#include "pages/route_registry.h"
#include "pages/shelf/shelf_routes_model.h"

namespace {

QWidget *buildReaderPage(const Navigator &nav, QWidget *parent)
{
    return new ReaderPage(
        nav.param(routes::itemParam).value_or(0), nav.param(routes::trackParam), nav.backCallback(),
        [nav](bool ebook) { nav.hideSidebar(ebook); }, parent);
}

const RouteArea area([](RouteRegistry &r) {
    // The page key holds only the item: another track of the same item keeps the reader.
    r.addRoute({.key = routes::reader,
                .params = {{routes::itemParam, RouteParam::Kind::Identifier},
                           {routes::trackParam, RouteParam::Kind::Option}},
                .backToOrigin = true,
                .highlights = routes::shelf,
                .pageKeyPrefix = QStringLiteral("reader-"),
                .mayHideSidebar = true,
                .forgottenOnSignOut = true,
                .build = &buildReaderPage});
});

} // namespace
