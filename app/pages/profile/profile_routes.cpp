// The profile route.
#include "pages/profile/me_page.h"
#include "pages/route_registry.h"
#include "services/route_keys.h"

namespace {

QWidget *buildMePage(const RouteContext &context, QWidget *parent)
{
    return new MePage(context.logout, parent);
}

const RouteArea area([](RouteRegistry &r) { r.addPage(routes::me, &buildMePage); });

} // namespace
