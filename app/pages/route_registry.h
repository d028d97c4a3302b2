#pragma once

#include "pages/route_model.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// The poetry section as a screen of its own (news entries and the home poetry panel open it), on a
// poem or a category; `onExit` when the user leaves it.
struct PoetryScreenArgs
{
    std::optional<QString> slug;
    std::optional<QString> category;
    PageAction onExit;
};
using ViewBuilder = std::function<QWidget *(QWidget *parent)>;
using PoetryScreenBuilder = std::function<QWidget *(const PoetryScreenArgs &args, QWidget *parent)>;
// The home page's poetry panel, given the home page's poetry entry card as its header (the card
// opens the poetry section when tapped).
using HomePoetryPanelBuilder = std::function<QWidget *(QWidget *entryCard, QWidget *parent)>;
// Shows the book-import panel over `context` with the link filled in; true when a task was submitted.
using ShelfImport = std::function<QCoro::Task<bool>(QPointer<QWidget> context, QString shareLink)>;

// The routes of every section. Each section registers its routes in a file of its own folder
// with a RouteArea at file scope; the shell only asks. Tests put their own page builders in after
// the areas registered.
class RouteRegistry : public RouteTable
{
public:
    static RouteRegistry &instance();

    void setSignInView(ViewBuilder builder) { m_signIn = std::move(builder); }
    void setShelfImport(ShelfImport import) { m_shelfImport = std::move(import); }
    void setPoetryScreen(PoetryScreenBuilder builder) { m_poetryScreen = std::move(builder); }
    void setHomePoetryPanel(HomePoetryPanelBuilder builder) { m_homePoetryPanel = std::move(builder); }

    // Builds the page of a registered route (a placeholder naming it when it has no builder).
    QWidget *buildPage(const Navigator &navigator, QWidget *parent) const;
    // The whole window while nobody is signed in.
    QWidget *buildSignInView(QWidget *parent) const;
    // A placeholder naming what it was asked for when no poetry section is registered.
    QWidget *buildPoetryScreen(const PoetryScreenArgs &args, QWidget *parent) const;
    // The entry card alone when no poetry panel is registered.
    QWidget *buildHomePoetryPanel(QWidget *entryCard, QWidget *parent) const;
    // False at once when no import panel is registered.
    QCoro::Task<bool> showShelfImport(QPointer<QWidget> context, QString shareLink) const;

    // Forgets every route and builder and registers the areas again (tests start from the app's
    // own pages).
    void reset();

private:
    RouteRegistry();

    ViewBuilder m_signIn;
    ShelfImport m_shelfImport;
    PoetryScreenBuilder m_poetryScreen;
    HomePoetryPanelBuilder m_homePoetryPanel;
};

// A section's registration, at file scope in its folder:
//   const RouteArea area([](RouteRegistry &r) { r.addRoute({.key = ..., .build = &buildShelfPage}); });
// The function runs when the registry is first used, after every static is in place.
class RouteArea
{
public:
    using Register = void (*)(RouteRegistry &registry);
    explicit RouteArea(Register registerRoutes);
};
