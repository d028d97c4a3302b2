// The library and shelf pages the shell embeds, and the shelf's import panel.
#include "pages/page_factory.h"

#include "pages/placeholder_page.h"

QWidget *PageFactory::shelfPage(const ShelfPageArgs &args, QWidget *parent)
{
    auto *page = new PlaceholderPage(QStringLiteral("ShelfPage"), QStringLiteral("书架"), parent);
    page->addAction(QStringLiteral("导入资源"), args.openResources);
    return page;
}

// The series id is a plain number and is shown even when it is the default 0, while the level is
// optional: 7 shows as "7" and an absent level as "none".
QWidget *PageFactory::seriesPage(const SeriesPageArgs &args, QWidget *parent)
{
    auto *page = new PlaceholderPage(QStringLiteral("SeriesPage"), QStringLiteral("系列"), parent);
    page->addField(QStringLiteral("seriesId"), QString::number(args.seriesId));
    page->addField(QStringLiteral("initialLevelId"), placeholderValue(args.initialLevelId));
    page->addAction(QStringLiteral("返回"), args.onBack);
    return page;
}

// onPick is not connected, so going back is the only action on this page and no share link is ever
// reported.
QWidget *PageFactory::resourceListPage(const ResourceListPageArgs &args, QWidget *parent)
{
    auto *page = new PlaceholderPage(QStringLiteral("ResourceListPage"), QStringLiteral("资源列表"), parent);
    page->addAction(QStringLiteral("返回"), args.onBack);
    return page;
}

QWidget *PageFactory::libraryPage(const LibraryPageArgs &args, QWidget *parent)
{
    auto *page = new PlaceholderPage(QStringLiteral("LibraryPage"), QStringLiteral("书库"), parent);
    page->addAction(QStringLiteral("返回"), args.onBack);
    return page;
}

// The co_return makes this a coroutine, so callers await it like an override that does real work.
// It has no suspension point of its own, and neither parameter is read.
QCoro::Task<bool> PageFactory::showShelfImport(QPointer<QWidget>, QString)
{
    // No import panel yet, so nothing can be submitted.
    co_return false;
}
