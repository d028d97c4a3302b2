// The home and news routes.
#include "pages/placeholder_page.h"
#include "pages/route_registry.h"
#include "services/route_keys.h"

namespace {

QWidget *buildHomePage(const RouteContext &context, QWidget *parent)
{
    auto *page = new PlaceholderPage(QStringLiteral("HomePage"), QStringLiteral("首页"), parent);
    page->addAction(QStringLiteral("导入资源"), context.openResources);
    return page;
}

QWidget *buildNewsPage(const RouteContext &context, QWidget *parent)
{
    auto *page = new PlaceholderPage(QStringLiteral("NewsNavigation"), QStringLiteral("资讯"), parent);
    page->addField(QStringLiteral("newsId"), QString::number(context.newsId));
    page->addAction(QStringLiteral("返回"), context.back);
    return page;
}

const RouteArea area([](RouteRegistry &r) {
    r.addPage(routes::home, &buildHomePage);
    r.addPage(routes::news, &buildNewsPage);
});

} // namespace
