/*
 * Converts between pages and spreads, and keeps a page-turning view on the page being narrated.
 * flipTo sends one command at a time and remembers it as pending until onSpreadChanged reports a
 * spread or the guard timer gives up. Comparing the settled spread with that pending command tells
 * an automatic turn from the reader's own, which sets a manual page and ends automatic turning.
 * Page changes also schedule a delayed load of the next page's picture.
 */
#include "pages/reader/page_sync_logic.h"

#include "services/async.h"
#include "services/json.h"
#include "services/media_url.h"

#include <algorithm>
#include <cmath>

namespace pages {

// Page 0 takes a spread of its own, so 1 page gives 1 spread, 2 or 3 pages give 2, and 4 pages
// give 3.
int spreadCount(int pageCount)
{
    return pageCount >= 1 ? pageCount / 2 + 1 : 0;
}

int lastSpread(int pageCount)
{
    return std::max(0, pageCount / 2);
}

// Pages 1 and 2 give spread 1, pages 3 and 4 give spread 2; zero and negative pages give spread 0.
int spreadOfPage(int page)
{
    return page > 0 ? (page + 1) / 2 : 0;
}

int firstPageOfSpread(int spread, int pageCount)
{
    if (pageCount <= 0)
        return 0;
    int page = 0;
    // The left page comes first: spread 2 holds page 3 when there are more than three pages. A
    // spread past the end fits neither branch and yields page 0.
    if (spread > 0 && 2 * spread - 1 < pageCount)
        page = 2 * spread - 1;
    else if (2 * spread < pageCount)
        page = 2 * spread;
    return std::clamp(page, 0, pageCount - 1);
}

SpreadPages spreadPages(int spread, int pageCount)
{
    // The first page stands on the right with an empty left half. At the other end, 4 pages leave
    // spread 2 with page 3 and an empty right half.
    if (spread <= 0)
        return {-1, pageCount > 0 ? 0 : -1};
    const int left = 2 * spread - 1;
    const int right = 2 * spread;
    return {left < pageCount ? left : -1, right < pageCount ? right : -1};
}

PageFlipCommand flipCommand(int targetSpread, int shownSpread)
{
    if (targetSpread == shownSpread)
        return PageFlipCommand::None;
    if (targetSpread == shownSpread + 1)
        return PageFlipCommand::Next;
    if (shownSpread == targetSpread + 1)
        return PageFlipCommand::Previous;
    return PageFlipCommand::Jump;
}

QSize pageDecodeSize(const QSizeF &logicalSize, qreal devicePixelRatio)
{
    // A ratio of zero or less counts as 1. Rounding up avoids decoding a fraction of a pixel
    // short: 410.5 at ratio 1.5 gives 616. Each side is capped separately, so the box may change
    // its proportions.
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1;
    const int width = std::clamp(int(std::ceil(logicalSize.width() * ratio)), 1, maxPageImageSize.width());
    const int height = std::clamp(int(std::ceil(logicalSize.height() * ratio)), 1, maxPageImageSize.height());
    return {width, height};
}

QString pageImageUrl(const QJsonObject &page)
{
    const QJsonObject image = json::obj(page, QLatin1String("image"));
    const QString primary = mediaUrl(image.value(QLatin1String("url")));
    return primary.isEmpty() ? mediaUrl(image.value(QLatin1String("backup_url"))) : primary;
}

QString pageBackupUrl(const QJsonObject &page)
{
    const QJsonObject image = json::obj(page, QLatin1String("image"));
    const QString primary = mediaUrl(image.value(QLatin1String("url")));
    const QString backup = mediaUrl(image.value(QLatin1String("backup_url")));
    // With no primary address, pageImageUrl has already returned the backup, so there is nothing
    // different left to try.
    return primary.isEmpty() || backup == primary ? QString() : backup;
}

} // namespace pages

PageSync::PageSync(PageSyncHost &host, PageSyncOptions options, QObject *parent)
    : QObject(parent), m_host(host), m_options(std::move(options))
{
    // The guard frees a command whose turn never settles; otherwise flipTo would refuse every
    // later one. It has to outlast the view's turn, because a spread that settles after it fires
    // is taken for the reader's own.
    m_flipGuard.setSingleShot(true);
    m_flipGuard.setInterval(m_options.flipGuardMs);
    connect(&m_flipGuard, &QTimer::timeout, this, &PageSync::clearPendingFlip);
    m_prefetchTimer.setSingleShot(true);
    m_prefetchTimer.setInterval(m_options.prefetchDelayMs);
    connect(&m_prefetchTimer, &QTimer::timeout, this, [this] {
        const int page = m_prefetchTarget;
        // The page list may have changed during the delay, so the target is checked again.
        if (page < 0 || page >= pageCount())
            return;
        const QString url = pages::pageImageUrl(m_host.pages().at(page).toObject());
        if (url.isEmpty() || !m_options.prefetch)
            return;
        // Noted before loading starts, so the same page is not scheduled again meanwhile;
        // runPrefetch clears it if the load fails.
        m_prefetchedPage = page;
        runDetached(runPrefetch(page, url), "page prefetch");
    });
}

void PageSync::onPageChanged(int page)
{
    syncFlipbook();
    schedulePagePrefetch(page);
}

void PageSync::onTrackSwitched()
{
    // The manual page goes first, so listeners to autoTurnChanged already see the narration's page
    // as current.
    m_host.setManualPage(std::nullopt);
    setAutoTurn(true);
}

void PageSync::syncFlipbook()
{
    if (m_autoTurn && pageCount() > 0)
        flipTo(pages::spreadOfPage(currentPageIndex()), m_currentSpread, true);
}

void PageSync::flipTo(int targetSpread, int shownSpread, bool automatic)
{
    // A command during a pending flip is dropped, not queued; onSpreadChanged catches up after an
    // automatic turn.
    if (pageCount() <= 0 || m_pendingFlip)
        return;
    // Clamping turns a step beyond either end into the spread already shown, which gives None:
    // stepping by -1 from spread 0 does nothing.
    const int target = std::clamp(targetSpread, 0, pages::lastSpread(pageCount()));
    const pages::PageFlipCommand command = pages::flipCommand(target, shownSpread);
    if (command == pages::PageFlipCommand::None)
        return;
    // Recorded before the view is called, so the spread it reports can be matched. With no view
    // set, the record stays until the guard fires or a spread is reported.
    m_pendingFlip = target;
    m_pendingFlipAutomatic = automatic;
    m_flipGuard.start();
    if (!m_view)
        return;
    switch (command) {
    case pages::PageFlipCommand::Next:
        m_view->nextSpread();
        break;
    case pages::PageFlipCommand::Previous:
        m_view->previousSpread();
        break;
    default:
        m_view->goToSpread(target);
        break;
    }
}

void PageSync::onSpreadChanged(int spread)
{
    m_currentSpread = spread;
    // Must be read before clearPendingFlip erases the evidence. A flip from stepPage is pending
    // but not automatic, so it counts as the reader's.
    const pages::PageTurnOrigin origin = m_pendingFlip && m_pendingFlipAutomatic && *m_pendingFlip == spread
                                             ? pages::PageTurnOrigin::Auto
                                             : pages::PageTurnOrigin::Reader;
    clearPendingFlip();
    if (pageCount() <= 0)
        return;
    if (origin == pages::PageTurnOrigin::Auto) {
        // The narration may have moved on while this turn ran (commands meanwhile were dropped).
        syncFlipbook();
        return;
    }
    const int page = pages::firstPageOfSpread(spread, pageCount());
    m_host.setManualPage(page);
    setAutoTurn(false);
    schedulePagePrefetch(page);
}

void PageSync::clearPendingFlip()
{
    m_flipGuard.stop();
    m_pendingFlip.reset();
    m_pendingFlipAutomatic = false;
}

void PageSync::stepPage(int step)
{
    if (pageCount() > 0)
        flipTo(m_currentSpread + step, m_currentSpread, false);
}

void PageSync::toggleAutoTurn()
{
    const bool on = !m_autoTurn;
    // Turning it off pins the page current at that moment; turning it on removes the pin, so the
    // narration decides again.
    m_host.setManualPage(on ? std::nullopt : std::optional<int>(currentPageIndex()));
    setAutoTurn(on);
    if (on && pageCount() > 0)
        flipTo(pages::spreadOfPage(m_host.audioPageIndex()), m_currentSpread, true);
}

void PageSync::setAutoTurn(bool on)
{
    if (m_autoTurn == on)
        return;
    m_autoTurn = on;
    Q_EMIT autoTurnChanged(on);
}

void PageSync::notePageImageLoaded(const QString &url)
{
    if (url.isEmpty() || m_loadedPageImages.contains(url))
        return;
    // Inserted at once rather than in the delayed call, so each address raises the revision only
    // once however often it is reported.
    m_loadedPageImages.insert(url);
    // Never while the view paints: the picture may arrive in the middle of a frame.
    QTimer::singleShot(0, this, [this] {
        ++m_contentRevision;
        Q_EMIT contentRevisionChanged(m_contentRevision);
    });
}

void PageSync::schedulePagePrefetch(int page)
{
    if (!m_host.audioReady() || pageCount() <= 0)
        return;
    const int next = page + 1;
    if (next >= pageCount() || m_prefetchedPage == next)
        return;
    m_prefetchTarget = next;
    // Starting a running timer restarts it, so quick page changes lead to one load, for the last
    // target.
    m_prefetchTimer.start();
}

QCoro::Task<> PageSync::runPrefetch(int page, QString url)
{
    // This object may be destroyed while the load is awaited, so members are reached only through
    // the guarded pointer afterwards.
    QPointer self(this);
    QCoro::Task<bool> loading = m_options.prefetch(url);
    const bool loaded = co_await std::move(loading);
    // A failure clears the mark so the page can be tried again, unless a later prefetch has
    // already replaced it.
    if (self && !loaded && self->m_prefetchedPage == page)
        self->m_prefetchedPage.reset();
}
