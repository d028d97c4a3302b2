/*
 * Runs the matching game from the word list to the recorded attempt. scopePool filters the words,
 * buildRound draws cards from them and cuts them into batches, and layoutBatch deals one batch
 * into two columns. tap judges the second card of a pair and hands over to a timed step, which
 * unlocks the board; after a batch's last pair, advanceBatch brings the next batch or ends and
 * reports the round. The lock is held through the pause after each verdict, so one attempt is
 * settled before the next begins.
 */
#include "pages/vocabulary/wordbook_match_logic.h"

#include "base/errors.h"
#include "services/api_study.h"
#include "services/async.h"
#include "services/format.h"
#include "services/shuffle.h"

#include <QJsonArray>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>

using namespace wordmatch;

namespace wordmatch {

QString scopeLabel(MatchScope scope)
{
    switch (scope) {
    case MatchScope::Review:
        return QStringLiteral("今日复习单词");
    case MatchScope::Fresh:
        return QStringLiteral("今日新学单词");
    case MatchScope::Learned:
        return QStringLiteral("已学单词");
    }
    // Reached only by a value that is none of the enumerators.
    return {};
}

QString scopeName(MatchScope scope)
{
    switch (scope) {
    case MatchScope::Review:
        return QStringLiteral("review");
    case MatchScope::Fresh:
        return QStringLiteral("fresh");
    case MatchScope::Learned:
        return QStringLiteral("learned");
    }
    return {};
}

QString emptyLine(MatchScope scope)
{
    switch (scope) {
    case MatchScope::Review:
        return QStringLiteral("今天没有到期需要复习的单词，换成新学或已学试试。");
    case MatchScope::Fresh:
        return QStringLiteral("今日新词已经学完或配额用尽，换成已学单词试试。");
    case MatchScope::Learned:
        return QStringLiteral("这个单词本还没有学过的单词，先去学几个吧。");
    }
    return {};
}

namespace {

QJsonObject snapshotOf(const QJsonObject &word)
{
    return wordbook::parseSnapshot(word.value(QLatin1StringView("snapshot")));
}

} // namespace

bool isPlayable(const QJsonObject &word)
{
    return !wordbook::matchTerm(word).isEmpty() &&
           !wordbook::textOr(snapshotOf(word), QLatin1StringView("cn")).isEmpty();
}

WordList scopePool(const WordList &words, MatchScope scope, std::optional<qint64> toStudy,
                   const QDateTime &now)
{
    WordList pool;
    for (const WordRecord &word : words) {
        // Null records are dropped here, so code that works on the pool may dereference its
        // entries without a check.
        if (!word || !isPlayable(*word))
            continue;
        const bool fresh = wordbook::isNewWord(*word);
        switch (scope) {
        case MatchScope::Review:
            if (wordbook::isDueForReview(*word, now))
                pool << word;
            break;
        case MatchScope::Fresh:
            if (fresh)
                pool << word;
            break;
        case MatchScope::Learned:
            if (!fresh)
                pool << word;
            break;
        }
    }
    // The count is applied after filtering, so words that cannot be played do not use it up. The
    // clamp keeps first() in range: with 3 words in the pool, 5 gives 3 and -2 gives none.
    if (scope == MatchScope::Fresh && toStudy)
        pool = pool.first(std::clamp<qint64>(*toStudy, 0, pool.size()));
    return pool;
}

MatchCard cardOf(const QJsonObject &word, int pairId)
{
    const QJsonObject snapshot = snapshotOf(word);
    MatchCard card;
    card.pairId = pairId;
    card.key = wordbook::wordKey(word);
    card.term = wordbook::matchTerm(word);
    card.ipa = wordbook::textOr(snapshot, QLatin1StringView("ipa"));
    card.meaning = firstMeaningLine(wordbook::textOr(snapshot, QLatin1StringView("cn")));
    card.audioUrl = wordbook::textOr(snapshot, QLatin1StringView("audio_url"));
    return card;
}

QString firstMeaningLine(const QString &text)
{
    QString lines = text;
    // The first three replacements handle breaks spelled out with backslashes, the next two real
    // carriage returns. Afterwards a newline is the only break left to cut at.
    lines.replace(QStringLiteral("\\r\\n"), QStringLiteral("\n"));
    lines.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    lines.replace(QStringLiteral("\\r"), QStringLiteral("\n"));
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Trimming before the cut drops leading breaks, so a text that starts with one gives its first
    // line with content, not an empty line.
    lines = lines.trimmed();
    if (lines.isEmpty())
        return {};
    return lines.section(QLatin1Char('\n'), 0, 0).trimmed();
}

QString elapsedClockText(qint64 elapsedMs)
{
    return clockText(elapsedMs, ClockStyle{.padMinutes = true});
}

QString summaryText(int totalPairs, int misses)
{
    if (misses > 0)
        return QStringLiteral("完成 %1 组配对，错了 %2 次，再练一轮会更熟练。").arg(totalPairs).arg(misses);
    return QStringLiteral("全部 %1 组一次配对成功，太棒了！").arg(totalPairs);
}

QString nextBatchToast(qsizetype batchNumber, qsizetype batchCount)
{
    return QStringLiteral("很棒！继续第 %1 / %2 组").arg(batchNumber).arg(batchCount);
}

QString batchCounterText(qsizetype batchNumber, qsizetype batchCount)
{
    return QStringLiteral("第 %1 / %2 组").arg(batchNumber).arg(batchCount);
}

QString scopeToast(MatchScope scope)
{
    return QStringLiteral("已切换到「") + scopeLabel(scope) + QStringLiteral("」");
}

QString settingsToast(bool pairCountChanged, int pairCount, bool showSpeaker)
{
    if (pairCountChanged)
        return QStringLiteral("已切换为 %1 组配对").arg(pairCount);
    return showSpeaker ? QStringLiteral("已开启发音") : QStringLiteral("已关闭发音");
}

JsonBody attemptBody(qint64 wordbookId, MatchScope scope, const QList<MatchCard> &round,
                     const QSet<int> &missed, int misses, qint64 durationMs)
{
    QList<JsonBody> words;
    qint64 correct = 0;
    for (const MatchCard &card : round) {
        // A word is right only if it took part in no wrong attempt during the round, even though
        // it was matched in the end. One wrong attempt marks two words: 12 pairs with a single
        // miss report 10 correct and a miss count of 1.
        const bool right = !missed.contains(card.pairId);
        correct += right ? 1 : 0;
        words.append(JsonBody{{QStringLiteral("word"), card.key}, {QStringLiteral("correct"), right}});
    }
    const JsonBody detail{{QStringLiteral("scope"), scopeName(scope)},
                          {QStringLiteral("miss"), misses},
                          {QStringLiteral("words"), words}};
    return JsonBody{{QStringLiteral("wordbook_id"), wordbookId},
                    {QStringLiteral("mode"), QStringLiteral("match")},
                    {QStringLiteral("total_questions"), qint64(round.size())},
                    {QStringLiteral("correct_count"), correct},
                    {QStringLiteral("duration_ms"), durationMs},
                    {QStringLiteral("detail"), detail}};
}

} // namespace wordmatch

void QtMatchScheduler::after(int ms, std::function<void()> step)
{
    QTimer::singleShot(ms, m_context, std::move(step));
}

namespace {

// Takes the body by value, so it lives in the coroutine while the detached call runs, even after
// the session and its own copy are gone.
QCoro::Task<> sendAttempt(JsonBody attempt)
{
    try {
        co_await StudyApi::recordQuizAttempt(attempt);
    } catch (const AppError &) {
        // Practice only: the result layer shows whatever the server says.
    }
}

} // namespace

// The generator is read from m_setup because the parameter has already been moved from; this
// relies on m_setup being declared before m_random. A generator passed in is not owned and must
// outlive the session.
MatchSession::MatchSession(Setup setup, QObject *parent)
    : QObject(parent), m_setup(std::move(setup)), m_random(m_setup.random ? *m_setup.random : defaultRandom())
{
    if (!m_setup.now)
        m_setup.now = [] { return QDateTime::currentDateTime(); };
    // A steady clock keeps the play time right when the system time is changed during a round.
    if (!m_setup.steadyMs)
        m_setup.steadyMs = [] {
            using namespace std::chrono;
            return qint64(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
        };
    if (!m_setup.scheduler)
        m_setup.scheduler = std::make_unique<QtMatchScheduler>(this);
    if (!m_setup.ticker)
        m_setup.ticker = std::make_unique<QtAutoplayTimer>();
    if (!m_setup.report)
        m_setup.report = [](const JsonBody &body) { runDetached(sendAttempt(body), "match attempt"); };
    m_setup.ticker->onTick = [this] { tick(); };
    // Comes last because building a round already uses the ticker, the wall clock and the random
    // generator.
    buildRound();
}

MatchSession::~MatchSession()
{
    // The tick callback holds a bare pointer to this session, so ticking ends before the members
    // are destroyed.
    m_setup.ticker->stop();
}

int MatchSession::totalPairs() const
{
    int total = 0;
    for (const QList<MatchCard> &batch : m_batches)
        total += int(batch.size());
    return total;
}

double MatchSession::progress() const
{
    const int total = totalPairs();
    // An empty scope has no pairs; the check avoids dividing zero by zero.
    return total == 0 ? 0.0 : double(m_matchedCount) / double(total);
}

bool MatchSession::isClockRunning() const
{
    return m_setup.ticker->isActive();
}

MatchSession::CardState MatchSession::stateOf(const MatchCard &card) const
{
    if (m_matched.contains(card.pairId))
        return CardState::Matched;
    if (m_wrong.contains(card.pairId))
        return CardState::Wrong;
    // Both cards of a pair share the id, so the side is compared as well: with the English card of
    // pair 3 selected, the Chinese one stays plain.
    if (card.pairId == m_selectedId && card.side == m_selectedSide)
        return CardState::Selected;
    return CardState::Plain;
}

void MatchSession::buildRound()
{
    // Raised before anything else, so steps still waiting from the previous round find another
    // number and return.
    ++m_generation;
    // Has to come before the resets: stopping a running clock writes the old round's time into
    // m_elapsedMs, which is zeroed below.
    stopTimer();
    const WordList pool = scopePool(m_setup.words, m_scope, m_setup.toStudy, m_setup.now());
    m_batchIndex = 0;
    m_matchedCount = 0;
    m_misses = 0;
    m_elapsedMs = 0;
    m_startedAt.reset();
    m_matched.clear();
    m_wrong.clear();
    m_missed.clear();
    m_finished = false;
    if (pool.isEmpty()) {
        m_batches.clear();
        m_left.clear();
        m_right.clear();
        m_selectedId = -1;
        m_selectedSide = Side::None;
        m_locked = false;
        m_empty = true;
        return;
    }
    // Taking the front of a shuffled pool gives a random choice without repeating a record. The
    // minimum covers small pools: 12 pairs asked of 7 words gives 7.
    const WordList drawn = shuffled(pool, m_random).first(std::min<qsizetype>(m_pairCount, pool.size()));
    QList<MatchCard> cards;
    for (qsizetype i = 0; i < drawn.size(); ++i)
        cards << cardOf(*drawn.at(i), int(i));
    m_empty = false;
    // 16 cards become batches of 6, 5 and 5, and 7 become 4 and 3. Ids follow the drawn order and
    // stay unique across batches.
    m_batches = splitMatchBatches(cards);
    layoutBatch();
}

void MatchSession::layoutBatch()
{
    const QList<MatchCard> batch =
        m_batchIndex < m_batches.size() ? m_batches.at(m_batchIndex) : QList<MatchCard>{};
    m_left.clear();
    m_right.clear();
    // Each column gets a shuffle of its own, so a card's row does not tell where its partner is.
    for (const MatchCard &card : shuffled(batch, m_random))
        m_left << card.withSide(Side::English);
    for (const MatchCard &card : shuffled(batch, m_random))
        m_right << card.withSide(Side::Chinese);
    m_selectedId = -1;
    m_selectedSide = Side::None;
    m_locked = false;
}

void MatchSession::startRound()
{
    buildRound();
    // The new state is complete before the first signal, so handlers can read all of it. The clock
    // is announced too, since it went back to zero.
    Q_EMIT boardChanged();
    Q_EMIT changed();
    Q_EMIT ticked();
}

void MatchSession::tap(const MatchCard &card)
{
    if (m_locked || m_finished || m_matched.contains(card.pairId) || card.side == Side::None)
        return;
    // The first accepted tap of a round starts the clock; while it runs, this call does nothing.
    startTimer();
    if (m_selectedId < 0) {
        m_selectedId = card.pairId;
        m_selectedSide = card.side;
        Q_EMIT changed();
        return;
    }
    // Tapping the selected card again takes the selection back.
    if (card.pairId == m_selectedId && card.side == m_selectedSide) {
        m_selectedId = -1;
        m_selectedSide = Side::None;
        Q_EMIT changed();
        return;
    }
    // Another card in the same column moves the selection and does not count as a miss.
    if (card.side == m_selectedSide) {
        m_selectedId = card.pairId;
        Q_EMIT changed();
        return;
    }
    const int selected = m_selectedId;
    m_selectedId = -1;
    m_selectedSide = Side::None;
    // Stays set until the pause's step clears it or a new round is laid out, so taps during the
    // pause are ignored.
    m_locked = true;
    // Read before the signals below: if a handler of changed() starts a new round, the step
    // scheduled here still carries the old number and does nothing.
    const quint64 generation = m_generation;
    if (selected == card.pairId) {
        m_matched.insert(selected);
        ++m_matchedCount;
        Q_EMIT changed();
        QPointer self(this);
        m_setup.scheduler->after(wordmatch::rightPauseMs, [self, generation, selected] {
            if (self)
                self->finishRightPause(generation, selected);
        });
        return;
    }
    // With pair 2 selected and a card of pair 5 tapped, both ids are marked. m_wrong lasts only
    // for the pause, while m_missed is kept for the round's report. The miss counter rises by one,
    // not two.
    m_wrong = {selected, card.pairId};
    m_missed.insert(selected);
    m_missed.insert(card.pairId);
    ++m_misses;
    Q_EMIT changed();
    QPointer self(this);
    m_setup.scheduler->after(wordmatch::wrongPauseMs, [self, generation] {
        if (self)
            self->finishWrongPause(generation);
    });
}

void MatchSession::finishRightPause(quint64 generation, int pairId)
{
    if (generation != m_generation)
        return;
    const auto isPair = [pairId](const MatchCard &card) { return card.pairId == pairId; };
    // Both cards leave the board together, so the columns stay equally long. m_matchedCount is
    // left alone, so progress does not fall when the pair disappears.
    m_left.removeIf(isPair);
    m_right.removeIf(isPair);
    m_matched.remove(pairId);
    m_locked = false;
    Q_EMIT boardChanged();
    Q_EMIT changed();
    // Checked again because a handler of the two signals may have started another round, which
    // must not be advanced from here. The left column alone shows whether the batch is done.
    if (generation == m_generation && m_left.isEmpty())
        advanceBatch();
}

void MatchSession::finishWrongPause(quint64 generation)
{
    if (generation != m_generation)
        return;
    m_wrong.clear();
    m_locked = false;
    Q_EMIT changed();
}

void MatchSession::advanceBatch()
{
    const quint64 generation = m_generation;
    if (m_batchIndex < m_batches.size() - 1) {
        // The index moves before the pause, so the batch counter is already ahead while the
        // columns are still empty. In a round of three batches, the first step goes from 0 to 1
        // and the toast names group 2 of 3.
        ++m_batchIndex;
        showToast(wordmatch::nextBatchToast(m_batchIndex + 1, m_batches.size()));
        // showToast emits changed(), and a handler may have replaced the round.
        if (generation != m_generation)
            return;
        QPointer self(this);
        m_setup.scheduler->after(wordmatch::nextBatchMs, [self, generation] {
            if (self)
                self->finishBatchPause(generation);
        });
        return;
    }
    // Stopping first fixes the final time that reportRound sends.
    stopTimer();
    m_finished = true;
    reportRound();
    Q_EMIT changed();
}

void MatchSession::finishBatchPause(quint64 generation)
{
    if (generation != m_generation)
        return;
    layoutBatch();
    Q_EMIT boardChanged();
    Q_EMIT changed();
}

void MatchSession::startTimer()
{
    if (m_setup.ticker->isActive())
        return;
    // The start is set back by the time already counted: at 10000 ms with 3000 counted it is 7000,
    // so a tick at 10250 reads 3250.
    m_startedAt = m_setup.steadyMs() - m_elapsedMs;
    m_setup.ticker->start(std::chrono::milliseconds(wordmatch::clockTickMs));
}

void MatchSession::stopTimer()
{
    if (!m_setup.ticker->isActive())
        return;
    m_setup.ticker->stop();
    // Taken now, so the reported time is not up to a tick behind, and shown: the clock on the
    // toolbar stops at the time the result gives.
    if (m_startedAt) {
        m_elapsedMs = m_setup.steadyMs() - *m_startedAt;
        Q_EMIT ticked();
    }
}

void MatchSession::tick()
{
    if (!m_startedAt)
        return;
    // Computed from the start instead of adding up ticks, so late or skipped ticks cause no drift.
    m_elapsedMs = m_setup.steadyMs() - *m_startedAt;
    Q_EMIT ticked();
}

void MatchSession::reportRound()
{
    QList<MatchCard> round;
    // Read from the batches, since the columns are empty by now. Joining them gives back the drawn
    // order, because each batch is a consecutive slice of it.
    for (const QList<MatchCard> &batch : std::as_const(m_batches))
        round << batch;
    if (round.isEmpty())
        return;
    m_setup.report(
        wordmatch::attemptBody(m_setup.wordbookId, m_scope, round, m_missed, m_misses, m_elapsedMs));
}

void MatchSession::changeScope(MatchScope scope)
{
    if (scope == m_scope)
        return;
    // Set before the round starts, because buildRound picks its pool by m_scope.
    m_scope = scope;
    startRound();
    showToast(wordmatch::scopeToast(scope));
}

void MatchSession::saveSettings(int pairCount, bool showSpeaker)
{
    // At least one pair, so that only an empty pool can lead to an empty round. The comparison
    // below uses the raised value and must come before the old count is overwritten.
    pairCount = std::max(1, pairCount);
    const bool countChanged = pairCount != m_pairCount;
    m_pairCount = pairCount;
    m_showSpeaker = showSpeaker;
    startRound();
    showToast(wordmatch::settingsToast(countChanged, m_pairCount, m_showSpeaker));
}

void MatchSession::showToast(const QString &text)
{
    // Toasts have a counter of their own, so a new round does not cut one short. If a second toast
    // comes 1000 ms after the first, the first one's step at 1600 ms finds a newer number and
    // leaves the text, which goes at 2600 ms.
    const quint64 generation = ++m_toastGeneration;
    m_toast = text;
    Q_EMIT changed();
    QPointer self(this);
    m_setup.scheduler->after(wordmatch::toastMs, [self, generation] {
        if (!self || generation != self->m_toastGeneration)
            return;
        self->m_toast.reset();
        Q_EMIT self->changed();
    });
}
