#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

// Two-page spreads: spread 0 is page 0 alone, spread s holds pages 2s - 1 and 2s.
namespace pages {

int spreadCount(int pageCount);
int lastSpread(int pageCount);
int spreadOfPage(int page);
// The page the reader holds after landing on a spread.
int firstPageOfSpread(int spread, int pageCount);
// The left and right page of a spread; -1 for an empty half.
struct SpreadPages
{
    int left = -1;
    int right = -1;
};
SpreadPages spreadPages(int spread, int pageCount);

enum class PageFlipCommand { None, Next, Previous, Jump };
PageFlipCommand flipCommand(int targetSpread, int shownSpread);

enum class PageTurnOrigin { Auto, Reader };

// Page pictures are kept no larger than this.
inline constexpr QSize maxPageImageSize{2400, 3200};
// The decode box of a page half: its device pixels, each side capped.
QSize pageDecodeSize(const QSizeF &logicalSize, qreal devicePixelRatio);

// A page's picture address: `image.url`, else `image.backup_url`, both through mediaUrl.
QString pageImageUrl(const QJsonObject &page);
// The address tried after the primary one fails; empty when there is none or it is the same.
QString pageBackupUrl(const QJsonObject &page);

} // namespace pages

// What the page-turning view obeys.
class PageFlipTarget
{
public:
    virtual ~PageFlipTarget() = default;
    virtual void nextSpread() = 0;
    virtual void previousSpread() = 0;
    virtual void goToSpread(int spread) = 0;
};

// What page synchronisation reads from and writes to the reader.
class PageSyncHost
{
public:
    virtual ~PageSyncHost() = default;
    virtual const QJsonArray &pages() const = 0;
    virtual int audioPageIndex() const = 0;
    virtual std::optional<int> manualPage() const = 0;
    virtual void setManualPage(std::optional<int> page) = 0;
    virtual bool audioReady() const = 0;
};

struct PageSyncOptions
{
    int flipGuardMs = 1500;
    int prefetchDelayMs = 1200;
    // Loads and keeps one picture ahead; false when it failed.
    std::function<QCoro::Task<bool>(QString url)> prefetch;
};

// Keeps the page-turning view on the narration's spread while automatic turning is on, one flip
// command at a time; a turn of the reader's own switches automatic turning off and holds the page.
class PageSync : public QObject
{
    Q_OBJECT
public:
    explicit PageSync(PageSyncHost &host, PageSyncOptions options = {}, QObject *parent = nullptr);

    void setView(PageFlipTarget *view) { m_view = view; }

    int pageCount() const { return int(m_host.pages().size()); }
    int currentPageIndex() const { return m_host.manualPage().value_or(m_host.audioPageIndex()); }
    bool autoTurn() const { return m_autoTurn; }
    int currentSpread() const { return m_currentSpread; }
    // Seeds the shown spread before the view is built.
    void setCurrentSpread(int spread) { m_currentSpread = spread; }
    std::optional<int> pendingFlip() const { return m_pendingFlip; }
    int contentRevision() const { return m_contentRevision; }
    std::optional<int> prefetchedPage() const { return m_prefetchedPage; }
    bool prefetchScheduled() const { return m_prefetchTimer.isActive(); }

    // The narration's page changed.
    void onPageChanged(int page);
    // Another track was chosen: back to following the narration.
    void onTrackSwitched();
    void syncFlipbook();
    void flipTo(int targetSpread, int shownSpread, bool automatic = false);
    // The view settled on a spread after any turn.
    void onSpreadChanged(int spread);
    void stepPage(int step);
    void toggleAutoTurn();
    void notePageImageLoaded(const QString &url);
    void schedulePagePrefetch(int page);

Q_SIGNALS:
    void autoTurnChanged(bool on);
    void contentRevisionChanged(int revision);

private:
    void clearPendingFlip();
    void setAutoTurn(bool on);
    QCoro::Task<> runPrefetch(int page, QString url);

    PageSyncHost &m_host;
    const PageSyncOptions m_options;
    PageFlipTarget *m_view = nullptr;
    bool m_autoTurn = true;
    int m_currentSpread = 0;
    std::optional<int> m_pendingFlip;
    bool m_pendingFlipAutomatic = false;
    QTimer m_flipGuard;
    int m_contentRevision = 0;
    QSet<QString> m_loadedPageImages;
    std::optional<int> m_prefetchedPage;
    QTimer m_prefetchTimer;
    int m_prefetchTarget = -1;
};
