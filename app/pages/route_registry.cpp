#include "pages/route_registry.h"

#include "pages/placeholder_page.h"

#include <QWidget>

#include <algorithm>
#include <vector>

namespace {

std::vector<RouteArea::Register> &areas()
{
    static std::vector<RouteArea::Register> list;
    return list;
}

} // namespace

RouteArea::RouteArea(Register registerRoutes)
{
    areas().push_back(registerRoutes);
}

RouteRegistry &RouteRegistry::instance()
{
    static RouteRegistry registry;
    return registry;
}

RouteRegistry::RouteRegistry()
{
    reset();
}

void RouteRegistry::reset()
{
    clearRoutes();
    m_signIn = nullptr;
    m_shelfImport = nullptr;
    m_poetryScreen = nullptr;
    m_homePoetryPanel = nullptr;
    for (const RouteArea::Register registerRoutes : areas())
        registerRoutes(*this);
}

QWidget *RouteRegistry::buildPage(const Navigator &navigator, QWidget *parent) const
{
    const Route *route = this->route(navigator.route());
    if (route && route->build)
        return route->build(navigator, parent);
    return new PlaceholderPage(navigator.route(), navigator.route(), parent);
}

QWidget *RouteRegistry::buildSignInView(QWidget *parent) const
{
    if (m_signIn)
        return m_signIn(parent);
    return new QWidget(parent);
}

QWidget *RouteRegistry::buildPoetryScreen(const PoetryScreenArgs &args, QWidget *parent) const
{
    if (m_poetryScreen)
        return m_poetryScreen(args, parent);
    auto *page = new PlaceholderPage(QStringLiteral("PoetryPage"), QStringLiteral("诗词"), parent);
    page->addField(QStringLiteral("slug"), placeholderValue(args.slug));
    page->addField(QStringLiteral("category"), placeholderValue(args.category));
    page->addAction(QStringLiteral("返回"), args.onExit);
    return page;
}

QWidget *RouteRegistry::buildHomePoetryPanel(QWidget *entryCard, QWidget *parent) const
{
    if (m_homePoetryPanel)
        return m_homePoetryPanel(entryCard, parent);
    entryCard->setParent(parent);
    return entryCard;
}

QCoro::Task<bool> RouteRegistry::showShelfImport(QPointer<QWidget> context, QString shareLink) const
{
    if (!m_shelfImport)
        co_return false;
    // A copy: the registry may be reset while the panel is open.
    const ShelfImport import = m_shelfImport;
    co_return co_await import(context, shareLink);
}
