// The word-roots route.
#include "pages/route_registry.h"
#include "pages/word_roots/word_roots_page.h"
#include "services/route_keys.h"

namespace {

const RouteArea area([](RouteRegistry &r) {
    r.addPage(routes::wordRoots,
              [](const RouteContext &, QWidget *parent) -> QWidget * { return new WordRootsPage(parent); });
});

} // namespace
