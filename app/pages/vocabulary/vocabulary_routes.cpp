// The vocabulary routes: the wordbook list and a wordbook's page.
#include "pages/route_registry.h"
#include "pages/vocabulary/wordbook_detail_page.h"
#include "pages/vocabulary/wordbook_page.h"
#include "services/route_keys.h"

namespace {

QWidget *buildWordbookPage(const RouteContext &context, QWidget *parent)
{
    return new WordbookPage(context.openWordbookDetail, parent);
}

QWidget *buildWordbookDetailPage(const RouteContext &context, QWidget *parent)
{
    return new WordbookDetailPage(context.wordbookId, context.back, parent);
}

const RouteArea area([](RouteRegistry &r) {
    r.addPage(routes::words, &buildWordbookPage);
    r.addPage(routes::wordbookDetail, &buildWordbookDetailPage);
});

} // namespace
