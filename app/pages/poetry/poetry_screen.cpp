/*
 * Opens the poetry page as a pushed screen over the context's window and finishes once that screen
 * has run. The options settle the way out: either the page gets an exit callback that pops the
 * screen, or a title bar with a back button is placed above it.
 */
#include "pages/poetry/poetry_screen.h"

#include "pages/poetry/poetry_page.h"
#include "widgets/theme.h"
#include "widgets/buttons.h"
#include "widgets/overlay_route.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kTitleBarHeight = 56;

// The screen's title bar: the back button and the title.
QWidget *titleBar(const QString &title)
{
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("poetryScreenTitleBar"));
    bar->setFixedHeight(kTitleBarHeight);
    // Without this the bar would not paint the Window colour set on its palette.
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, theme::background);
    bar->setPalette(palette);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 16, 0);
    row->setSpacing(8);
    auto *back =
        makeIconButton(QStringLiteral("arrow_back"), QStringLiteral("返回"), bar, 24, theme::onSurface);
    back->setObjectName(QStringLiteral("poetryScreenBack"));
    QObject::connect(back, &QToolButton::clicked, bar, [back] { popRoute(back); });
    row->addWidget(back);
    auto *label = new QLabel(title);
    label->setTextFormat(Qt::PlainText);
    theme::textTheme().titleLarge.applyTo(label);
    row->addWidget(label, 1);
    return bar;
}

} // namespace

QCoro::Task<> showPoetryScreen(QWidget *context, PoetryScreenOptions options)
{
    auto *screen = new PushedScreen(context);
    screen->setObjectName(QStringLiteral("poetryScreen"));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The flag counts only together with a poem. Without one, the title bar stays, so the user
    // still has a back button.
    const bool closeWithPoem = options.closeWithPoem && options.slug.has_value();
    std::function<void()> onExit;
    if (closeWithPoem) {
        // The page holds the callback, so it goes through a guarded pointer and does nothing once
        // the screen is gone.
        const QPointer<PushedScreen> route(screen);
        onExit = [route] {
            if (route)
                route->pop();
        };
    } else {
        column->addWidget(titleBar(QStringLiteral("唐诗宋词")));
    }
    // When the poem closes the screen, the category is dropped; otherwise the page receives it
    // along with an empty exit callback.
    column->addWidget(new PoetryPage(options.slug, closeWithPoem ? std::nullopt : options.category, onExit),
                      1);
    screen->setContent(content);

    co_await screen->run();
}
