#pragma once

#include "pages/vocabulary/wordbook_detail_logic.h"
#include "pages/vocabulary/wordbook_model.h"
#include "services/flashcard_settings.h"
#include "services/json_body.h"
#include "widgets/word_meaning_logic.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

// The small rules of the flashcard screen.
namespace flashcards {

// A drag released this far (or further) from the centre marks the card.
inline constexpr double markDistance = 78;
// A drag beyond this shows the hint badge of its side.
inline constexpr double hintDistance = 24;
inline constexpr int turnMs = 400;
inline constexpr int flyOutMs = 250;
// How far a marked card travels as it flies out, and how much it tilts on the way.
inline constexpr double flyOutDistance = 500;
inline constexpr double tiltPerPixel = 1.0 / 1400;

// The mastery a released drag gives: "learning" at -78 or further left, "mastered" at 78 or
// further right, none in between.
std::optional<QString> dragVerdict(double dragDx);
// The hint badge behind the card: -1 "← 仍在学", 1 "已掌握 →", 0 none (24 px either way shows none).
int hintSide(double dragDx);
// The card's offset while it flies out from `swipeFrom`, at the fly-out's progress through the
// ease-in curve (0..1). A fly-out from 0 does not move.
double flyOutOffset(double swipeFrom, double eased);
// Fading with the raw progress (0..1), never below 0.3.
double flyOutOpacity(double progress);

// The attempt a finished round records: wordbook_id, mode "flashcard", total_questions,
// correct_count and the score (mastered ÷ total × 100, rounded half away from zero; 0 for no
// cards).
JsonBody attemptBody(qint64 wordbookId, qint64 total, qint64 mastered);

// "3 / 12".
QString counterText(qsizetype index, qsizetype total);

// What one card shows, read from its word record and the record's snapshot.
struct CardContent
{
    QString term;
    QString ipa;
    QString chinese;
    QString english;
    QString example;
    QString exampleChinese;
    QList<ExampleEntry> examples;
    QString audioUrl;
    bool starred = false;
    // The word as the server knows it (`normalized_word`).
    QString word;

    // The back shows the example panel unless there is no example at all.
    bool hasExamples() const { return !example.isEmpty() || !examples.isEmpty(); }
};
CardContent cardContent(const QJsonObject &word);

} // namespace flashcards

// The repeating timer of autoplay: a QTimer in the app, driven by hand in tests.
class AutoplayTimer
{
public:
    virtual ~AutoplayTimer() = default;
    // Starts ticking every `period`, the first tick one full period from now; a running timer
    // starts again from now.
    virtual void start(std::chrono::milliseconds period) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

    std::function<void()> onTick;
};

class QtAutoplayTimer : public AutoplayTimer
{
public:
    QtAutoplayTimer();
    ~QtAutoplayTimer() override;
    void start(std::chrono::milliseconds period) override;
    void stop() override;
    bool isActive() const override;

private:
    std::unique_ptr<QTimer> m_timer;
};

// One flashcard session of a wordbook, without its widgets: the round's queue and the card on
// screen, the counts, the drag and its verdict, the marks sent to the server, the attempt at
// the end of a round and the autoplay's steps.
//
// The view animates. It runs the turn when turnStarted() is emitted and reports its end with
// finishTurn(); it runs the fly-out on flyOutStarted() and reports it with finishFlyOut(). Those
// two motions guard the session: a turn does not start while one runs, a drag neither moves nor
// ends while a card flies out, and autoplay skips a step while either runs.
class FlashcardSession : public QObject
{
    Q_OBJECT
public:
    // Says a term with a recording (may be empty) in the settings' accent and speed.
    using Speaker =
        std::function<void(const QString &term, const QString &audioUrl, const FlashcardSettings &)>;
    // The server's answer to a mark of `word`.
    using MasteryListener = std::function<void(const QString &word, const QJsonObject &reply)>;

    FlashcardSession(qint64 wordbookId, Speaker speaker, MasteryListener onMastery,
                     std::unique_ptr<AutoplayTimer> timer, QObject *parent = nullptr);
    ~FlashcardSession() override;

    qint64 wordbookId() const { return m_wordbookId; }
    const WordList &queue() const { return m_queue; }
    qsizetype reviewCount() const { return m_reviewCount; }
    qsizetype cardIndex() const { return m_index; }
    bool isFlipped() const { return m_flipped; }
    int masteredCount() const { return m_mastered; }
    int learningCount() const { return m_learning; }
    bool showsResult() const { return m_showResult; }
    bool isAutoplayOn() const { return m_autoplay; }
    bool isClosed() const { return m_closed; }
    double dragDx() const { return m_dragDx; }
    double swipeFrom() const { return m_swipeFrom; }
    std::optional<QString> pendingMark() const { return m_pendingMark; }
    bool isTurning() const { return m_turning; }
    bool isFlyingOut() const { return m_flyingOut; }
    const FlashcardSettings &settings() const { return m_settings; }

    // The card on screen; null when there is none.
    WordRecord currentWord() const;
    // Its term, or empty text when there is no card on screen.
    QString currentTerm() const;
    // The phase chip shows while the round has review words: "复习" over them, then "新词".
    bool showsPhase() const { return m_reviewCount > 0; }
    bool inReviewPhase() const { return m_index < m_reviewCount; }
    // (card number) / (cards), for the progress bar.
    double progress() const;
    bool canStepBack() const { return m_index >= 1; }

    // A new round from card 1, front up, counts at 0 and autoplay off.
    void startRound(const wordbookdetail::FlashcardRound &round);

    // Turns the card over unless a turn runs.
    void flip();
    // The view's turn has run to its end: the card now shows the other face.
    void finishTurn();

    void dragBy(double dx);
    // Marks the card (by flying it out) when the drag went far enough, else puts it back.
    void endDrag();
    // The view's fly-out has run to its end: the pending mark is made.
    void finishFlyOut();

    // Records a verdict on the card on screen: sends it to the server (without waiting),
    // counts it, and shows the next card front up or ends the round.
    void mark(const QString &mastery);
    // Back to the previous card, front up. Marks already made stay made and counted.
    void stepBack();

    // Says the card on screen, with `settings` in place of the session's when given.
    void speakCurrentCard(std::optional<FlashcardSettings> settings = std::nullopt);

    void toggleAutoplay();
    // (Re)starts the timer: the first step one full interval from now.
    void startAutoplayTimer();
    void stopAutoplay();
    // One autoplay step: turn the card and say it, or, when it shows its back, fly it out as
    // "learning".
    void autoplayTick();
    void flyOutAndMark();

    // The session screen closes: autoplay stops and its steps do nothing from now on.
    void close();

    // Settings read from the preferences: used, not saved again.
    void setSettings(const FlashcardSettings &settings);
    // A choice in the settings panel: used at once, saved, and a running autoplay counts its
    // interval from now.
    void applySettings(const FlashcardSettings &settings);
    // Reads the stored settings; keeps the current ones when they cannot be read. Never throws.
    QCoro::Task<> loadSettings();

Q_SIGNALS:
    // The card on screen, the counts, the round's end or autoplay changed.
    void changed();
    // The drag moved the card.
    void dragMoved();
    // The view runs the turn towards the back (or the front).
    void turnStarted(bool toBack);
    // The turn is back at its start (front up), not running.
    void turnReset();
    void flyOutStarted();
    void settingsChanged();

private:
    void resetTurn();

    qint64 m_wordbookId;
    Speaker m_speaker;
    MasteryListener m_onMastery;
    std::unique_ptr<AutoplayTimer> m_timer;

    WordList m_queue;
    qsizetype m_reviewCount = 0;
    qsizetype m_index = 0;
    bool m_flipped = false;
    int m_mastered = 0;
    int m_learning = 0;
    bool m_showResult = false;
    bool m_autoplay = false;
    bool m_closed = false;
    double m_dragDx = 0;
    double m_swipeFrom = 0;
    std::optional<QString> m_pendingMark;
    bool m_turning = false;
    bool m_turnToBack = false;
    bool m_flyingOut = false;
    FlashcardSettings m_settings;
};
