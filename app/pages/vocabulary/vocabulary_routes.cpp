// The vocabulary routes: the wordbook list and a wordbook's page.
#include "pages/vocabulary/vocabulary_routes_model.h"

#include "pages/route_registry.h"
#include "pages/vocabulary/wordbook_detail_page.h"
#include "pages/vocabulary/wordbook_page.h"

namespace {

QWidget *buildWordbookPage(const Navigator &nav, QWidget *parent)
{
    return new WordbookPage(routes::openWordbookWith(nav), parent);
}

QWidget *buildWordbookDetailPage(const Navigator &nav, QWidget *parent)
{
    // Without the parameter the page gets the id 0.
    return new WordbookDetailPage(nav.param(routes::wordbookParam).value_or(0), nav.backCallback(), parent);
}

// The object exists for its constructor, which takes the function that adds both routes: the list
// with a sidebar entry, the wordbook's page without one.
const RouteArea area([](RouteRegistry &r) {
    r.addRoute({.key = routes::words,
                .sidebar = SidebarEntry{30, QStringLiteral("单词本"), QStringLiteral("menu_book"),
                                        QStringLiteral("menu_book")},
                .build = &buildWordbookPage});
    // As this page has no sidebar entry of its own, it names the list's route both as the one to
    // go back to and as the one to highlight.
    r.addRoute({.key = routes::wordbookDetail,
                .params = {{routes::wordbookParam, RouteParam::Kind::Identifier}},
                .backTo = routes::words,
                .highlights = routes::words,
                .pageKeyPrefix = QStringLiteral("wordbook-"),
                .build = &buildWordbookDetailPage});
});

} // namespace
