#pragma once

#include "pages/home/home_look.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QWidget>

class QTimer;
class QVariantAnimation;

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

private:
    void restart();
    void showTappable();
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
