#pragma once

#include "pages/home/home_look.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QTimer;
class QVariantAnimation;

// Banners, one per view, turning every 5 s while there are two or more; dots below the slides.
// Slides exist only for what is in view and the current banner's neighbours, and only those
// near the current banner (or the one being turned to) fetch their pictures, so a long list of
// banners costs no more than a short one.
class BannerCarousel : public QWidget
{
    Q_OBJECT
public:
    BannerCarousel(int height, FeedTap onTap, QWidget *parent = nullptr);

    // Keeps the page and index; the timer restarts when the number of banners changes.
    void setBanners(const QJsonArray &banners);
    int currentIndex() const { return m_index; }
    int count() const { return int(m_banners.size()); }
    // How many slides exist at the moment.
    int slidesMade() const { return int(m_slides.size()); }
    bool timerRunning() const;
    bool showsFallback() const { return m_banners.isEmpty(); }
    // Animates to a banner as a tap on its dot does (and restarts the timer).
    void goTo(int index);

    static void setInterval(int ms);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    void layoutStrip();
    QWidget *makeSlide(int index);
    void animateTo(int index, int durationMs, bool easeOutCubic);
    void setIndex(int index);
    void startTimer();
    void updateDots();

    FeedTap m_onTap;
    QJsonArray m_banners;
    int m_index = 0;
    qreal m_offset = 0; // the strip's position in slides
    int m_target = 0;   // the banner the strip is turning to, or the current one
    QWidget *m_strip;
    QMap<int, QWidget *> m_slides; // by banner index
    QWidget *m_fallback = nullptr;
    QWidget *m_dots;
    QList<QWidget *> m_dotWidgets;
    QTimer *m_timer;
    QVariantAnimation *m_slide;
    QPoint m_pressPos;
    qreal m_pressOffset = 0; // where the strip stood when the press came
    int m_pressSlide = 0;    // the slide under the press
    bool m_dragging = false;
};
