#include "shell_navigation_logic.h"

#include <QStringList>

void NavReturnTracker::remember(const QString &origin, const QString &target)
{
    if (origin == target)
        return;
    m_origins.insert(target, origin);
}

QString NavReturnTracker::backFrom(const QString &route,
                                   const std::function<bool(const QString &)> &canRender) const
{
    const auto it = m_origins.constFind(route);
    if (it != m_origins.constEnd() && canRender(*it))
        return *it;
    return routes::home;
}

void ShellNavigation::go(const QString &key)
{
    // The catalogue and the two sections that other screens also open as their own keep every
    // identifier, so coming back from them finds the detail route still showable.
    if (key == routes::library) {
        openLibrary();
        return;
    }
    if (key == routes::poetry || key == routes::wordRoots) {
        m_route = key;
        return;
    }
    m_route = key;
    if (key != routes::reader)
        m_readerItemId.reset();
    if (key != routes::series) {
        m_seriesId.reset();
        m_seriesLevelId.reset();
    }
    if (key != routes::wordbookDetail)
        m_wordbookDetailId.reset();
    if (key != routes::news)
        m_newsId.reset();
}

void ShellNavigation::openLibrary()
{
    m_returns.remember(m_route, routes::library);
    m_route = routes::library;
}

void ShellNavigation::openReader(qint64 itemId, std::optional<qint64> trackId)
{
    m_returns.remember(m_route, routes::reader);
    m_route = routes::reader;
    // A new item shows the sidebar until its reader says it is an ebook.
    m_immersive = false;
    m_readerItemId = itemId;
    m_readerTrackId = trackId;
}

void ShellNavigation::openSeries(qint64 seriesId)
{
    if (m_seriesId != seriesId)
        m_seriesLevelId.reset();
    m_route = routes::series;
    m_seriesId = seriesId;
}

void ShellNavigation::openNews(qint64 newsId)
{
    m_route = routes::news;
    m_newsId = newsId;
}

void ShellNavigation::openWordbookDetail(qint64 wordbookId)
{
    m_route = routes::wordbookDetail;
    m_wordbookDetailId = wordbookId;
}

void ShellNavigation::openResources()
{
    m_returns.remember(m_route, routes::resources);
    m_route = routes::resources;
}

void ShellNavigation::goBackFrom(const QString &route)
{
    go(m_returns.backFrom(route, [this](const QString &key) { return canRender(key); }));
}

bool ShellNavigation::canRender(const QString &key) const
{
    if (key == routes::series)
        return m_seriesId.has_value();
    if (key == routes::reader)
        return m_readerItemId.has_value();
    if (key == routes::news)
        return m_newsId.has_value();
    if (key == routes::wordbookDetail)
        return m_wordbookDetailId.has_value();
    return true;
}

bool ShellNavigation::applyReaderMode(std::optional<qint64> capturedItemId, bool ebook)
{
    if (m_route != routes::reader || m_readerItemId != capturedItemId || m_immersive == ebook)
        return false;
    m_immersive = ebook;
    return true;
}

void ShellNavigation::sessionChanged(bool signedIn)
{
    if (signedIn)
        return;
    m_route = routes::home;
    m_readerItemId.reset();
}

QString ShellNavigation::highlightedSection() const
{
    if (m_route == routes::reader || m_route == routes::series || m_route == routes::library ||
        m_route == routes::resources)
        return routes::shelf;
    if (m_route == routes::wordbookDetail)
        return routes::words;
    return m_route;
}

static QString keyed(const QString &prefix, std::optional<qint64> id)
{
    // The shell enters these routes only with their identifier set.
    return prefix + (id ? QString::number(*id) : QStringLiteral("none"));
}

QString ShellNavigation::pageKey() const
{
    if (m_route == routes::shelf)
        return QStringLiteral("shelf-") + QString::number(m_shelfReload);
    if (m_route == routes::reader)
        return keyed(QStringLiteral("reader-"), m_readerItemId);
    if (m_route == routes::series)
        return keyed(QStringLiteral("series-"), m_seriesId);
    if (m_route == routes::wordbookDetail)
        return keyed(QStringLiteral("wordbook-"), m_wordbookDetailId);
    return {};
}

QString ShellNavigation::pageIdentity() const
{
    static const QStringList known{
        routes::home, routes::shelf,     routes::words,  routes::poetry, routes::wordRoots,
        routes::rank, routes::me,        routes::reader, routes::series, routes::wordbookDetail,
        routes::news, routes::resources, routes::library};
    const QString page = known.contains(m_route) ? m_route : routes::home;
    // The news host starts over on another entry, as a page with its own key would.
    if (page == routes::news)
        return keyed(QStringLiteral("news|"), m_newsId);
    return page + QLatin1Char('|') + pageKey();
}
