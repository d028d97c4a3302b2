#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

// How another section opens the poetry section as a screen of its own over the whole window.
struct PoetryScreenOptions
{
    // A poem to open above the poetry home, else a category (empty: the category overview).
    std::optional<QString> slug = std::nullopt;
    std::optional<QString> category = std::nullopt;
    // With a poem: no title bar, and going back from that poem closes the screen (a news
    // entry's poem). Otherwise the screen reads "唐诗宋词" above the page and closes by its own
    // back button (the home poetry panel).
    bool closeWithPoem = false;
};

// Pushes the screen over `context`'s window and completes once it has closed.
QCoro::Task<> showPoetryScreen(QWidget *context, PoetryScreenOptions options);
