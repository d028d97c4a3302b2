// The library routes: the book catalogue, series and the resource list.
#include "pages/placeholder_page.h"
#include "pages/route_registry.h"
#include "services/route_keys.h"

namespace {

QWidget *buildSeriesPage(const RouteContext &context, QWidget *parent)
{
    auto *page = new PlaceholderPage(QStringLiteral("SeriesPage"), QStringLiteral("系列"), parent);
    page->addField(QStringLiteral("seriesId"), QString::number(context.seriesId));
    page->addField(QStringLiteral("initialLevelId"), placeholderValue(context.seriesLevelId));
    page->addAction(QStringLiteral("返回"), context.back);
    return page;
}

QWidget *buildResourceListPage(const RouteContext &context, QWidget *parent)
{
    auto *page = new PlaceholderPage(QStringLiteral("ResourceListPage"), QStringLiteral("资源列表"), parent);
    page->addAction(QStringLiteral("返回"), context.back);
    return page;
}

QWidget *buildLibraryPage(const RouteContext &context, QWidget *parent)
{
    auto *page = new PlaceholderPage(QStringLiteral("LibraryPage"), QStringLiteral("书库"), parent);
    page->addAction(QStringLiteral("返回"), context.back);
    return page;
}

const RouteArea area([](RouteRegistry &r) {
    r.addPage(routes::series, &buildSeriesPage);
    r.addPage(routes::resources, &buildResourceListPage);
    r.addPage(routes::library, &buildLibraryPage);
});

} // namespace
