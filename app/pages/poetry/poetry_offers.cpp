/*
 * Gives callers the poetry screen and the home panel through builders looked up in the route
 * registry, and falls back to plain widgets when none is offered.
 */
#include "pages/poetry/poetry_offers.h"

#include "pages/placeholder_page.h"
#include "pages/route_registry.h"

#include <QWidget>

QWidget *buildPoetryScreen(const PoetryScreenArgs &args, QWidget *parent)
{
    if (const auto build = RouteRegistry::instance().offered(routes::poetryScreen))
        return build(args, parent);
    auto *page = new PlaceholderPage(QStringLiteral("PoetryPage"), QStringLiteral("诗词"), parent);
    page->addField(QStringLiteral("slug"), placeholderValue(args.slug));
    page->addField(QStringLiteral("category"), placeholderValue(args.category));
    page->addAction(QStringLiteral("返回"), args.onExit);
    return page;
}

QWidget *buildHomePoetryPanel(QWidget *entryCard, QWidget *parent)
{
    if (const auto build = RouteRegistry::instance().offered(routes::homePoetryPanel))
        return build(entryCard, parent);
    // The card now belongs to `parent`. Qt hides a widget whose parent changes, so it has to be
    // shown again afterwards, by a layout or by the caller.
    entryCard->setParent(parent);
    return entryCard;
}
