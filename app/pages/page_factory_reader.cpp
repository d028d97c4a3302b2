// The reader page the shell embeds.
#include "pages/page_factory.h"

#include "pages/placeholder_page.h"

QWidget *PageFactory::readerPage(const ReaderPageArgs &args, QWidget *parent)
{
    auto *page = new PlaceholderPage(QStringLiteral("ReaderPage"), QStringLiteral("阅读器"), parent);
    page->addField(QStringLiteral("itemId"), QString::number(args.itemId));
    // Opening without a track shows "none", which differs from a real track id of 0. onReaderMode
    // is never called from here, as this page has no modes.
    page->addField(QStringLiteral("trackId"), placeholderValue(args.trackId));
    page->addAction(QStringLiteral("返回"), args.onExit);
    return page;
}
