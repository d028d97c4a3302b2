#pragma once

#include "pages/home/home_banner_carousel.h"
#include "pages/home/home_notice_ticker.h"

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
