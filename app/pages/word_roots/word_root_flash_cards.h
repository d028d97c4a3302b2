#pragma once

#include "pages/word_roots/word_root_cards_logic.h"
#include "pages/word_roots/word_root_detail_view.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QVariantAnimation;
class ThinProgressBar;

// A card with two faces that turns about its vertical centre line when tapped. At rest the face
// on show is a live widget; while it turns, pictures of the faces are drawn in perspective.
class RootTurnCard : public QWidget
{
    Q_OBJECT
public:
    explicit RootTurnCard(QWidget *parent = nullptr);
    ~RootTurnCard() override;

    // Takes both faces; the card rests front up.
    void setFaces(QWidget *front, QWidget *back);
    QWidget *front() const { return m_front; }
    QWidget *back() const { return m_back; }
    // Turns towards the back (or the front), linearly, from wherever the turn is now.
    void turnTo(bool back);
    // 0 front up, 1 back up.
    double turn() const { return m_turn; }
    bool isTurning() const;
    QVariantAnimation *animation() const { return m_animation; }

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRectF cardRect() const;
    void motionChanged();
    void showRestingFace();

    QPointer<QWidget> m_front;
    QPointer<QWidget> m_back;
    QPixmap m_frontPicture;
    QPixmap m_backPicture;
    QVariantAnimation *m_animation;
    double m_turn = 0;
    bool m_pressed = false;
};

// The 卡片 tab: the root's words one card at a time, all of them or the main entries only. A
// tap turns the card; on the back the word is marked mastered or for review, which the detail
// view records, and the deck moves on without waiting.
class RootFlashCards : public QWidget
{
    Q_OBJECT
public:
    explicit RootFlashCards(const WordRootTabContext &context, QWidget *parent = nullptr);

    const word_roots::CardDeck &deck() const { return m_deck; }
    RootTurnCard *card() const { return m_card; }

    void step(int by);
    void setScope(bool mainOnly);
    void flip();
    void mark(const QString &state);

private:
    void renderCard();
    void renderControls();
    void renderCounters();

    WordRootTabContext m_context;
    word_roots::CardDeck m_deck;

    QPushButton *m_allChip = nullptr;
    QPushButton *m_mainChip = nullptr;
    QLabel *m_position = nullptr;
    RootTurnCard *m_card = nullptr;
    QPushButton *m_left = nullptr;
    QPushButton *m_right = nullptr;
    QLabel *m_mastered = nullptr;
    ThinProgressBar *m_bar = nullptr;
};
