#pragma once

#include "pages/route_model.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;

// What the poetry section offers the others besides its route: itself as a screen of its own
// (news entries and the home poetry panel open it) and the home page's poetry panel. They go
// through the route registry, so a test can put its own in.

// The poetry screen on a poem or a category; `onExit` when the user leaves it.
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

namespace routes {
inline const Offer<PoetryScreenBuilder> poetryScreen{QStringLiteral("poetry-screen")};
inline const Offer<HomePoetryPanelBuilder> homePoetryPanel{QStringLiteral("home-poetry-panel")};
} // namespace routes

// A placeholder naming what it was asked for when nothing is offered.
QWidget *buildPoetryScreen(const PoetryScreenArgs &args, QWidget *parent);
// The entry card alone when nothing is offered.
QWidget *buildHomePoetryPanel(QWidget *entryCard, QWidget *parent);
