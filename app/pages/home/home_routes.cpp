// The home, news, ranking and profile routes.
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

QWidget *buildMePage(const RouteContext &context, QWidget *parent)
{
    auto *page = new PlaceholderPage(QStringLiteral("MePage"), QStringLiteral("我的"), parent);
    page->addAction(QStringLiteral("退出登录"), context.logout);
    return page;
}

QWidget *buildRankPage(const RouteContext &, QWidget *parent)
{
    auto *page = new PlaceholderPage(QStringLiteral("RankPage"), QStringLiteral("排行榜"), parent);
    page->addField(QStringLiteral("board"), QStringLiteral("listen"));
    return page;
}

const RouteArea area([](RouteRegistry &r) {
    r.addPage(routes::home, &buildHomePage);
    r.addPage(routes::me, &buildMePage);
    r.addPage(routes::rank, &buildRankPage);
});

} // namespace
