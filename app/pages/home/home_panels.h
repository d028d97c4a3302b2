#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QTimer;
class QVariantAnimation;
class QHBoxLayout;
class QGridLayout;

// The panels of the home dashboard. They never navigate: each tap goes to a callback.
using FeedTap = std::function<void(const QJsonObject &object)>;

// Banners, one per view, turning every 5 s while there are two or more; dots below the slides.
class BannerCarousel : public QWidget
{
    Q_OBJECT
public:
    BannerCarousel(int height, FeedTap onTap, QWidget *parent = nullptr);

    // Keeps the page and index; the timer restarts when the number of banners changes.
    void setBanners(const QJsonArray &banners);
    int currentIndex() const { return m_index; }
    int count() const { return int(m_banners.size()); }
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
    void animateTo(int index, int durationMs, bool easeOutCubic);
    void setIndex(int index);
    void startTimer();
    void updateDots();

    FeedTap m_onTap;
    QJsonArray m_banners;
    int m_index = 0;
    qreal m_offset = 0; // the strip's position in slides
    QWidget *m_strip;
    QList<QWidget *> m_slides;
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

// One notice at a time, turning every 4 s while there are two or more.
class NoticeTicker : public QWidget
{
    Q_OBJECT
public:
    NoticeTicker(FeedTap onOpen, QWidget *parent = nullptr);

    void setNotices(const QJsonArray &notices);
    int currentIndex() const { return m_index; }
    QString currentText() const;
    bool timerRunning() const;
    bool tappable() const;

    static void setInterval(int ms);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void restart();
    void advance();
    QJsonObject current() const;

    FeedTap m_onOpen;
    QJsonArray m_notices;
    int m_index = 0;
    QString m_previousText;
    qreal m_transition = 1; // 0 → 1 while the new notice slides in
    QTimer *m_timer;
    QVariantAnimation *m_animation;
};

// Quick entries: up to five columns of tappable rows.
QWidget *buildQuickEntries(const QJsonArray &entries, FeedTap onTap, QWidget *parent = nullptr);

// "为你精选": topic chips (they only change which is highlighted) and the first 8 books.
class CuratedPanel : public QWidget
{
    Q_OBJECT
public:
    CuratedPanel(FeedTap onOpen, std::function<void()> onAll, QWidget *parent = nullptr);
    void setItems(const QJsonArray &items);
    int chosenTopic() const { return m_topic; }
    void chooseTopic(int index);

private:
    FeedTap m_onOpen;
    QList<QWidget *> m_chips;
    QWidget *m_grid;
    QVariantAnimation *m_chipFade = nullptr;
    int m_topic = 0;
};

// "热门榜单": the first three hot items.
QWidget *buildHotPanel(const QJsonArray &items, FeedTap onOpen, std::function<void()> onAll,
                       QWidget *parent = nullptr);
// "学习排行榜" with the day's rank ("-" below 1).
QWidget *buildRankEntry(qint64 rank, std::function<void()> onTap, QWidget *parent = nullptr);
// The poetry entry card, handed to the home poetry panel as its header.
QWidget *buildPoetryEntry(std::function<void()> onTap, QWidget *parent = nullptr);
// A book cover box of a fixed height: the item's gradient with its picture over it.
QWidget *buildFixedHeightCover(const QJsonObject &item, int height, QWidget *parent = nullptr);
