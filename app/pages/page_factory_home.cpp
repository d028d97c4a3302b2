// The home, news, ranking and profile pages the shell embeds.
#include "pages/page_factory.h"

#include "pages/placeholder_page.h"

// Of the callbacks in args only openResources gets a button; the series, news and route callbacks
// are not used by this page.
QWidget *PageFactory::homePage(const HomePageArgs &args, QWidget *parent)
{
    auto *page = new PlaceholderPage(QStringLiteral("HomePage"), QStringLiteral("首页"), parent);
    page->addAction(QStringLiteral("导入资源"), args.openResources);
    return page;
}

QWidget *PageFactory::newsNavigation(const NewsNavigationArgs &args, QWidget *parent)
{
    auto *page = new PlaceholderPage(QStringLiteral("NewsNavigation"), QStringLiteral("资讯"), parent);
    page->addField(QStringLiteral("newsId"), QString::number(args.newsId));
    // The button holds its own copy of the callback, so args need not outlive this call.
    page->addAction(QStringLiteral("返回"), args.onBack);
    return page;
}

QWidget *PageFactory::mePage(const MePageArgs &args, QWidget *parent)
{
    auto *page = new PlaceholderPage(QStringLiteral("MePage"), QStringLiteral("我的"), parent);
    page->addAction(QStringLiteral("退出登录"), args.onLogout);
    return page;
}

QWidget *PageFactory::rankPage(const RankPageArgs &args, QWidget *parent)
{
    auto *page = new PlaceholderPage(QStringLiteral("RankPage"), QStringLiteral("排行榜"), parent);
    // The order must follow RankBoard, because the enum value is the index below: Quiz is 1 and
    // gives "quiz". A new enumerator needs its name added here, or the lookup reads past the end
    // of the array.
    static const char *const boards[] = {"listen", "quiz", "match"};
    page->addField(QStringLiteral("board"), QString::fromLatin1(boards[int(args.board)]));
    return page;
}
