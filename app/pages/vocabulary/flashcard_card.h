#pragma once

#include "pages/vocabulary/wordbook_model.h"
#include "services/flashcard_settings.h"
#include "widgets/card_turn.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

class FlashcardSession;
class PronunciationButton;
class QLabel;
class QToolButton;
class QVariantAnimation;
class WordbookDetail;

namespace flashcardcard {

// The front of a card: the speaker and the star along the top, the term and its IPA in the
// middle, the hint to tap at the bottom.
class CardFront : public QWidget
{
    Q_OBJECT
public:
    CardFront(const WordRecord &word, const FlashcardSettings &settings, std::function<void()> onStar,
              QWidget *parent = nullptr);

    PronunciationButton *speaker() const { return m_speaker; }
    QToolButton *star() const { return m_star; }
    void refreshStar();
    void applySettings(const FlashcardSettings &settings);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    WordRecord m_word;
    PronunciationButton *m_speaker;
    QToolButton *m_star;
};

// The back of a card: the meaning panel and, when the word has examples, the example panel,
// scrolling when they are taller than the card.
class CardBack : public QWidget
{
    Q_OBJECT
public:
    CardBack(const WordRecord &word, const QString &accent, QWidget *parent = nullptr);

    QString accent() const { return m_accent; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_accent;
};

} // namespace flashcardcard

// The card area of the flashcard screen: the card of the word on screen, centred (0.72 of the
// width within 300–480, 0.82 of the height within 380–560), the hint badges behind it while it
// is dragged, and its motion: the turn (400 ms, ease-in-out) and the fly-out of a marked card
// (250 ms, ease-in). At rest the faces are live widgets; in motion they are drawn as pictures
// through the card's perspective transform.
class FlashcardStage : public QWidget
{
    Q_OBJECT
public:
    FlashcardStage(FlashcardSession *session, WordbookDetail *detail, QWidget *parent = nullptr);
    ~FlashcardStage() override;

    // The card's resting box.
    QRectF cardRect() const;
    // The pose the card is drawn in now.
    cardturn::Pose pose() const;
    // The badge shown behind the card: -1 "← 仍在学", 1 "已掌握 →", 0 none.
    int hintSide() const;

    flashcardcard::CardFront *front() const { return m_front; }
    flashcardcard::CardBack *back() const { return m_back; }
    QVariantAnimation *turnAnimation() const { return m_turn; }
    QVariantAnimation *flyOutAnimation() const { return m_flyOut; }

    // The card area's geometry rules.
    static QSizeF cardSize(const QSizeF &area);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void syncCard();
    void buildFaces();
    void placeFaces();
    void showRestingFace();
    void takePicture(bool back);
    void dropPictures();
    void startTurn(bool toBack);
    void resetTurn();
    void startFlyOut();
    void motionChanged();
    bool isMoving() const;
    // What a frame repaints: the card with its shadow, and a hint badge.
    QRect paintedRect() const;
    QRect hintRect(int side) const;

    QPointer<FlashcardSession> m_session;
    QPointer<WordbookDetail> m_detail;
    WordRecord m_word;
    QString m_accent;
    flashcardcard::CardFront *m_front = nullptr;
    flashcardcard::CardBack *m_back = nullptr;
    QPixmap m_frontPicture;
    QPixmap m_backPicture;

    QVariantAnimation *m_turn;
    QVariantAnimation *m_flyOut;
    double m_turnRaw = 0;
    double m_flyRaw = 0;
    QRect m_lastPainted;
    int m_lastHint = 0;

    // A press on the card: a tap turns it, a horizontal drag moves it.
    std::optional<QPointF> m_pressAt;
    QPointF m_lastPos;
    bool m_dragging = false;
    bool m_pressIgnored = false;
};
