// The news route.
#include "pages/news/news_page.h"
#include "pages/route_registry.h"
#include "services/route_keys.h"

namespace {

const RouteArea area([](RouteRegistry &r) {
    r.addPage(routes::news, [](const RouteContext &context, QWidget *parent) -> QWidget * {
        return new NewsNavigation(context.newsId, context.back, context.go, parent);
    });
});

} // namespace
