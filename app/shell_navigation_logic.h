#pragma once

#include "services/route_keys.h"

#include <QMap>
#include <QString>

#include <functional>
#include <optional>

// Where the reader, the book catalogue and the resource list were opened from. Entries are only
// added or overwritten, so a route opened once keeps its origin for the rest of the session.
class NavReturnTracker
{
public:
    void remember(const QString &origin, const QString &target);
    // The recorded origin of `route` when it can still be shown, else "home".
    QString backFrom(const QString &route, const std::function<bool(const QString &)> &canRender) const;

private:
    QMap<QString, QString> m_origins;
};

// The navigation state of the shell, without any widget: which route is shown, the identifiers
// its detail pages need, and the rules for moving between them. Every mutating call is one redraw
// for the shell, except setSeriesLevel, which the series page calls while it is already shown.
class ShellNavigation
{
public:
    QString route() const { return m_route; }
    std::optional<qint64> readerItemId() const { return m_readerItemId; }
    std::optional<qint64> readerTrackId() const { return m_readerTrackId; }
    bool immersive() const { return m_immersive; }
    std::optional<qint64> seriesId() const { return m_seriesId; }
    std::optional<qint64> seriesLevelId() const { return m_seriesLevelId; }
    std::optional<qint64> wordbookDetailId() const { return m_wordbookDetailId; }
    std::optional<qint64> newsId() const { return m_newsId; }
    int shelfReload() const { return m_shelfReload; }
    bool debugPanel() const { return m_debugPanel; }

    void go(const QString &key);
    void openReader(qint64 itemId, std::optional<qint64> trackId = std::nullopt);
    void openSeries(qint64 seriesId);
    void openNews(qint64 newsId);
    void openWordbookDetail(qint64 wordbookId);
    void openResources();
    void goBackFrom(const QString &route);
    bool canRender(const QString &key) const;

    // The series page reports each level it selects; kept for when the series is shown again.
    void setSeriesLevel(qint64 levelId) { m_seriesLevelId = levelId; }
    // After an import task was submitted the shelf is built afresh so it reloads its tasks.
    void raiseShelfReload() { ++m_shelfReload; }
    void toggleDebugPanel() { m_debugPanel = !m_debugPanel; }
    void closeDebugPanel() { m_debugPanel = false; }

    // A reader told the shell whether the item it opened (captured when the reader was built) is
    // an ebook. True when the state changed and the shell must redraw; a late answer for an item
    // that is no longer shown changes nothing.
    bool applyReaderMode(std::optional<qint64> capturedItemId, bool ebook);

    // Called on every session notification; without a session the next sign-in lands on home.
    void sessionChanged(bool signedIn);

    // The sidebar section to highlight for the current route ("news" highlights none).
    QString highlightedSection() const;
    // The page key of the current route: a page is built afresh whenever it changes. Empty for
    // routes whose page has no key.
    QString pageKey() const;
    // What identifies the page on screen: while it stays equal, the page widget is kept.
    QString pageIdentity() const;
    // Whether the sidebar is shown beside the page.
    bool sidebarVisible() const { return !(m_route == routes::reader && m_immersive); }

private:
    void openLibrary();

    QString m_route = routes::home;
    std::optional<qint64> m_readerItemId;
    std::optional<qint64> m_readerTrackId;
    bool m_immersive = false;
    std::optional<qint64> m_seriesId;
    std::optional<qint64> m_seriesLevelId;
    std::optional<qint64> m_wordbookDetailId;
    std::optional<qint64> m_newsId;
    int m_shelfReload = 0;
    NavReturnTracker m_returns;
    bool m_debugPanel = false;
};
