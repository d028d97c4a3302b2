/*
 * Runs a round of flashcards: which card is up, which side shows, how it is dragged, how it is
 * marked and when autoplay moves on. Turns and fly-outs take two steps: the session sets a flag
 * and emits a signal, and the state changes only when the view calls finishTurn or finishFlyOut.
 * Those flags also block input that would clash with a running motion. Every mark passes through
 * mark(), which counts it, sends it and moves to the next card or the result. Network calls run
 * detached, so the round never waits for them.
 */
#include "pages/vocabulary/flashcard_session_logic.h"

#include "base/errors.h"
#include "services/api_study.h"
#include "services/api_wordbooks.h"
#include "services/async.h"
#include "services/json.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace flashcards {

// The limits themselves count: a drag of exactly markDistance is a mark. Anything between the two
// limits gives no verdict.
std::optional<QString> dragVerdict(double dragDx)
{
    if (dragDx <= -markDistance)
        return wordbook::masteryLearning;
    if (dragDx >= markDistance)
        return wordbook::masteryMastered;
    return std::nullopt;
}

// Unlike the verdict, the limit itself is excluded, so a drag of exactly hintDistance shows no
// badge.
int hintSide(double dragDx)
{
    if (dragDx < -hintDistance)
        return -1;
    return dragDx > hintDistance ? 1 : 0;
}

// Continues from the point of release in the same direction. A start of 0 has no direction and
// stays at 0.
double flyOutOffset(double swipeFrom, double eased)
{
    const double sign = swipeFrom > 0 ? 1 : swipeFrom < 0 ? -1 : 0;
    return swipeFrom + sign * flyOutDistance * eased;
}

// The card fades only down to 0.3: progress 0.5 gives 0.5, while 0.8 would give 0.2 and is held at
// 0.3.
double flyOutOpacity(double progress)
{
    return std::clamp(1 - progress, 0.3, 1.0);
}

JsonBody attemptBody(qint64 wordbookId, qint64 total, qint64 mastered)
{
    return JsonBody{{QStringLiteral("wordbook_id"), wordbookId},
                    {QStringLiteral("mode"), QStringLiteral("flashcard")},
                    {QStringLiteral("total_questions"), total},
                    {QStringLiteral("correct_count"), mastered},
                    {QStringLiteral("score"), wordbook::roundedPercent(mastered, total)}};
}

QString counterText(qsizetype index, qsizetype total)
{
    return QStringLiteral("%1 / %2").arg(index).arg(total);
}

// The texts come from the snapshot stored in the record; the term, the star and the key are taken
// from the record as a whole.
CardContent cardContent(const QJsonObject &word)
{
    using wordbook::textOr;
    const QJsonObject snapshot = wordbook::parseSnapshot(word.value(QLatin1StringView("snapshot")));
    CardContent card;
    card.term = wordbook::displayTerm(word);
    card.ipa = textOr(snapshot, QLatin1StringView("ipa"));
    card.chinese = textOr(snapshot, QLatin1StringView("cn"));
    card.english = textOr(snapshot, QLatin1StringView("en"));
    card.example = textOr(snapshot, QLatin1StringView("example"));
    card.exampleChinese = textOr(snapshot, QLatin1StringView("egCn"));
    card.examples = ExampleEntry::listFrom(snapshot.value(QLatin1StringView("examples")));
    card.audioUrl = textOr(snapshot, QLatin1StringView("audio_url"));
    card.starred = json::flag(word, QLatin1StringView("is_starred"));
    card.word = wordbook::wordKey(word);
    return card;
}

} // namespace flashcards

using namespace flashcards;

QtAutoplayTimer::QtAutoplayTimer() : m_timer(std::make_unique<QTimer>())
{
    // The timer is owned here and is also the connection's context, so the lambda cannot run after
    // this object is gone. onTick may be empty, as the session clears it on destruction.
    QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), [this] {
        if (onTick)
            onTick();
    });
}

QtAutoplayTimer::~QtAutoplayTimer() = default;

void QtAutoplayTimer::start(std::chrono::milliseconds period)
{
    m_timer->start(period);
}

void QtAutoplayTimer::stop()
{
    m_timer->stop();
}

bool QtAutoplayTimer::isActive() const
{
    return m_timer->isActive();
}

namespace {

// The parameters are taken by value because the coroutine can outlive both its caller and the
// session; references would dangle after the first suspension.
QCoro::Task<> sendMastery(qint64 wordbookId, QString word, QString mastery,
                          FlashcardSession::MasteryListener onMastery)
{
    try {
        const QJsonObject reply = co_await WordbookApi::updateWordMastery(wordbookId, word, mastery);
        // The page that owns the records applies it, whenever it comes: the round may be over.
        if (onMastery)
            onMastery(word, reply);
    } catch (const AppError &) {
        // The record keeps its schedule; the mark was counted already.
    }
}

QCoro::Task<> sendAttempt(JsonBody attempt)
{
    try {
        co_await StudyApi::recordQuizAttempt(attempt);
    } catch (const AppError &) {
        // The result screen shows regardless.
    }
}

} // namespace

FlashcardSession::FlashcardSession(qint64 wordbookId, Speaker speaker, MasteryListener onMastery,
                                   std::unique_ptr<AutoplayTimer> timer, QObject *parent)
    : QObject(parent), m_wordbookId(wordbookId), m_speaker(std::move(speaker)),
      m_onMastery(std::move(onMastery)), m_timer(std::move(timer))
{
    m_timer->onTick = [this] { autoplayTick(); };
}

FlashcardSession::~FlashcardSession()
{
    // The callback captures this, so it is cleared before the rest of the session is torn down.
    m_timer->onTick = {};
    m_timer->stop();
}

// Gives an empty record when the queue is empty or the index is outside it, which callers use as
// their test for a card.
WordRecord FlashcardSession::currentWord() const
{
    return m_index >= 0 && m_index < m_queue.size() ? m_queue.at(m_index) : WordRecord();
}

QString FlashcardSession::currentTerm() const
{
    const WordRecord word = currentWord();
    return word ? wordbook::displayTerm(*word) : QString();
}

double FlashcardSession::progress() const
{
    // Counts the card on screen as reached: index 2 in a queue of 10 gives 0.3.
    return m_queue.isEmpty() ? 0.0 : double(m_index + 1) / double(m_queue.size());
}

// Resets everything before the first signal, so listeners never see a mix of two rounds. With the
// pending mark and the fly-out flag cleared, a fly-out left over from the last round ends without
// marking a card of this one.
void FlashcardSession::startRound(const wordbookdetail::FlashcardRound &round)
{
    m_queue = round.queue;
    m_reviewCount = round.reviewCount;
    m_timer->stop();
    m_closed = false;
    m_index = 0;
    m_flipped = false;
    m_mastered = 0;
    m_learning = 0;
    m_showResult = false;
    m_autoplay = false;
    m_dragDx = 0;
    m_pendingMark.reset();
    m_swipeFrom = 0;
    m_flyingOut = false;
    Q_EMIT changed();
    resetTurn();
}

// Clearing the flag first makes a late finishTurn do nothing.
void FlashcardSession::resetTurn()
{
    m_turning = false;
    Q_EMIT turnReset();
}

// Only asks for the turn. The target side is fixed now, and m_flipped follows in finishTurn, so a
// second tap during the turn is dropped.
void FlashcardSession::flip()
{
    if (m_turning || !currentWord())
        return;
    m_turning = true;
    m_turnToBack = !m_flipped;
    Q_EMIT turnStarted(m_turnToBack);
}

void FlashcardSession::finishTurn()
{
    if (!m_turning)
        return;
    m_turning = false;
    m_flipped = m_turnToBack;
    Q_EMIT changed();
}

void FlashcardSession::dragBy(double dx)
{
    if (m_flyingOut || dx == 0)
        return;
    m_dragDx += dx;
    Q_EMIT dragMoved();
}

void FlashcardSession::endDrag()
{
    if (m_flyingOut)
        return;
    const std::optional<QString> verdict = dragVerdict(m_dragDx);
    if (!verdict) {
        // Too short for a mark: the card goes back to the middle at once.
        m_dragDx = 0;
        Q_EMIT dragMoved();
        return;
    }
    // The verdict waits until the card has left. It applies to the current index, so the index
    // must not change while m_flyingOut is set.
    m_pendingMark = verdict;
    m_swipeFrom = m_dragDx;
    m_flyingOut = true;
    Q_EMIT flyOutStarted();
}

void FlashcardSession::finishFlyOut()
{
    if (!m_flyingOut)
        return;
    m_flyingOut = false;
    // Taken out before mark() runs, so the same verdict cannot be used twice.
    const std::optional<QString> verdict = std::exchange(m_pendingMark, std::nullopt);
    if (verdict)
        mark(*verdict);
    // Cleared after mark(), whose signals are still answered with the old card's offset; dragMoved
    // then has the new card drawn in the middle.
    m_swipeFrom = 0;
    Q_EMIT dragMoved();
}

void FlashcardSession::mark(const QString &mastery)
{
    const WordRecord word = currentWord();
    if (!word || m_showResult)
        return;
    const QString key = wordbook::wordKey(*word);
    // A word without an addressable key cannot be sent, but it still counts in the round below.
    if (wordbook::isAddressableWord(key))
        runDetached(sendMastery(m_wordbookId, key, mastery, m_onMastery), "flashcard mastery");
    if (mastery == wordbook::masteryMastered)
        ++m_mastered;
    else
        ++m_learning;

    // In a queue of three, marking index 0 or 1 moves on and index 2 ends the round. The index
    // then stays on the last card, so progress() remains at 1.
    if (m_index < m_queue.size() - 1) {
        ++m_index;
        m_flipped = false;
        m_dragDx = 0;
        Q_EMIT changed();
        resetTurn();
        return;
    }
    runDetached(sendAttempt(attemptBody(m_wordbookId, m_queue.size(), m_mastered)), "flashcard attempt");
    stopAutoplay();
    m_showResult = true;
    m_dragDx = 0;
    Q_EMIT changed();
}

void FlashcardSession::stepBack()
{
    // A card on its way out still carries its mark: stepping back now would give it to the
    // card before.
    if (!canStepBack() || m_flyingOut)
        return;
    --m_index;
    m_flipped = false;
    Q_EMIT changed();
    resetTurn();
}

// Settings passed in apply to this one reading only; otherwise the session's own are used.
void FlashcardSession::speakCurrentCard(std::optional<FlashcardSettings> settings)
{
    const WordRecord word = currentWord();
    if (!word || !m_speaker)
        return;
    const CardContent card = cardContent(*word);
    if (card.term.isEmpty())
        return;
    m_speaker(card.term, card.audioUrl, settings.value_or(m_settings));
}

void FlashcardSession::toggleAutoplay()
{
    if (!m_timer->isActive()) {
        m_autoplay = true;
        Q_EMIT changed();
        startAutoplayTimer();
    } else {
        stopAutoplay();
    }
}

// Begins a full new interval, whatever was left of the old one.
void FlashcardSession::startAutoplayTimer()
{
    m_timer->stop();
    m_timer->start(std::chrono::seconds(m_settings.intervalSeconds));
}

void FlashcardSession::stopAutoplay()
{
    m_timer->stop();
    if (m_autoplay) {
        m_autoplay = false;
        Q_EMIT changed();
    }
}

// Each card takes two ticks: the first turns it and speaks, the second sends it out. At 5 seconds
// per interval a card turns at 5 and leaves at 10. A tick that falls into a running motion is
// skipped, and the next one tries again.
void FlashcardSession::autoplayTick()
{
    if (m_closed || m_showResult || m_queue.isEmpty()) {
        stopAutoplay();
        return;
    }
    if (m_flyingOut || m_turning)
        return;
    if (m_flipped) {
        flyOutAndMark();
        return;
    }
    flip();
    speakCurrentCard();
}

void FlashcardSession::flyOutAndMark()
{
    if (m_flyingOut)
        return;
    m_pendingMark = wordbook::masteryLearning;
    // There was no drag, so only the sign matters: it sends the card to the left, the side of
    // words still being learned. A 0 would leave it in place.
    m_swipeFrom = -1;
    m_flyingOut = true;
    Q_EMIT flyOutStarted();
}

void FlashcardSession::close()
{
    stopAutoplay();
    // Makes any later tick stop autoplay again; startRound lifts it.
    m_closed = true;
}

// Changes the settings in memory and tells listeners. Saving and restarting the timer belong to
// applySettings.
void FlashcardSession::setSettings(const FlashcardSettings &settings)
{
    m_settings = settings.normalized();
    Q_EMIT settingsChanged();
}

void FlashcardSession::applySettings(const FlashcardSettings &settings)
{
    setSettings(settings);
    runDetached(flashcardSettingsStore().save(m_settings), "flashcard settings");
    // A running timer has to be restarted to take the new interval; an idle one reads it at its
    // next start.
    if (m_timer->isActive())
        startAutoplayTimer();
}

QCoro::Task<> FlashcardSession::loadSettings()
{
    QPointer self(this);
    try {
        const FlashcardSettings loaded = co_await flashcardSettingsStore().load();
        // The session may have been destroyed while the load was suspended. setSettings is used
        // because the values were just read and need no saving.
        if (self)
            setSettings(loaded);
    } catch (const AppError &) {
        // The defaults stay.
    }
}
