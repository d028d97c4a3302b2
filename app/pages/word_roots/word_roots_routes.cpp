// The word-roots route.
#include "pages/placeholder_page.h"
#include "pages/route_registry.h"
#include "services/route_keys.h"

namespace {

QWidget *buildWordRootsPage(const RouteContext &, QWidget *parent)
{
    return new PlaceholderPage(QStringLiteral("WordRootsPage"), QStringLiteral("词根"), parent);
}

const RouteArea area([](RouteRegistry &r) { r.addPage(routes::wordRoots, &buildWordRootsPage); });

} // namespace
