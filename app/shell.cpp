#include "shell.h"

#include "pages/debug_network_page.h"
#include "pages/route_registry.h"
#include "pages/update/update_checker.h"
#include "services/api.h"
#include "services/async.h"
#include "shell_sidebar.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int debugPanelHeight = 280;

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
    const AccountCardAction updateButton = [prompt = QPointer(m_updatePrompt)](QWidget *parent) {
        return prompt ? prompt->makeButton(parent) : nullptr;
    };
    m_accountCardAction = updateButton;
    connect(m_updatePrompt, &AppUpdatePrompt::pendingUpdateChanged, this,
            [this, updateButton] { setAccountCardAction(updateButton); });
    connect(this, &AppShell::firstFrameDrawn, m_updatePrompt,
            [prompt = m_updatePrompt] { runDetached(prompt->checkForUpdate(), "update check"); });

    connect(&api(), &Api::changed, this, &AppShell::onAuth);
    redraw();
}

AppShell::~AppShell() = default;

QWidget *AppShell::sidebar() const
{
    return m_sidebar;
}

void AppShell::setAccountCardAction(AccountCardAction make)
{
    m_accountCardAction = std::move(make);
    if (m_sidebar)
        m_sidebar->setCardAction(m_accountCardAction);
}

void AppShell::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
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

    updateSidebar();
    if (!m_page || m_pageIdentity != m_nav.pageIdentity())
        rebuildPage();

    if (m_nav.debugPanel() && !m_debugPanel) {
        m_debugPanel = new DebugNetworkPanel([self = QPointer(this)] {
            if (self)
                self->closeDebugPanel();
        });
        m_debugPanel->setFixedHeight(debugPanelHeight);
        static_cast<QVBoxLayout *>(m_signedInArea->layout())->addWidget(m_debugPanel);
    } else if (!m_nav.debugPanel() && m_debugPanel) {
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
        m_row->insertWidget(0, m_sidebar);
    }
    m_sidebar->setActive(m_nav.highlightedSection());
    m_sidebar->setAccount(SidebarAccount::fromUser(api().user()));
}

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
    QPointer self(this);
    const auto goTo = [self](const QString &key) {
        if (self)
            self->go(key);
    };
    const auto reader = [self](qint64 itemId, std::optional<qint64> trackId) {
        if (self)
            self->openReader(itemId, trackId);
    };
    const auto series = [self](qint64 id) {
        if (self)
            self->openSeries(id);
    };
    const auto news = [self](qint64 id) {
        if (self)
            self->openNews(id);
    };
    const auto wordbook = [self](qint64 id) {
        if (self)
            self->openWordbookDetail(id);
    };
    const auto resources = [self] {
        if (self)
            self->openResources();
    };
    const auto backFrom = [self](const QString &route) {
        return [self, route] {
            if (self)
                self->goBackFrom(route);
        };
    };
    const auto goFixed = [self](const QString &route) {
        return [self, route] {
            if (self)
                self->go(route);
        };
    };

    RouteContext context;
    context.itemId = m_nav.readerItemId().value_or(0);
    context.trackId = m_nav.readerTrackId();
    context.seriesId = m_nav.seriesId().value_or(0);
    context.seriesLevelId = m_nav.seriesLevelId();
    context.wordbookId = m_nav.wordbookDetailId().value_or(0);
    context.newsId = m_nav.newsId().value_or(0);
    context.openReader = reader;
    context.openSeries = series;
    context.openNews = news;
    context.openWordbookDetail = wordbook;
    context.openResources = resources;
    context.go = goTo;
    context.logout = [] { runDetached(api().logout(true), "sign out"); };
    context.rememberSeriesLevel = [self](qint64 levelId) {
        // The page already shows this level: remembered for later, nothing to redraw.
        if (self)
            self->m_nav.setSeriesLevel(levelId);
    };
    context.pickResource = [self](const QString &link) {
        if (self)
            runDetached(self->pickResource(link), "pick resource");
    };
    const auto captured = m_nav.readerItemId();
    context.onReaderMode = [self, captured](bool ebook) {
        if (self && self->m_nav.applyReaderMode(captured, ebook))
            self->redraw();
    };

    const QString route = m_nav.route();
    if (route == routes::reader || route == routes::resources || route == routes::library)
        context.back = backFrom(route);
    else if (route == routes::series)
        context.back = goFixed(routes::shelf);
    else if (route == routes::wordbookDetail)
        context.back = goFixed(routes::words);
    else
        context.back = goFixed(routes::home);
    return RouteRegistry::instance().buildPage(route, context, m_signedInArea);
}

void AppShell::go(const QString &key)
{
    m_nav.go(key);
    redraw();
}

void AppShell::openReader(qint64 itemId, std::optional<qint64> trackId)
{
    m_nav.openReader(itemId, trackId);
    redraw();
}

void AppShell::openSeries(qint64 seriesId)
{
    m_nav.openSeries(seriesId);
    redraw();
}

void AppShell::openNews(qint64 newsId)
{
    m_nav.openNews(newsId);
    redraw();
}

void AppShell::openWordbookDetail(qint64 wordbookId)
{
    m_nav.openWordbookDetail(wordbookId);
    redraw();
}

void AppShell::openResources()
{
    m_nav.openResources();
    redraw();
}

void AppShell::goBackFrom(const QString &route)
{
    m_nav.goBackFrom(route);
    redraw();
}

QCoro::Task<> AppShell::pickResource(QString shareLink)
{
    QPointer self(this);
    go(routes::shelf);
    const QPointer<QWidget> context(this);
    const bool submitted = co_await RouteRegistry::instance().showShelfImport(context, shareLink);
    if (!self || !submitted)
        co_return;
    m_nav.raiseShelfReload();
    redraw();
}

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
