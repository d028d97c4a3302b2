// The library routes: the book catalogue, series and the resource list.
#include "pages/library/library_page.h"
#include "pages/library/series_page.h"
#include "pages/library/resource_list_page.h"
#include "pages/route_registry.h"
#include "services/route_keys.h"

namespace {

QWidget *buildSeriesPage(const RouteContext &context, QWidget *parent)
{
    SeriesPage::Args args;
    args.seriesId = context.seriesId;
    const OpenReader openReader = context.openReader;
    args.openItem = [openReader](qint64 itemId) {
        if (openReader)
            openReader(itemId, std::nullopt);
    };
    args.onBack = context.back;
    args.initialLevelId = context.seriesLevelId;
    args.onLevelChanged = context.rememberSeriesLevel;
    return new SeriesPage(std::move(args), parent);
}

QWidget *buildResourceListPage(const RouteContext &context, QWidget *parent)
{
    return new ResourceListPage({context.back, context.pickResource}, parent);
}

QWidget *buildLibraryPage(const RouteContext &context, QWidget *parent)
{
    return new LibraryPage(
        {context.back, context.openSeries, context.openNews, context.openWordbookDetail, context.go}, parent);
}

const RouteArea area([](RouteRegistry &r) {
    r.addPage(routes::series, &buildSeriesPage);
    r.addPage(routes::resources, &buildResourceListPage);
    r.addPage(routes::library, &buildLibraryPage);
});

} // namespace
