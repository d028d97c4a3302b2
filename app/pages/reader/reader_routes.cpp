// The reader route (picture books, and through them ebooks).
#include "pages/placeholder_page.h"
#include "pages/route_registry.h"
#include "services/route_keys.h"

namespace {

QWidget *buildReaderPage(const RouteContext &context, QWidget *parent)
{
    auto *page = new PlaceholderPage(QStringLiteral("ReaderPage"), QStringLiteral("阅读器"), parent);
    page->addField(QStringLiteral("itemId"), QString::number(context.itemId));
    page->addField(QStringLiteral("trackId"), placeholderValue(context.trackId));
    page->addAction(QStringLiteral("返回"), context.back);
    return page;
}

const RouteArea area([](RouteRegistry &r) { r.addPage(routes::reader, &buildReaderPage); });

} // namespace
