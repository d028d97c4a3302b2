// The study leaderboards' route.
#include "pages/rank/rank_page.h"
#include "pages/route_registry.h"
#include "services/route_keys.h"

namespace {

QWidget *buildRankPage(const RouteContext &, QWidget *parent)
{
    return new RankPage(RankBoard::Listen, parent);
}

const RouteArea area([](RouteRegistry &r) { r.addPage(routes::rank, &buildRankPage); });

} // namespace
