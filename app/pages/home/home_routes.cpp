// The home route.
#include "pages/placeholder_page.h"
#include "pages/route_registry.h"
#include "services/route_keys.h"

namespace {

QWidget *buildHomePage(const RouteContext &context, QWidget *parent)
{
    auto *page = new PlaceholderPage(QStringLiteral("HomePage"), QStringLiteral("首页"), parent);
    page->addAction(QStringLiteral("导入资源"), context.openResources);
    // Until the home feed lands, a way into the reader: the fixture server's first picture book.
    page->addAction(QStringLiteral("示例绘本"), [open = context.openReader] {
        if (open)
            open(301, std::nullopt);
    });
    return page;
}

const RouteArea area([](RouteRegistry &r) { r.addPage(routes::home, &buildHomePage); });

} // namespace
