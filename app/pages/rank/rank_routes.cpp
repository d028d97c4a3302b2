// The study leaderboards' route.
#include "pages/rank/rank_routes_model.h"

#include "pages/rank/rank_page.h"
#include "pages/route_registry.h"

namespace {

QWidget *buildRankPage(const Navigator &, QWidget *parent)
{
    // The page opens on listening time; the other boards are reached from its tabs.
    return new RankPage(RankBoard::Listen, parent);
}

// Static initialisation runs this constructor; the included routes::rank is initialised before it,
// so the key is ready.
const RouteArea area([](RouteRegistry &r) {
    r.addRoute({.key = routes::rank,
                .sidebar = SidebarEntry{60, QStringLiteral("排行榜"), QStringLiteral("emoji_events"),
                                        QStringLiteral("emoji_events")},
                .build = &buildRankPage});
});

} // namespace
