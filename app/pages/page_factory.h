#pragma once

#include "pages/page_callbacks.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <optional>

class QWidget;

// What the shell hands each page, in the page's own field order.

struct HomePageArgs
{
    OpenReader openReader;
    OpenById openSeries;
    OpenById openNews;
    GoToRoute go;
    PageAction openResources;
};

struct ShelfPageArgs
{
    OpenReader openReader;
    OpenById openSeries;
    PageAction openResources;
};

struct WordbookPageArgs
{
    OpenById openWordbookDetail;
};

struct WordbookDetailPageArgs
{
    qint64 wordbookId = 0;
    PageAction onBack;
};

struct SeriesPageArgs
{
    qint64 seriesId = 0;
    OpenById openItem;
    PageAction onBack;
    std::optional<qint64> initialLevelId;
    OpenById onLevelChanged;
};

struct ResourceListPageArgs
{
    PageAction onBack;
    PickShareLink onPick;
};

struct LibraryPageArgs
{
    PageAction onBack;
    OpenById openSeries;
    OpenById openNews;
    OpenById openWordbookDetail;
    GoToRoute go;
};

struct NewsNavigationArgs
{
    qint64 newsId = 0;
    PageAction onBack;
    GoToRoute go;
};

struct MePageArgs
{
    PageAction onLogout;
};

struct RankPageArgs
{
    RankBoard board = RankBoard::Listen;
};

struct PoetryPageArgs
{
    std::optional<QString> slug;
    std::optional<QString> category;
    PageAction onExit;
};

struct ReaderPageArgs
{
    qint64 itemId = 0;
    std::optional<qint64> trackId;
    PageAction onExit;
    ReaderModeReport onReaderMode;
};

// Builds the pages the shell embeds. Each subsystem fills in its own pages in its own
// page_factory_*.cpp; until then a placeholder stands in that shows what it was given. Tests
// derive from it to see what the shell hands each page.
class PageFactory
{
public:
    virtual ~PageFactory();

    // The whole window while nobody is signed in.
    virtual QWidget *signInView(QWidget *parent);

    // Vocabulary study.
    virtual QWidget *wordbookPage(const WordbookPageArgs &args, QWidget *parent);
    virtual QWidget *wordbookDetailPage(const WordbookDetailPageArgs &args, QWidget *parent);
    virtual QWidget *wordRootsPage(QWidget *parent);

    // Library and shelf.
    virtual QWidget *shelfPage(const ShelfPageArgs &args, QWidget *parent);
    virtual QWidget *seriesPage(const SeriesPageArgs &args, QWidget *parent);
    virtual QWidget *resourceListPage(const ResourceListPageArgs &args, QWidget *parent);
    virtual QWidget *libraryPage(const LibraryPageArgs &args, QWidget *parent);
    // The book-import panel over `context` with the link filled in; true when a task was submitted.
    virtual QCoro::Task<bool> showShelfImport(QPointer<QWidget> context, QString shareLink);

    // Home, news, ranking and profile.
    virtual QWidget *homePage(const HomePageArgs &args, QWidget *parent);
    virtual QWidget *newsNavigation(const NewsNavigationArgs &args, QWidget *parent);
    virtual QWidget *mePage(const MePageArgs &args, QWidget *parent);
    virtual QWidget *rankPage(const RankPageArgs &args, QWidget *parent);

    // Poetry.
    virtual QWidget *poetryPage(const PoetryPageArgs &args, QWidget *parent);

    // The picture-book reader (and, through it, the ebook reader).
    virtual QWidget *readerPage(const ReaderPageArgs &args, QWidget *parent);
};
