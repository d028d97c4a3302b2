// The profile route.
#include "pages/profile/profile_routes_model.h"

#include "pages/profile/me_page.h"
#include "pages/route_registry.h"
#include "services/api.h"
#include "services/async.h"

namespace {

// The page gets its sign-out as a callback, which hands the logout task to runDetached.
QWidget *buildMePage(const Navigator &, QWidget *parent)
{
    return new MePage([] { runDetached(api().logout(true), "sign out"); }, parent);
}

// The route carries the address of buildMePage, so describing it here creates no page.
const RouteArea area([](RouteRegistry &r) {
    r.addRoute({.key = routes::me,
                .sidebar = SidebarEntry{70, QStringLiteral("我的"), QStringLiteral("person"),
                                        QStringLiteral("person_outline"), true},
                .build = &buildMePage});
});

} // namespace
