#pragma once

#include "pages/home/home_logic.h"
#include "pages/page_callbacks.h"

#include <QJsonObject>
#include <QPointer>
#include <QWidget>

class BannerCarousel;
class CuratedPanel;
class HomeModel;
class NoticeTicker;
class PageScroll;
class QVBoxLayout;

// The dashboard of the `home` route: the feed's banners, notices, quick entries, curated and hot
// books, the day's rank, the continue-listening card and the poetry panel. Every tap leaves
// through one of the shell's callbacks or, for web addresses, the browser.
class HomePage : public QWidget
{
    Q_OBJECT
public:
    HomePage(OpenReader openReader, OpenById openSeries, OpenById openNews, GoToRoute go,
             PageAction openResources, QWidget *parent = nullptr);
    ~HomePage() override;

    HomeModel *model() const { return m_model; }

    // A tap on a banner, notice or quick entry; on a recommended or hot book; the play button.
    void openJump(const QJsonObject &object);
    void openRecommendation(const QJsonObject &item);
    void playContinue();

Q_SIGNALS:
    void rendered();

private:
    void renderFeed();
    void renderContinue();
    void follow(const home::Jump &jump);

    OpenReader m_openReader;
    OpenById m_openSeries;
    OpenById m_openNews;
    GoToRoute m_go;
    PageAction m_openResources;

    HomeModel *m_model;
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_spinner;
    QPointer<PageScroll> m_scroll;
    QPointer<QWidget> m_errorBanner;
    QPointer<BannerCarousel> m_carousel;
    QPointer<NoticeTicker> m_ticker;
    QPointer<QWidget> m_continueHolder;
    QPointer<QWidget> m_rankHolder;
    QPointer<QWidget> m_quickHolder;
    QPointer<CuratedPanel> m_curated;
    QPointer<QWidget> m_hotHolder;
};
