#pragma once

#include "pages/poetry/poetry_navigation_logic.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class PoetrySearchField;

// The whole poetry section in one widget: a top bar with the brand, the tabs 首页 / 测 / 我的 and
// the search field, above the view of the route on top of the section's own route stack. Views
// move through plain callbacks; the page pushes, replaces and pops the routes and builds only
// the view of the top route.
//
// Opened on a poem (`slug`) or a category it starts with that route above home. With `onExit`
// and a poem, going back from that poem calls `onExit` instead of showing home, until the user
// switches tabs or returns to a tab root.
class PoetryPage : public QWidget
{
    Q_OBJECT
public:
    explicit PoetryPage(std::optional<QString> slug = std::nullopt,
                        std::optional<QString> category = std::nullopt, std::function<void()> onExit = {},
                        QWidget *parent = nullptr);
    ~PoetryPage() override;

    // The view of the top route.
    QWidget *currentView() const { return m_view; }
    PoetrySearchField *searchField() const;

    // The dynamic property every view carries: its key.
    static constexpr const char *viewKeyProperty = "poetryViewKey";

private:
    class TopBar;

    void push(const PoetryRoute &route);
    void replace(const PoetryRoute &route);
    void pop();
    void popToRoot();
    void switchTab(const QString &tab);
    void openSearch(const QString &text);
    // Shows the state of the stack: the top bar, and the view of the top route unless the view
    // shown already has the same class and key.
    void render();
    QWidget *buildView(const PoetryRoute &route);

    PoetryRouteStack m_stack;
    std::function<void()> m_onExit;
    bool m_exitRequested = false;
    TopBar *m_topBar;
    QWidget *m_viewHost;
    QPointer<QWidget> m_view;
    QString m_viewIdentity;
};
