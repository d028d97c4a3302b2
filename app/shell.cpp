/*
 * Keeps the main window's widgets in step with the session and the navigation state. Clicks, page
 * callbacks and sign-in changes first alter that state and then call redraw(), which compares it
 * with the widgets present and builds, updates or drops what differs. Without an access token only
 * the sign-in view is shown; with one, a row holds the sidebar and the current page, with the
 * debug panel below. Pages reach the shell only through the callbacks buildPage() gives them.
 */
#include "shell.h"

#include "pages/debug_network_page.h"
#include "pages/route_registry.h"
#include "pages/update/update_checker.h"
#include "services/api.h"
#include "services/async.h"
#include "shell_sidebar.h"
#include "widgets/snack_bar.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int debugPanelHeight = 280;
// A page asked for a way the navigation refuses (a route nobody registered, or one opened
// without what it shows): the click must not look lost.
const QString refusedRouteText = QStringLiteral("暂时无法打开该页面");

} // namespace

using shell_detail::Sidebar;

AppShell::AppShell(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("appShell"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, theme::background.color());
    setPalette(palette);

    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(0, 0, 0, 0);
    m_root->setSpacing(0);

    // The release check runs once, after the first frame. A release it finds puts the upgrade
    // button into the account card; a forced one opens its dialog at once, even over the sign-in view.
    m_updatePrompt = new AppUpdatePrompt(this);
    // The maker is kept by the shell and handed to sidebars, so it holds the prompt weakly and
    // gives no button once the prompt is gone.
    const AccountCardAction updateButton = [prompt = QPointer(m_updatePrompt)](QWidget *parent) {
        return prompt ? prompt->makeButton(parent) : nullptr;
    };
    // Stored before the redraw() at the end, so a sidebar built there already gets it.
    m_accountCardAction = updateButton;
    connect(m_updatePrompt, &AppUpdatePrompt::pendingUpdateChanged, this,
            [this, updateButton] { setAccountCardAction(updateButton); });
    connect(this, &AppShell::firstFrameDrawn, m_updatePrompt,
            [prompt = m_updatePrompt] { runDetached(prompt->checkForUpdate(), "update check"); });

    // The signal tells only of later changes; the session as it stands now is drawn by the direct
    // call that follows.
    connect(&api(), &Api::changed, this, &AppShell::onAuth);
    redraw();
}

AppShell::~AppShell() = default;

QWidget *AppShell::sidebar() const
{
    return m_sidebar;
}

// Kept even while there is no sidebar, because updateSidebar() hands it to the next one built.
void AppShell::setAccountCardAction(AccountCardAction make)
{
    m_accountCardAction = std::move(make);
    if (m_sidebar)
        m_sidebar->setCardAction(m_accountCardAction);
}

void AppShell::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget gets a show event each time it is shown again, and firstFrameDrawn must start the
    // release check only once.
    if (m_firstFrameSeen)
        return;
    m_firstFrameSeen = true;
    // Queued behind the paint that the show has just scheduled.
    QTimer::singleShot(0, this, [this] { Q_EMIT firstFrameDrawn(); });
}

void AppShell::onAuth()
{
    redraw();
}

// Can be called at any time and repeatedly, since each step first looks at what exists. The
// signed-in area has to come before the sidebar and the page, as both are placed in its row.
void AppShell::redraw()
{
    if (!api().accessToken()) {
        m_nav.sessionChanged(false);
        showSignInView();
        return;
    }
    if (m_signInView) {
        m_signInView->hide();
        m_signInView->deleteLater();
        m_signInView = nullptr;
    }
    if (!m_signedInArea) {
        m_signedInArea = new QWidget(this);
        m_signedInArea->setObjectName(QStringLiteral("signedInArea"));
        auto *column = new QVBoxLayout(m_signedInArea);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        m_row = new QHBoxLayout;
        m_row->setContentsMargins(0, 0, 0, 0);
        m_row->setSpacing(0);
        column->addLayout(m_row, 1);
        m_root->addWidget(m_signedInArea);
    }

    // The sidebar is refreshed on each pass, but the page is replaced only when its identity
    // differs from the one it was built for. Toggling the debug panel therefore leaves the page,
    // and whatever was typed in it, alone.
    updateSidebar();
    if (!m_page || m_pageIdentity != m_nav.pageIdentity())
        rebuildPage();

    if (m_nav.debugPanel() && !m_debugPanel) {
        m_debugPanel = new DebugNetworkPanel([self = QPointer(this)] {
            if (self)
                self->closeDebugPanel();
        });
        m_debugPanel->setFixedHeight(debugPanelHeight);
        // The row above has stretch 1 and the panel a fixed height, so the row gives up 280 pixels
        // while the panel is open.
        static_cast<QVBoxLayout *>(m_signedInArea->layout())->addWidget(m_debugPanel);
    } else if (!m_nav.debugPanel() && m_debugPanel) {
        // Deleted later because the panel's own close callback can lead here, and it must be able
        // to return first.
        m_debugPanel->hide();
        m_debugPanel->deleteLater();
        m_debugPanel = nullptr;
    }
    m_signedInArea->show();
}

void AppShell::updateSidebar()
{
    if (!m_nav.sidebarVisible()) {
        if (m_sidebar) {
            m_sidebar->hide();
            m_sidebar->deleteLater();
            m_sidebar = nullptr;
        }
        return;
    }
    if (!m_sidebar) {
        m_sidebar = new Sidebar([this](const QString &key) { go(key); }, [this] { toggleDebugPanel(); },
                                m_signedInArea);
        m_sidebar->setCardAction(m_accountCardAction);
        // Index 0 puts the sidebar before the page even when it comes back after being hidden,
        // with the page already in the row.
        m_row->insertWidget(0, m_sidebar);
    }
    m_sidebar->setActive(m_nav.highlightedSection());
    m_sidebar->setAccount(SidebarAccount::fromUser(api().user()));
}

// A sign-in view already shown is kept, so another session change without a token does not throw
// away what the user has typed.
void AppShell::showSignInView()
{
    dropSignedInWidgets();
    if (m_signInView)
        return;
    m_signInView = RouteRegistry::instance().buildSignInView(this);
    m_root->addWidget(m_signInView);
    m_signInView->show();
}

void AppShell::dropSignedInWidgets()
{
    if (!m_signedInArea)
        return;
    // Deleted later: a page may be signing out from inside one of its own handlers.
    m_signedInArea->hide();
    m_signedInArea->deleteLater();
    // These widgets are children of the area and go with it. Their pointers are cleared now, not
    // at the later deletion, because redraw() decides by them what to build after the next
    // sign-in.
    m_signedInArea = nullptr;
    m_row = nullptr;
    m_sidebar = nullptr;
    m_page = nullptr;
    m_pageIdentity.clear();
    m_debugPanel = nullptr;
}

void AppShell::rebuildPage()
{
    if (m_page) {
        // The old page may be the one whose callback brought us here.
        m_page->hide();
        m_page->deleteLater();
    }
    m_pageIdentity = m_nav.pageIdentity();
    m_page = buildPage();
    m_row->addWidget(m_page, 1);
    m_page->show();
}

QWidget *AppShell::buildPage()
{
    // The callbacks hold the shell weakly, since a page may keep them in work that ends after the
    // window has gone.
    QPointer self(this);
    auto target = std::make_shared<NavigatorTarget>();
    target->go = [self](const QString &key) {
        if (self)
            self->go(key);
    };
    target->open = [self](const QString &key, const RouteParams &params) {
        if (self)
            self->open(key, params);
    };
    target->back = [self](const QString &from) {
        if (self)
            self->goBackFrom(from);
    };
    target->remember = [self](const QString &route, const QString &name, qint64 value) {
        // The page already shows this value: remembered for later, nothing to redraw.
        if (self)
            self->m_nav.remember(route, name, value);
    };
    target->hideSidebar = [self](const QString &identity, bool hide) {
        if (self && self->m_nav.applySidebarHidden(identity, hide))
            self->redraw();
    };
    // go() has already redrawn for the route when the screen starts, so the screen appears above
    // the new page. It runs detached because this callback cannot wait for it.
    target->showOver = [self](const QString &route, const OverScreen &screen) {
        // Nothing is shown over a route that was refused.
        if (self && self->go(route))
            runDetached(self->showOver(route, screen), "screen over a route");
    };
    const QString route = m_nav.route();
    const Navigator navigator(route, m_nav.pageIdentity(), m_nav.values(route), std::move(target));
    return RouteRegistry::instance().buildPage(navigator, m_signedInArea);
}

bool AppShell::go(const QString &key)
{
    return took(m_nav.go(key));
}

bool AppShell::open(const QString &key, const RouteParams &params)
{
    return took(m_nav.open(key, params));
}

// The common end of go() and open(): a refusal leaves the widgets as they are and shows a message,
// and the result is passed on for callers such as showOver that depend on it.
bool AppShell::took(bool taken)
{
    if (taken)
        redraw();
    else
        showSnackBar(this, refusedRouteText);
    return taken;
}

void AppShell::goBackFrom(const QString &route)
{
    m_nav.goBackFrom(route);
    redraw();
}

// Route and screen are taken by value because the coroutine runs detached and outlives the
// callback's arguments.
QCoro::Task<> AppShell::showOver(QString route, OverScreen screen)
{
    QPointer self(this);
    const QPointer<QWidget> context(this);
    const bool rebuild = co_await screen(context);
    // The window may have closed while the screen was open, so the shell is checked before any
    // member is used. A false answer from the screen leaves the page beneath untouched.
    if (!self || !rebuild)
        co_return;
    // This call changes only navigation state; the redraw after it replaces the page if the page
    // identity has changed.
    m_nav.rebuild(route);
    redraw();
}

// Only the navigation's flag is switched here; redraw() creates or removes the panel to match.
void AppShell::toggleDebugPanel()
{
    m_nav.toggleDebugPanel();
    redraw();
}

void AppShell::closeDebugPanel()
{
    m_nav.closeDebugPanel();
    redraw();
}
