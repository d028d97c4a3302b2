// The poetry section the shell embeds.
#include "pages/page_factory.h"

#include "pages/placeholder_page.h"

QWidget *PageFactory::poetryPage(const PoetryPageArgs &args, QWidget *parent)
{
    auto *page = new PlaceholderPage(QStringLiteral("PoetryPage"), QStringLiteral("诗词"), parent);
    // An absent slug or category reads "none", whereas a present but empty one leaves the value
    // blank, so the two cases stay distinguishable.
    page->addField(QStringLiteral("slug"), placeholderValue(args.slug));
    page->addField(QStringLiteral("category"), placeholderValue(args.category));
    return page;
}
