// The library routes: the book catalogue, series and the resource list. All three belong to the
// shelf in the sidebar. The resource list is also what the shelf's import panel picks a link from.
#include "pages/library/library_routes_model.h"

#include "pages/library/library_page.h"
#include "pages/library/resource_list_page.h"
#include "pages/library/series_page.h"
#include "pages/news/news_routes_model.h"
#include "pages/reader/reader_routes_model.h"
#include "pages/route_registry.h"
#include "pages/shelf/shelf_routes_model.h"
#include "pages/vocabulary/vocabulary_routes_model.h"

namespace {

QWidget *buildSeriesPage(const Navigator &nav, QWidget *parent)
{
    SeriesPage::Args args;
    args.seriesId = nav.param(routes::seriesParam).value_or(0);
    args.openItem = [nav](qint64 itemId) { nav.open(routes::reader, routes::readerOn(itemId)); };
    args.onBack = nav.backCallback();
    args.initialLevelId = nav.param(routes::levelParam);
    // The page reports each level it selects; the series shows it again on its next visit.
    args.onLevelChanged = [nav](qint64 levelId) { nav.remember(routes::levelParam, levelId); };
    return new SeriesPage(std::move(args), parent);
}

// False at once when the shelf offers no import panel.
QCoro::Task<bool> importIntoShelf(QPointer<QWidget> context, QString shareLink)
{
    // A copy: the registry may be reset while the panel is open.
    const ShelfImport import = RouteRegistry::instance().offered(routes::shelfImport);
    if (!import)
        co_return false;
    co_return co_await import(context, shareLink);
}

QWidget *buildResourceListPage(const Navigator &nav, QWidget *parent)
{
    // A picked share link goes to the shelf's import panel, shown over the shelf.
    const PickShareLink pick = [nav](const QString &shareLink) {
        nav.showOver(routes::shelf,
                     [shareLink](QPointer<QWidget> context) { return importIntoShelf(context, shareLink); });
    };
    return new ResourceListPage({nav.backCallback(), pick}, parent);
}

QWidget *buildLibraryPage(const Navigator &nav, QWidget *parent)
{
    return new LibraryPage({nav.backCallback(), routes::openSeriesWith(nav), routes::openNewsWith(nav),
                            routes::openWordbookWith(nav), nav.goCallback()},
                           parent);
}

// The resource list pushed by the import panel: a pick closes it with the link.
QWidget *buildShareLinkPicker(QWidget *parent)
{
    return new ResourceListPage({}, parent);
}

const RouteArea area([](RouteRegistry &r) {
    r.addRoute({.key = routes::series,
                .params = {{routes::seriesParam, RouteParam::Kind::Identifier},
                           {routes::levelParam, RouteParam::Kind::Remembered}},
                .backTo = routes::shelf,
                .highlights = routes::shelf,
                .pageKeyPrefix = QStringLiteral("series-"),
                .build = &buildSeriesPage});
    r.addRoute({.key = routes::resources,
                .backToOrigin = true,
                .highlights = routes::shelf,
                .build = &buildResourceListPage});
    // Other screens open the catalogue as their own: going there keeps what they show.
    r.addRoute({.key = routes::library,
                .backToOrigin = true,
                .keepsOtherRoutes = true,
                .highlights = routes::shelf,
                .build = &buildLibraryPage});
    r.offer(routes::shareLinkPicker, &buildShareLinkPicker);
});

} // namespace
