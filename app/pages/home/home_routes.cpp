// The home route.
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

const RouteArea area([](RouteRegistry &r) { r.addPage(routes::home, &buildHomePage); });

} // namespace
