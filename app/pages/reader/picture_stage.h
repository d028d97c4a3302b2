#pragma once

#include "pages/reader/page_sync_logic.h"
#include "widgets/page_skeleton.h"

#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class NetworkImage;
class QTimer;
class PageFlipView;
class QToolButton;
class QPushButton;
class ReaderController;

// The pictures of a book's pages as the page-turning view paints them: nothing is fetched before
// the audio has settled; a page loads its primary address, then its backup; only the pages near
// the shown spread keep a picture in hand.
class PagePictures : public QObject
{
    Q_OBJECT
public:
    enum class State { AwaitingAudio, Loading, Ready, Unavailable };
    struct Picture
    {
        State state = State::AwaitingAudio;
        QImage image;
        std::optional<double> progress;
        // A picture that has just arrived fades in over the loading look, which fades out.
        double opacity = 1;
        double placeholderOpacity = 0;
        // Where the loading look's shimmer stands (0..1).
        double shimmer = 0;
        // How far the waiting ring has turned (0..1).
        double spin = 0;
    };
    // Milliseconds on a steady clock; tests set their own.
    using Clock = std::function<qint64()>;

    static constexpr int fadeInMs = 260;
    static constexpr int fadeOutMs = 120;
    static constexpr int spinTurnMs = 1000;

    explicit PagePictures(QJsonArray pages, QObject *parent = nullptr);
    ~PagePictures() override;

    // Once set (the audio settled), the wanted pages start loading.
    void setAllowed(bool allowed);
    bool allowed() const { return m_allowed; }
    void setDecodeSize(const QSize &size) { m_decodeSize = size; }
    QSize decodeSize() const { return m_decodeSize; }
    // Keeps the pages first..last loading or loaded and lets the others go.
    void want(int first, int last);
    Picture picture(int page) const;
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // Some picture is still fading in.
    bool isFading() const;
    // Some picture is loading or fading in, or wanted pages wait for the audio: the pages are
    // repainted at the display rate.
    bool isAnimating() const;

Q_SIGNALS:
    // Something to paint again (a progress step or a new state).
    void changed();
    // A picture has arrived from this address.
    void loaded(const QString &url);

private:
    struct Loader;
    void startLoading(int page);
    void onStatus(int page);
    Picture pictureAt(int page) const;
    void animate();
    void fadeTick();

    const QJsonArray m_pages;
    bool m_allowed = false;
    QSize m_decodeSize = pages::maxPageImageSize;
    int m_first = 0;
    int m_last = -1;
    std::map<int, std::unique_ptr<Loader>> m_loaders;
    QSet<int> m_unavailable;
    Clock m_clock;
    QTimer *m_fadeTimer;
};

// The stage of a book with pages: the spreads on the page-turning view, the two page buttons, the
// auto-turn switch and, while the audio loads, a small notice at the top.
class PictureStage : public QWidget
{
    Q_OBJECT
public:
    explicit PictureStage(ReaderController &controller, QWidget *parent = nullptr);
    ~PictureStage() override;

    PageSync &sync() const { return *m_sync; }
    PageFlipView *flipView() const { return m_view; }
    PagePictures &pictures() const { return *m_pictures; }
    QPushButton *autoTurnButton() const { return m_autoTurn; }
    QToolButton *previousButton() const { return m_previous; }
    QToolButton *nextButton() const { return m_next; }
    QWidget *audioLoadingPill() const { return m_loadingPill; }
    // Opens the zoom viewer on a page; nothing for a page outside the book.
    void openPageZoom(int page);
    // Paints one page's picture, or what stands in for it, into its half of a spread.
    static void paintPicture(QPainter &painter, const QRectF &half, const PagePictures::Picture &picture,
                             PageSkeleton::GlyphCache &glyph);
    // The open zoom viewer's route, or null.
    QWidget *zoomRoute() const { return m_zoom; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class Host;
    void paintSpread(QPainter &painter, const QRectF &rect, int spread);
    void paintPage(QPainter &painter, const QRectF &half, int page);
    void showAudioState();
    void showAutoTurn();
    void wantAround(int spread);
    void place();

    ReaderController &m_controller;
    std::unique_ptr<Host> m_host;
    PageSync *m_sync;
    PagePictures *m_pictures;
    PageFlipView *m_view;
    QToolButton *m_previous;
    QToolButton *m_next;
    QPushButton *m_autoTurn;
    QWidget *m_loadingPill;
    bool m_audioReady = false;
    QPointer<QWidget> m_zoom;
    PageSkeleton::GlyphCache m_skeletonGlyph;
};
