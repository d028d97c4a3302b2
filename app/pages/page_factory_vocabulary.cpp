// The vocabulary study pages the shell embeds.
#include "pages/page_factory.h"

#include "pages/placeholder_page.h"

// The argument is unnamed because nothing on this page can open a wordbook's detail.
QWidget *PageFactory::wordbookPage(const WordbookPageArgs &, QWidget *parent)
{
    return new PlaceholderPage(QStringLiteral("WordbookPage"), QStringLiteral("单词本"), parent);
}

QWidget *PageFactory::wordbookDetailPage(const WordbookDetailPageArgs &args, QWidget *parent)
{
    auto *page =
        new PlaceholderPage(QStringLiteral("WordbookDetailPage"), QStringLiteral("单词本详情"), parent);
    // The id is displayed as given, without a lookup, so the default 0 appears as "0".
    page->addField(QStringLiteral("wordbookId"), QString::number(args.wordbookId));
    page->addAction(QStringLiteral("返回"), args.onBack);
    return page;
}

QWidget *PageFactory::wordRootsPage(QWidget *parent)
{
    // This page receives no arguments, so it has neither fields nor actions, just the heading and
    // note.
    return new PlaceholderPage(QStringLiteral("WordRootsPage"), QStringLiteral("词根"), parent);
}
