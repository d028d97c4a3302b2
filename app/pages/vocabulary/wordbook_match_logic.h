#pragma once

#include "pages/vocabulary/flashcard_session_logic.h"
#include "pages/vocabulary/wordbook_model.h"
#include "services/json_body.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QRandomGenerator>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The small rules of the matching game.
namespace wordmatch {

enum class MatchScope { Review, Fresh, Learned };
inline constexpr MatchScope allScopes[] = {MatchScope::Review, MatchScope::Fresh, MatchScope::Learned};

// "今日复习单词", "今日新学单词", "已学单词".
QString scopeLabel(MatchScope scope);
// The name the attempt carries: "review", "fresh", "learned".
QString scopeName(MatchScope scope);
// The empty state's line under its title.
QString emptyLine(MatchScope scope);
inline const QString emptyTitle = QStringLiteral("这一组暂时没有可配对的单词");

inline constexpr int pairCounts[] = {12, 16, 20};
inline constexpr int defaultPairCount = 12;
inline constexpr int maxBatchSize = 6;
inline constexpr int rightPauseMs = 480;
inline constexpr int wrongPauseMs = 600;
inline constexpr int nextBatchMs = 220;
inline constexpr int toastMs = 1600;
inline constexpr int clockTickMs = 250;

enum class Side { None, English, Chinese };

// One word of a round, or its copy in a column. Cards pair by `pairId`, which is unique within
// the round: two records with the same word (or none) still play as two pairs.
struct MatchCard
{
    int pairId = -1;
    // The record's `normalized_word` as text: what the report calls the word.
    QString key;
    QString term;
    QString ipa;
    QString meaning;
    QString audioUrl;
    Side side = Side::None;

    MatchCard withSide(Side newSide) const
    {
        MatchCard copy = *this;
        copy.side = newSide;
        return copy;
    }
    bool operator==(const MatchCard &other) const = default;
};

// A word can be played when it has a term and a Chinese meaning (`cn`, nothing else).
bool isPlayable(const QJsonObject &word);
// The scope's words, in list order: the due ones, today's first `toStudy` new ones (all of them
// without a count; a negative count gives none), or every word that is not new.
WordList scopePool(const WordList &words, MatchScope scope, std::optional<qint64> toStudy,
                   const QDateTime &now);
MatchCard cardOf(const QJsonObject &word, int pairId);

// The first line of a Chinese meaning; line breaks may be written as escape sequences.
QString firstMeaningLine(const QString &text);

// At most six items a batch, sizes differing by at most one, the larger batches first.
template<class T> QList<QList<T>> splitMatchBatches(const QList<T> &items)
{
    QList<QList<T>> batches;
    const qsizetype n = items.size();
    if (n == 0)
        return batches;
    const qsizetype count = (n + maxBatchSize - 1) / maxBatchSize;
    const qsizetype base = n / count;
    const qsizetype extra = n % count;
    qsizetype from = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype size = base + (i < extra ? 1 : 0);
        batches << items.mid(from, size);
        from += size;
    }
    return batches;
}

// Minutes (at least two digits, never capped) and seconds of a play time: 65 s give "01:05".
// The quiz's clock reads the same.
QString elapsedClockText(qint64 elapsedMs);

// The result layer's line.
QString summaryText(int totalPairs, int misses);
// "很棒！继续第 2 / 3 组".
QString nextBatchToast(qsizetype batchNumber, qsizetype batchCount);
// "第 2 / 3 组".
QString batchCounterText(qsizetype batchNumber, qsizetype batchCount);
QString scopeToast(MatchScope scope);
// After saving the settings: the pair count when it changed, else the speaker switch.
QString settingsToast(bool pairCountChanged, int pairCount, bool showSpeaker);

// The attempt a finished round records; `round` in the drawn order, `missed` the pair ids that
// took part in a wrong attempt.
JsonBody attemptBody(qint64 wordbookId, MatchScope scope, const QList<MatchCard> &round,
                     const QSet<int> &missed, int misses, qint64 durationMs);

} // namespace wordmatch

// Runs a step once after a pause: a single-shot QTimer in the app, run by hand in tests.
class MatchScheduler
{
public:
    virtual ~MatchScheduler() = default;
    virtual void after(int ms, std::function<void()> step) = 0;
};

// The steps die with `context`.
class QtMatchScheduler : public MatchScheduler
{
public:
    explicit QtMatchScheduler(QObject *context) : m_context(context) {}
    void after(int ms, std::function<void()> step) override;

private:
    QObject *m_context;
};

// One matching game of a wordbook, without its widgets: the scope and settings, the round cut
// into batches, the two columns, the tap rules and their pauses, the clock, the toast and the
// attempt sent when a round is complete.
//
// Every pause carries the round's generation: a step of a round that a scope or settings change
// has replaced does nothing.
class MatchSession : public QObject
{
    Q_OBJECT
public:
    using MatchCard = wordmatch::MatchCard;
    using MatchScope = wordmatch::MatchScope;
    using Side = wordmatch::Side;
    enum class CardState { Plain, Selected, Matched, Wrong };

    struct Setup
    {
        qint64 wordbookId = 0;
        WordList words;
        std::optional<qint64> toStudy;
        // The wall clock for the due times, and a steady one in milliseconds for the play time.
        std::function<QDateTime()> now;
        std::function<qint64()> steadyMs;
        std::unique_ptr<MatchScheduler> scheduler;
        std::unique_ptr<AutoplayTimer> ticker;
        // Sends a finished round's attempt; the server's attempt call when not given.
        std::function<void(const JsonBody &)> report;
        QRandomGenerator *random = nullptr;
    };

    explicit MatchSession(Setup setup, QObject *parent = nullptr);
    ~MatchSession() override;

    MatchScope scope() const { return m_scope; }
    int pairCount() const { return m_pairCount; }
    bool showSpeaker() const { return m_showSpeaker; }
    const QList<QList<MatchCard>> &batches() const { return m_batches; }
    qsizetype batchIndex() const { return m_batchIndex; }
    const QList<MatchCard> &left() const { return m_left; }
    const QList<MatchCard> &right() const { return m_right; }
    int matchedCount() const { return m_matchedCount; }
    int misses() const { return m_misses; }
    bool isFinished() const { return m_finished; }
    bool isEmpty() const { return m_empty; }
    bool isLocked() const { return m_locked; }
    int totalPairs() const;
    double progress() const;
    qint64 elapsedMs() const { return m_elapsedMs; }
    QString elapsedText() const { return wordmatch::elapsedClockText(m_elapsedMs); }
    bool isClockRunning() const;
    std::optional<QString> toast() const { return m_toast; }
    quint64 generation() const { return m_generation; }
    CardState stateOf(const MatchCard &card) const;

    // A new round of the scope and pair count, drawn afresh.
    void startRound();
    void tap(const MatchCard &card);
    // Picking the scope shown does nothing.
    void changeScope(MatchScope scope);
    // Saved settings start a new round, also when nothing changed.
    void saveSettings(int pairCount, bool showSpeaker);
    void showToast(const QString &text);

Q_SIGNALS:
    // The columns were replaced or lost a pair: the board is laid out again.
    void boardChanged();
    // Card states, counters, the result or the toast changed.
    void changed();
    // The clock moved on.
    void ticked();

private:
    void buildRound();
    void layoutBatch();
    void startTimer();
    void stopTimer();
    void tick();
    void advanceBatch();
    void finishRightPause(quint64 generation, int pairId);
    void finishWrongPause(quint64 generation);
    void finishBatchPause(quint64 generation);
    void reportRound();

    Setup m_setup;
    QRandomGenerator &m_random;

    MatchScope m_scope = MatchScope::Review;
    int m_pairCount = wordmatch::defaultPairCount;
    bool m_showSpeaker = true;
    QList<QList<MatchCard>> m_batches;
    qsizetype m_batchIndex = 0;
    QList<MatchCard> m_left;
    QList<MatchCard> m_right;
    int m_matchedCount = 0;
    int m_misses = 0;
    bool m_finished = false;
    bool m_empty = false;
    int m_selectedId = -1;
    Side m_selectedSide = Side::None;
    QSet<int> m_matched;
    QSet<int> m_wrong;
    QSet<int> m_missed;
    bool m_locked = false;
    qint64 m_elapsedMs = 0;
    std::optional<qint64> m_startedAt;
    std::optional<QString> m_toast;
    quint64 m_toastGeneration = 0;
    quint64 m_generation = 0;
};
