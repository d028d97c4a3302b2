/*
 * Draws the reader's pages as a two-page spread with its controls, and loads the pictures for it.
 * PictureStage wires the parts together: PageSync decides which spread is due, PageFlipView turns
 * and paints it through paintSpread, and PagePictures holds the pages wanted now and reports each
 * one's state. Loading waits until the audio has settled; showAudioState passes that on through
 * setAllowed. While something loads, fades or waits, a timer in PagePictures emits changed, which
 * repaints the view, and each paint reads the state afresh from the clock.
 */
#include "pages/reader/picture_stage.h"

#include "pages/reader/page_flip_view.h"
#include "pages/reader/page_zoom_viewer.h"
#include "pages/reader/reader_logic.h"
#include "widgets/icons.h"
#include "widgets/network_image.h"
#include "widgets/overlay_route.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
const QColor kEmptyHalf(0xF4, 0xF2, 0xFB);
const QColor kUnavailable(0xE9, 0xE7, 0xF0);
const QColor kUnavailableGlyph(0xB8, 0xB5, 0xC6);
const QColor kNoticeText(0x86, 0x84, 0x94);
constexpr int kPageButtonSize = 46;
constexpr int kEdgeInset = 16;
constexpr qreal kFrameRadius = 20;
// Repaints while a picture fades in.
constexpr int kFadeFrameMs = 16;

// Milliseconds since the first call, from an elapsed-time clock instead of the time of day. Fades,
// shimmer and spin all work with differences or remainders of it, so the starting point does not
// matter.
qint64 steadyMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

QString unavailableText()
{
    return QStringLiteral("这一页暂时打不开");
}

void paintUnavailable(QPainter &painter, const QRectF &box)
{
    painter.fillRect(box, kUnavailable);
    const double side = std::min(box.width(), box.height());
    if (side < 56)
        return;
    // A side of 100 gives a 26 px glyph; smaller and larger boxes end at 18 and 34.
    const double glyph = std::clamp(0.26 * side, 18.0, 34.0);
    const bool withText = side >= 96 && box.width() >= 120;
    const double textHeight = withText ? 34 : 0;
    // Glyph, 12 px gap and text are centred as one block: with a 34 px glyph and text it is 80 px
    // high and starts 40 px above the centre.
    const double top = box.center().y() - (glyph + (withText ? 12 + textHeight : 0)) / 2;
    paintIcon(&painter, QRectF(box.center().x() - glyph / 2, top, glyph, glyph), QStringLiteral("hide_image"),
              kUnavailableGlyph, IconStyle::Rounded);
    if (!withText)
        return;
    painter.setPen(kNoticeText);
    painter.setFont(theme::sans(12));
    const QRectF textBox(box.left() + 16, top + glyph + 12, box.width() - 32, textHeight);
    painter.drawText(textBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, unavailableText());
}

void paintAwaitingAudio(QPainter &painter, const QRectF &box, double spin)
{
    painter.fillRect(box, kEmptyHalf);
    // The ring reaches from 27 px above the centre to 3 px below, and the text follows 12 px under
    // it, so the pair looks centred together.
    const QRectF ring(box.center().x() - 15, box.center().y() - 27, 30, 30);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme::seed.color(), 2.5, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The arc
    // starts at the top for spin 0 and at three o'clock for 0.25, so it turns clockwise, and it
    // covers three quarters of the circle. The inset is half the pen width and keeps the stroke
    // inside the ring.
    painter.drawArc(ring.adjusted(1.25, 1.25, -1.25, -1.25), qRound((90 - 360 * spin) * 16), -270 * 16);
    painter.restore();
    painter.setPen(kNoticeText);
    painter.setFont(theme::sans(13));
    painter.drawText(QRectF(box.left(), ring.bottom() + 12, box.width(), 20), Qt::AlignHCenter | Qt::AlignTop,
                     QStringLiteral("正在优先加载音频…"));
}

QToolButton *pageButton(const QString &glyph, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setFixedSize(kPageButtonSize, kPageButtonSize);
    button->setIcon(materialIcon(glyph, Qt::white, IconStyle::Rounded));
    button->setIconSize(QSize(26, 26));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { background: rgba(0, 0, 0, 102); border: none;"
                                         " border-radius: %1px; }"
                                         "QToolButton:hover { background: rgba(0, 0, 0, 140); }")
                              .arg(kPageButtonSize / 2));
    return button;
}
} // namespace

// The loading of one wanted page. Its NetworkImage has no parent and is not shown here; it fetches
// and decodes, and the stage paints the image taken from it.
struct PagePictures::Loader
{
    // A loader may go while its view is still inside one of its own signals.
    struct Later
    {
        void operator()(NetworkImage *view) const { view->deleteLater(); }
    };
    std::unique_ptr<NetworkImage, Later> view;
    QString primary;
    // Tried once, after the primary address has failed; empty when there is none.
    QString backup;
    // Set before the backup is requested, so that a second failure ends the attempts.
    bool onBackup = false;
    // Fraction loaded so far; empty while it is unknown.
    std::optional<double> progress;
    // When the picture arrived over the network; none when it came from memory (shown at once).
    std::optional<qint64> readyAt;
};

PagePictures::PagePictures(QJsonArray pages, QObject *parent)
    : QObject(parent), m_pages(std::move(pages)), m_clock(steadyMs), m_fadeTimer(new QTimer(this))
{
    m_fadeTimer->setInterval(kFadeFrameMs);
    connect(m_fadeTimer, &QTimer::timeout, this, &PagePictures::fadeTick);
}

PagePictures::~PagePictures() = default;

// Opens or closes the gate for loading. Asking again for the remembered range starts what was held
// back. Closing it keeps the loaders that are there, though pictureAt then reports their pages as
// waiting for audio.
void PagePictures::setAllowed(bool allowed)
{
    if (allowed == m_allowed)
        return;
    m_allowed = allowed;
    want(m_first, m_last);
    Q_EMIT changed();
}

// Makes first to last the pages to hold: loaders outside the range go, those inside stay with what
// they have loaded, and missing ones start. After want(2, 3), want(3, 4) drops page 2, keeps 3 and
// starts 4. The range is remembered even while loading is not allowed, for setAllowed to use
// later. Bounds beyond the list are cut off, so -1 to -1 loads nothing.
void PagePictures::want(int first, int last)
{
    m_first = first;
    m_last = last;
    for (auto it = m_loaders.begin(); it != m_loaders.end();) {
        if (it->first < first || it->first > last)
            it = m_loaders.erase(it);
        else
            ++it;
    }
    if (!m_allowed) {
        // Nothing loads yet, but the waiting ring has to turn.
        animate();
        return;
    }
    for (int page = std::max(0, first); page <= std::min<int>(last, int(m_pages.size()) - 1); ++page)
        if (!m_loaders.contains(page) && !m_unavailable.contains(page))
            startLoading(page);
}

void PagePictures::startLoading(int page)
{
    const QJsonObject record = m_pages.at(page).toObject();
    auto loader = std::make_unique<Loader>();
    loader->primary = pages::pageImageUrl(record);
    loader->backup = pages::pageBackupUrl(record);
    // Without an address the page is marked unavailable at once, and want passes over it from then
    // on.
    if (loader->primary.isEmpty()) {
        m_unavailable.insert(page);
        return;
    }
    loader->view.reset(new NetworkImage);
    loader->view->setMaxDecodeSize(m_decodeSize);
    NetworkImage *view = loader->view.get();
    connect(view, &NetworkImage::statusChanged, this, [this, page] { onStatus(page); });
    connect(view, &NetworkImage::progressChanged, this, [this, page](double fraction) {
        const auto it = m_loaders.find(page);
        if (it == m_loaders.end())
            return;
        // A negative fraction stands for progress that is not known.
        it->second->progress = fraction >= 0 ? std::optional<double>(fraction) : std::nullopt;
        Q_EMIT changed();
    });
    const QString url = loader->primary;
    // The loader must be in the map before setUrl: a picture held in memory can report its status
    // during that call, and onStatus finds the loader by its page.
    m_loaders[page] = std::move(loader);
    view->setUrl(url);
    // Straight from memory: no fade.
    const auto it = m_loaders.find(page);
    // Looked up again because a status handled within setUrl may have removed the loader. For a
    // picture that was ready at once, onStatus has already set the time, which is cleared here.
    if (it != m_loaders.end() && it->second->view->status() == NetworkImage::Status::Ready)
        it->second->readyAt.reset();
    animate();
}

// Moves a page on when its view changes status: a picture gets its fade time and is announced, a
// first failure switches to the backup address, and a further one makes the page unavailable.
void PagePictures::onStatus(int page)
{
    const auto it = m_loaders.find(page);
    if (it == m_loaders.end())
        return;
    Loader &loader = *it->second;
    switch (loader.view->status()) {
    case NetworkImage::Status::Ready:
        loader.readyAt = m_clock();
        animate();
        Q_EMIT loaded(loader.onBackup ? loader.backup : loader.primary);
        // A slot of `loaded` may have let this page go.
        if (!m_loaders.contains(page))
            return;
        break;
    case NetworkImage::Status::Failed:
        if (!loader.onBackup && !loader.backup.isEmpty()) {
            loader.onBackup = true;
            loader.progress.reset();
            // This call can come back into onStatus and erase the loader, so the loader is not
            // touched after it.
            loader.view->setUrl(loader.backup);
            animate();
            return;
        }
        m_unavailable.insert(page);
        // This destroys the loader, and the reference to it is dead from here on. The view itself,
        // whose signal is still running, is only scheduled for deletion.
        m_loaders.erase(it);
        break;
    default:
        break;
    }
    Q_EMIT changed();
}

// Adds the phases of the moving placeholders, each from 0 up to 1 over its period. They come from
// the shared clock and not from the page, so both halves of a spread move in step.
PagePictures::Picture PagePictures::picture(int page) const
{
    Picture shown = pictureAt(page);
    const qint64 now = m_clock();
    shown.shimmer = double(now % PageSkeleton::shimmerMs) / PageSkeleton::shimmerMs;
    shown.spin = double(now % spinTurnMs) / spinTurnMs;
    return shown;
}

// The order of the tests decides what shows: an unavailable page says so even while audio is
// awaited, and a picture already loaded stays hidden behind the waiting state until loading is
// allowed again.
PagePictures::Picture PagePictures::pictureAt(int page) const
{
    if (page < 0 || page >= m_pages.size())
        return {};
    if (m_unavailable.contains(page))
        return {State::Unavailable, {}, {}};
    if (!m_allowed)
        return {State::AwaitingAudio, {}, {}};
    const auto it = m_loaders.find(page);
    // A wanted page has no loader for a moment before it starts, and pages outside the range have
    // none; both show as loading.
    if (it == m_loaders.end())
        return {State::Loading, {}, {}};
    const Loader &loader = *it->second;
    if (loader.view->status() != NetworkImage::Status::Ready)
        return {State::Loading, {}, loader.progress};
    Picture ready{State::Ready, loader.view->image(), {}};
    if (loader.readyAt) {
        // The picture fades in over fadeInMs while the placeholder fades out over fadeOutMs, both
        // counted from readyAt. Halfway through fadeInMs the opacity is 0.5. A picture without
        // readyAt skips this and keeps the defaults of Picture.
        const double since = double(std::max<qint64>(0, m_clock() - *loader.readyAt));
        ready.opacity = std::min(1.0, since / fadeInMs);
        ready.placeholderOpacity = std::max(0.0, 1.0 - since / fadeOutMs);
        ready.progress = loader.progress;
    }
    return ready;
}

bool PagePictures::isFading() const
{
    const qint64 now = m_clock();
    return std::any_of(m_loaders.begin(), m_loaders.end(), [now](const auto &entry) {
        const Loader &loader = *entry.second;
        return loader.readyAt && loader.view->status() == NetworkImage::Status::Ready &&
               now - *loader.readyAt < fadeInMs;
    });
}

bool PagePictures::isAnimating() const
{
    // The waiting ring turns while wanted pages wait for the audio.
    if (!m_allowed)
        return std::max(0, m_first) <= std::min<int>(m_last, int(m_pages.size()) - 1);
    const bool loading = std::any_of(m_loaders.begin(), m_loaders.end(), [](const auto &entry) {
        return entry.second->view->status() == NetworkImage::Status::Loading;
    });
    return loading || isFading();
}

// Called wherever movement may begin. A running timer is left alone, since starting it again would
// put off its next tick.
void PagePictures::animate()
{
    if (!m_fadeTimer->isActive() && isAnimating())
        m_fadeTimer->start();
}

// The timer stops itself once nothing moves. The signal still goes out on that last tick, and its
// repaint shows the finished fade at full opacity.
void PagePictures::fadeTick()
{
    if (!isAnimating())
        m_fadeTimer->stop();
    Q_EMIT changed();
}

// The reader as page synchronisation sees it.
class PictureStage::Host : public PageSyncHost
{
public:
    explicit Host(ReaderController &controller) : m_controller(controller) {}
    const QJsonArray &pages() const override { return m_controller.content()->pages(); }
    int audioPageIndex() const override { return m_controller.audioPageIndex(); }
    std::optional<int> manualPage() const override { return m_controller.manualPage(); }
    void setManualPage(std::optional<int> page) override { m_controller.setManualPage(page); }
    // Nothing is fetched ahead before the narration's own audio has started to arrive.
    bool audioReady() const override { return m_controller.audioReady() && m_controller.audioSettled(); }

private:
    // Held by reference, so the controller has to outlive the stage.
    ReaderController &m_controller;
};

// The order matters here: the sync gets its spread before the view is built from it, and the
// controls exist before showAutoTurn places them.
PictureStage::PictureStage(ReaderController &controller, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_host(std::make_unique<Host>(controller))
{
    PageSyncOptions options;
    // At the stage's decode box, so the page shows from the memory cache when it comes.
    options.prefetch = [this](QString url) {
        // m_pictures is created after the sync that receives this function, so no prefetch may run
        // before then. The size is read at each call and follows later resizes.
        return NetworkImage::precache(std::move(url), m_pictures->decodeSize());
    };
    m_sync = new PageSync(*m_host, std::move(options), this);
    const int pageCount = m_sync->pageCount();
    m_sync->setCurrentSpread(pages::spreadOfPage(controller.currentPageIndex()));
    m_pictures = new PagePictures(m_host->pages(), this);
    m_view = new PageFlipView(
        pages::spreadCount(pageCount), m_sync->currentSpread(),
        [this](QPainter &painter, const QRectF &rect, int spread) { paintSpread(painter, rect, spread); },
        this);
    m_sync->setView(m_view);
    m_view->setCornerRadius(kFrameRadius);

    m_previous = pageButton(QStringLiteral("chevron_left"), this);
    m_previous->setToolTip(QStringLiteral("上一页"));
    m_next = pageButton(QStringLiteral("chevron_right"), this);
    m_next->setToolTip(QStringLiteral("下一页"));
    m_autoTurn = new QPushButton(this);
    m_autoTurn->setCursor(Qt::PointingHandCursor);
    m_autoTurn->setMinimumWidth(64);
    m_autoTurn->setStyleSheet(QStringLiteral("QPushButton { background: rgba(255, 255, 255, 235); color: %1;"
                                             " border: none; border-radius: 15px; padding: 6px 14px;"
                                             " font-size: 13px; font-weight: 800; }")
                                  .arg(theme::seed.color().name()));

    m_loadingPill = new QWidget(this);
    m_loadingPill->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_loadingPill->setObjectName(QStringLiteral("audioLoadingPill"));
    // The selector by object name keeps the background on the pill itself and off the label and
    // spinner inside it.
    m_loadingPill->setStyleSheet(
        QStringLiteral("#audioLoadingPill { background: rgba(0, 0, 0, 153); border-radius: 14px; }"));
    m_loadingPill->setAttribute(Qt::WA_StyledBackground);
    auto *pillRow = new QHBoxLayout(m_loadingPill);
    pillRow->setContentsMargins(12, 6, 12, 6);
    pillRow->setSpacing(8);
    auto *pillSpinner = new Spinner(12, m_loadingPill, Qt::white);
    pillRow->addWidget(pillSpinner);
    auto *pillText = new QLabel(QStringLiteral("音频加载中…"), m_loadingPill);
    pillText->setStyleSheet(QStringLiteral("background: transparent; color: white; font-size: 12px;"));
    pillRow->addWidget(pillText);

    connect(m_previous, &QToolButton::clicked, m_sync, [this] { m_sync->stepPage(-1); });
    connect(m_next, &QToolButton::clicked, m_sync, [this] { m_sync->stepPage(1); });
    connect(m_autoTurn, &QPushButton::clicked, m_sync, &PageSync::toggleAutoTurn);
    connect(m_view, &PageFlipView::spreadSettled, m_sync, &PageSync::onSpreadChanged);
    connect(m_view, &PageFlipView::spreadSettled, this, &PictureStage::wantAround);
    // The spread a turn uncovers is wanted as the turn starts, so its pictures (fetched ahead)
    // show during the turn.
    connect(m_view, &PageFlipView::turnStarted, this, [this](int target) {
        // Between neighbours both spreads are held, in page order whichever way the turn goes:
        // with pages 1 and 2 on one and 3 and 4 on the other, that is want(1, 4). Asking for the
        // target alone would drop the pictures of the page being turned. The settled signal later
        // narrows the range to one spread.
        const int shown = m_view->currentSpread();
        const pages::SpreadPages from = pages::spreadPages(std::min(shown, target), m_sync->pageCount());
        const pages::SpreadPages to = pages::spreadPages(std::max(shown, target), m_sync->pageCount());
        const int first = from.left >= 0 ? from.left : from.right;
        const int last = to.right >= 0 ? to.right : to.left;
        if (std::abs(target - shown) == 1 && first >= 0 && last >= 0)
            m_pictures->want(first, last);
        else
            wantAround(target);
    });
    connect(m_view, &PageFlipView::pageClicked, this, [this](int spread, int half) {
        const pages::SpreadPages halves = pages::spreadPages(spread, m_sync->pageCount());
        // An empty half has a negative page number, which openPageZoom ignores.
        openPageZoom(half == 0 ? halves.left : halves.right);
    });
    connect(m_sync, &PageSync::contentRevisionChanged, m_view, &PageFlipView::setContentRevision);
    connect(m_sync, &PageSync::autoTurnChanged, this, &PictureStage::showAutoTurn);
    connect(m_pictures, &PagePictures::loaded, m_sync, &PageSync::notePageImageLoaded);
    connect(m_pictures, &PagePictures::changed, m_view, qOverload<>(&QWidget::update));
    connect(&controller, &ReaderController::audioPageChanged, m_sync, &PageSync::onPageChanged);
    // Only the reader's own choice of a track: what follows a finished track leaves automatic
    // turning as it is.
    connect(&controller, &ReaderController::trackSwitched, m_sync, &PageSync::onTrackSwitched);
    connect(&controller, &ReaderController::audioStateChanged, this, &PictureStage::showAudioState);

    // The signals connected above report later changes only, so the first state is set by hand.
    wantAround(m_sync->currentSpread());
    showAutoTurn();
    showAudioState();
}

PictureStage::~PictureStage()
{
    // The view paints through this stage: it goes first.
    delete m_view;
}

void PictureStage::openPageZoom(int page)
{
    if (page < 0 || page >= m_sync->pageCount())
        return;
    // Over the whole window with the reader drawn beneath; it changes nothing of the reader.
    auto *route = new OverlayRoute(this, OverlayRoute::Placement::Fill);
    route->setBarrierColor(QColor(0, 0, 0, 224));
    route->setEscapeDismisses(true);
    route->setSurface(Qt::transparent, 0);
    auto *viewer = new PageZoomViewer(m_host->pages(), page);
    // The viewer only asks to be closed; the route does it. With the route as context, the
    // connection ends when the route is destroyed.
    connect(viewer, &PageZoomViewer::closeRequested, route, [route] { route->pop(); });
    route->setContent(viewer);
    route->open();
    // The viewer's arrow keys work only while it has the focus.
    viewer->setFocus();
    m_zoom = route;
}

// Passes the controller's audio state on to the pill, the picture loading and the prefetch.
void PictureStage::showAudioState()
{
    m_loadingPill->setVisible(m_controller.audioLoading());
    m_pictures->setAllowed(m_controller.audioSettled());
    // Every finished preparation (the first and each track switch) fetches the next page ahead.
    const bool wasReady = std::exchange(m_audioReady, m_host->audioReady());
    if (!wasReady && m_audioReady)
        m_sync->schedulePagePrefetch(m_sync->currentPageIndex());
}

void PictureStage::showAutoTurn()
{
    m_autoTurn->setText(m_sync->autoTurn() ? QStringLiteral("停止自动翻页") : QStringLiteral("自动翻页"));
    // The two labels differ in length, so the button is resized and place() brings its right edge
    // back to the inset.
    m_autoTurn->adjustSize();
    place();
}

void PictureStage::wantAround(int spread)
{
    // The pictures of the spread shown; the page after it comes through the prefetch, a page
    // ahead at a time.
    const pages::SpreadPages halves = pages::spreadPages(spread, m_sync->pageCount());
    // An empty half is left out: with left -1 and right 0 the range is 0 to 0. If both are empty,
    // it is -1 to -1 and want lets everything go.
    const int first = halves.left >= 0 ? halves.left : halves.right;
    const int last = halves.right >= 0 ? halves.right : halves.left;
    m_pictures->want(first, last);
}

void PictureStage::paintSpread(QPainter &painter, const QRectF &rect, int spread)
{
    const pages::SpreadPages halves = pages::spreadPages(spread, m_sync->pageCount());
    const QRectF left(rect.left(), rect.top(), rect.width() / 2, rect.height());
    // The right half starts exactly where the left one ends: in a spread 800 wide both meet at
    // 400.
    const QRectF right(rect.center().x(), rect.top(), rect.width() / 2, rect.height());
    paintPage(painter, left, halves.left);
    paintPage(painter, right, halves.right);
}

void PictureStage::paintPage(QPainter &painter, const QRectF &half, int page)
{
    // A spread can have an empty half, at which there is no page to ask for.
    if (page < 0) {
        painter.fillRect(half, kEmptyHalf);
        return;
    }
    paintPicture(painter, half, m_pictures->picture(page), m_skeletonGlyph);
}

// Paints one half from a snapshot of its page's state. The first three states fill the half and
// return; a ready picture is drawn over its fading placeholder.
void PictureStage::paintPicture(QPainter &painter, const QRectF &half, const PagePictures::Picture &picture,
                                PageSkeleton::GlyphCache &glyph)
{
    switch (picture.state) {
    case PagePictures::State::AwaitingAudio:
        paintAwaitingAudio(painter, half, picture.spin);
        return;
    case PagePictures::State::Loading:
        PageSkeleton::paint(painter, half, picture.progress, picture.shimmer, glyph);
        return;
    case PagePictures::State::Unavailable:
        paintUnavailable(painter, half);
        return;
    case PagePictures::State::Ready:
        break;
    }
    painter.fillRect(half, kEmptyHalf);
    painter.save();
    // The painter may arrive with an opacity already set, so the fades multiply it and do not
    // replace it.
    const qreal base = painter.opacity();
    if (picture.placeholderOpacity > 0) {
        painter.setOpacity(base * picture.placeholderOpacity);
        PageSkeleton::paint(painter, half, picture.progress, picture.shimmer, glyph);
    }
    // Fitted whole and centred: a square picture in a half of 400 by 600 becomes 400 by 400, with
    // 100 px of background above and below.
    const QSizeF fitted = QSizeF(picture.image.size()).scaled(half.size(), Qt::KeepAspectRatio);
    const QRectF target(half.center().x() - fitted.width() / 2, half.center().y() - fitted.height() / 2,
                        fitted.width(), fitted.height());
    painter.setOpacity(base * picture.opacity);
    painter.drawImage(target, picture.image);
    painter.restore();
}

void PictureStage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // One page fills at most half the stage's width, so pictures are decoded for that box at the
    // screen's pixel ratio.
    m_pictures->setDecodeSize(pages::pageDecodeSize(QSizeF(width() / 2.0, height()), devicePixelRatioF()));
    place();
}

// Sets all positions by hand, as the controls lie over the view and no layout holds them. It needs
// every child widget to exist.
void PictureStage::place()
{
    m_view->setGeometry(rect());
    m_previous->move(kEdgeInset, (height() - kPageButtonSize) / 2);
    m_next->move(width() - kEdgeInset - kPageButtonSize, (height() - kPageButtonSize) / 2);
    m_autoTurn->move(width() - kEdgeInset - m_autoTurn->width(), kEdgeInset);
    // The pill is sized first, because its centring uses the width.
    m_loadingPill->adjustSize();
    m_loadingPill->move((width() - m_loadingPill->width()) / 2, 12);
    // The view covers the whole stage; the controls are raised so that they stay above it and can
    // be clicked.
    m_loadingPill->raise();
    m_previous->raise();
    m_next->raise();
    m_autoTurn->raise();
}
