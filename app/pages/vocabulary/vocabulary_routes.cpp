// The vocabulary routes: the wordbook list and a wordbook's page.
#include "pages/placeholder_page.h"
#include "pages/route_registry.h"
#include "pages/vocabulary/wordbook_page.h"
#include "services/route_keys.h"

namespace {

QWidget *buildWordbookPage(const RouteContext &context, QWidget *parent)
{
    return new WordbookPage(context.openWordbookDetail, parent);
}

QWidget *buildWordbookDetailPage(const RouteContext &context, QWidget *parent)
{
    auto *page =
        new PlaceholderPage(QStringLiteral("WordbookDetailPage"), QStringLiteral("单词本详情"), parent);
    page->addField(QStringLiteral("wordbookId"), QString::number(context.wordbookId));
    page->addAction(QStringLiteral("返回"), context.back);
    return page;
}

const RouteArea area([](RouteRegistry &r) {
    r.addPage(routes::words, &buildWordbookPage);
    r.addPage(routes::wordbookDetail, &buildWordbookDetailPage);
});

} // namespace
