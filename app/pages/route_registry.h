#pragma once

#include "pages/page_callbacks.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// What the shell hands the page of a route: the identifiers its detail routes keep and the
// callbacks through which a page changes sections. A page reads what it needs and ignores the rest.
struct RouteContext
{
    qint64 itemId = 0;
    std::optional<qint64> trackId;
    qint64 seriesId = 0;
    std::optional<qint64> seriesLevelId;
    qint64 wordbookId = 0;
    qint64 newsId = 0;

    OpenReader openReader;
    OpenById openSeries;
    OpenById openNews;
    OpenById openWordbookDetail;
    PageAction openResources;
    GoToRoute go;
    // Leaves the route by its own rule (back to where it came from, or to its section).
    PageAction back;
    PageAction logout;
    // The series page reports each level it selects; the shell keeps it for the next visit.
    OpenById rememberSeriesLevel;
    // The resource list hands a picked share link to the shelf's import panel.
    PickShareLink pickResource;
    // The reader tells whether its item is an ebook (the shell then hides the sidebar).
    ReaderModeReport onReaderMode;
};

using PageBuilder = std::function<QWidget *(const RouteContext &context, QWidget *parent)>;
using ViewBuilder = std::function<QWidget *(QWidget *parent)>;
// The poetry section as a screen of its own (news entries and the home poetry panel open it), on a
// poem or a category; `onExit` when the user leaves it.
struct PoetryScreenArgs
{
    std::optional<QString> slug;
    std::optional<QString> category;
    PageAction onExit;
};
using PoetryScreenBuilder = std::function<QWidget *(const PoetryScreenArgs &args, QWidget *parent)>;
// The home page's poetry panel, given the home page's poetry entry card as its header (the card
// opens the poetry section when tapped).
using HomePoetryPanelBuilder = std::function<QWidget *(QWidget *entryCard, QWidget *parent)>;
// Shows the book-import panel over `context` with the link filled in; true when a task was submitted.
using ShelfImport = std::function<QCoro::Task<bool>(QPointer<QWidget> context, QString shareLink)>;

// The pages of every route. Each section registers its builders in a file of its own folder
// with a RouteArea at file scope; the shell only asks. A route nobody registered shows a
// placeholder that names it. Tests put their own builders in after the areas registered.
class RouteRegistry
{
public:
    static RouteRegistry &instance();

    void addPage(const QString &route, PageBuilder builder);
    void setSignInView(ViewBuilder builder) { m_signIn = std::move(builder); }
    void setShelfImport(ShelfImport import) { m_shelfImport = std::move(import); }
    void setPoetryScreen(PoetryScreenBuilder builder) { m_poetryScreen = std::move(builder); }
    void setHomePoetryPanel(HomePoetryPanelBuilder builder) { m_homePoetryPanel = std::move(builder); }

    // Builds the page of `route` (a placeholder when none is registered).
    QWidget *buildPage(const QString &route, const RouteContext &context, QWidget *parent) const;
    bool hasPage(const QString &route) const { return m_pages.contains(route); }
    // The whole window while nobody is signed in.
    QWidget *buildSignInView(QWidget *parent) const;
    // A placeholder naming what it was asked for when no poetry section is registered.
    QWidget *buildPoetryScreen(const PoetryScreenArgs &args, QWidget *parent) const;
    // The entry card alone when no poetry panel is registered.
    QWidget *buildHomePoetryPanel(QWidget *entryCard, QWidget *parent) const;
    // False at once when no import panel is registered.
    QCoro::Task<bool> showShelfImport(QPointer<QWidget> context, QString shareLink) const;

    // Forgets every builder and registers the areas again (tests start from the app's own pages).
    void reset();

private:
    RouteRegistry();

    QHash<QString, PageBuilder> m_pages;
    ViewBuilder m_signIn;
    ShelfImport m_shelfImport;
    PoetryScreenBuilder m_poetryScreen;
    HomePoetryPanelBuilder m_homePoetryPanel;
};

// A section's registration, at file scope in its folder:
//   const RouteArea area([](RouteRegistry &r) { r.addPage(routes::shelf, &buildShelfPage); });
// The function runs when the registry is first used, after every static is in place.
class RouteArea
{
public:
    using Register = void (*)(RouteRegistry &registry);
    explicit RouteArea(Register registerRoutes);
};
