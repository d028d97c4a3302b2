#pragma once

#include "pages/debug_network_page.h"
#include "pages/route_registry.h"
#include "shell_navigation_logic.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class AppUpdatePrompt;
class QVBoxLayout;
class QHBoxLayout;

namespace shell_detail {
class Sidebar;
}

// The home of the root widget: the sign-in view while nobody is signed in, otherwise the sidebar
// beside exactly one page and, while it is switched on, the network log below them. Pages change
// sections only through the navigator the shell hands them.
class AppShell : public QWidget
{
    Q_OBJECT
public:
    // The pages come from the route registry.
    explicit AppShell(QWidget *parent = nullptr);
    ~AppShell() override;

    const ShellNavigation &navigation() const { return m_nav; }

    // The page on screen, or null while the sign-in view is shown.
    QWidget *currentPage() const { return m_page; }
    // The sign-in view, or null while somebody is signed in.
    QWidget *signInView() const { return m_signInView; }
    // Null while the sidebar is hidden (signed out, or the reader shows an ebook).
    QWidget *sidebar() const;
    DebugNetworkPanel *debugPanel() const { return m_debugPanel; }
    // The release found after start and its dialog.
    AppUpdatePrompt *updatePrompt() const { return m_updatePrompt; }

    // What the account card shows at its right end (the update button): a maker the sidebar calls
    // whenever it is built, or nothing.
    using AccountCardAction = std::function<QWidget *(QWidget *parent)>;
    void setAccountCardAction(AccountCardAction make);

Q_SIGNALS:
    // Once, right after the shell's first frame has been drawn.
    void firstFrameDrawn();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Brings the widgets in line with the session and the navigation state.
    void redraw();
    void onAuth();
    void showSignInView();
    void dropSignedInWidgets();
    void rebuildPage();
    QWidget *buildPage();
    void updateSidebar();

    // What the navigator handed to pages does; each is one redraw. go and open say whether the
    // way was taken; a refusal, logged by the navigation, is told to the user by took().
    bool go(const QString &key);
    bool open(const QString &key, const RouteParams &params);
    bool took(bool taken);
    void goBackFrom(const QString &route);
    // Shows `screen` over the route it has gone to.
    QCoro::Task<> showOver(QString route, OverScreen screen);
    void toggleDebugPanel();
    void closeDebugPanel();

    ShellNavigation m_nav{RouteRegistry::instance()};
    AccountCardAction m_accountCardAction;

    QVBoxLayout *m_root = nullptr;
    QWidget *m_signedInArea = nullptr;
    QHBoxLayout *m_row = nullptr;
    QPointer<QWidget> m_signInView;
    QPointer<shell_detail::Sidebar> m_sidebar;
    QPointer<QWidget> m_page;
    QString m_pageIdentity;
    QPointer<DebugNetworkPanel> m_debugPanel;
    bool m_firstFrameSeen = false;
    AppUpdatePrompt *m_updatePrompt = nullptr;
};
