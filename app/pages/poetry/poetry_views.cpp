#include "pages/poetry/poetry_views.h"

#include <QWidget>

#include <vector>

namespace {

std::vector<PoetryViewArea::Register> &areas()
{
    static std::vector<PoetryViewArea::Register> list;
    return list;
}

} // namespace

PoetryViewArea::PoetryViewArea(Register registerViews)
{
    areas().push_back(registerViews);
}

PoetryViewRegistry &PoetryViewRegistry::instance()
{
    static PoetryViewRegistry registry;
    return registry;
}

PoetryViewRegistry::PoetryViewRegistry()
{
    reset();
}

void PoetryViewRegistry::reset()
{
    m_builders.clear();
    for (const PoetryViewArea::Register registerViews : areas())
        registerViews(*this);
}

void PoetryViewRegistry::add(const QString &kind, PoetryViewBuilder builder)
{
    m_builders.insert(kind, std::move(builder));
}

QWidget *PoetryViewRegistry::build(const PoetryViewContext &context, QWidget *parent) const
{
    // The poetry home stands in for any kind the section does not know.
    const QString kind =
        poetry_route::all().contains(context.route.kind) ? context.route.kind : poetry_route::home;
    const auto it = m_builders.constFind(kind);
    if (it != m_builders.constEnd() && *it)
        return (*it)(context, parent);
    // Every kind registers its view; an empty page keeps the stack whole should one be missing.
    return new QWidget(parent);
}
