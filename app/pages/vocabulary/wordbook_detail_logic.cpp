/*
 * Turns a wordbook's server record into the texts, word lists and study rounds its page shows.
 * load() fetches the record, replaces the words, lays pending star answers over them and emits
 * loaded(); setters change segment, order or count and emit listChanged(). The segment's list is
 * built on demand and cached in m_filtered, so code that changes the words, segment or order must
 * reset it. Two counters order the loads: m_requested numbers each one asked for, and m_shown is
 * the lowest bar an answer has to exceed. Coroutines check a QPointer after waiting, because the
 * object may be gone by then.
 */
#include "pages/vocabulary/wordbook_detail_logic.h"

#include "services/api.h"
#include "services/api_wordbooks.h"
#include "services/async.h"
#include "services/json.h"
#include "services/study_queue.h"

#include <QPointer>

#include <algorithm>

namespace wordbookdetail {

QString segmentLabel(Segment segment)
{
    switch (segment) {
    case Segment::Study:
        return QStringLiteral("今日学习");
    case Segment::Review:
        return QStringLiteral("今日复习");
    case Segment::All:
        break;
    }
    return QStringLiteral("全部");
}

QString segmentSummaryLabel(Segment segment)
{
    return segment == Segment::All ? QStringLiteral("全部词语") : segmentLabel(segment);
}

QString orderLabel(Order order)
{
    return order == Order::Alpha ? QStringLiteral("字母顺序") : QStringLiteral("原有顺序");
}

QString orderChipText(Order order)
{
    return orderLabel(order) + QStringLiteral("\u3000☷");
}

QString summaryLine(Segment segment, Order order, qsizetype visible, qsizetype total)
{
    // The four texts go into one arg() call, which fills the markers in a single pass, so a
    // percent sign inside a label could not be taken for a later marker.
    return QStringLiteral("%1 · %2 · 已显示 %3/%4")
        .arg(segmentSummaryLabel(segment), orderLabel(order), QString::number(visible),
             QString::number(total));
}

QString footerText(qsizetype visible, qsizetype total)
{
    if (visible < total)
        return QStringLiteral("上拉加载更多 · 已显示 %1/%2").arg(visible).arg(total);
    return QStringLiteral("已显示全部 %1 个词语").arg(total);
}

QString coverKindLabel(const QString &name)
{
    const auto has = [&name](const char *needle) {
        return name.contains(QString::fromUtf8(needle), Qt::CaseInsensitive);
    };
    // The tests run in order and the first match wins: a name holding both "phonics" and
    // "textbook" is labelled PHONICS.
    if (has("拼读") || has("phonics"))
        return QStringLiteral("PHONICS");
    if (has("教材") || has("年级") || has("textbook"))
        return QStringLiteral("TEXTBOOK");
    return QStringLiteral("WORDBOOK");
}

QString meaningText(const QJsonObject &word)
{
    const QJsonObject snapshot = wordbook::parseSnapshot(word.value(QLatin1StringView("snapshot")));
    QString meaning = wordbook::textOr(snapshot, QLatin1StringView("cn"),
                                       wordbook::textOr(snapshot, QLatin1StringView("translation_zh")));
    const QString joiner = QStringLiteral("；");
    // The pair goes first: replacing the lone characters before it would turn one "\r\n" into two
    // joiners.
    meaning.replace(QLatin1String("\r\n"), joiner);
    meaning.replace(QLatin1Char('\r'), joiner);
    meaning.replace(QLatin1Char('\n'), joiner);
    meaning.replace(QLatin1String("\\n"), joiner);
    return meaning;
}

WordList alphabetical(WordList words)
{
    // The list is taken by value, so sorting reorders this copy and leaves the order of m_words
    // alone for the way back to Order::Original.
    std::stable_sort(words.begin(), words.end(), [](const WordRecord &a, const WordRecord &b) {
        return wordbook::wordKey(*a) < wordbook::wordKey(*b);
    });
    return words;
}

qsizetype matchableCount(const WordList &words)
{
    return std::count_if(words.cbegin(), words.cend(), [](const WordRecord &word) {
        const QJsonObject snapshot = wordbook::parseSnapshot(word->value(QLatin1StringView("snapshot")));
        // Stricter than meaningText(): a word with just `translation_zh` shows a meaning in its
        // row but is not counted here.
        return !wordbook::matchTerm(*word).isEmpty() &&
               !wordbook::textOr(snapshot, QLatin1StringView("cn")).isEmpty();
    });
}

QString limitSavedText(int limit)
{
    return QStringLiteral("每天新学已设为 %1 个").arg(limit);
}

QString limitFailedText(const AppError &error)
{
    return QStringLiteral("设置失败: ") + error.text();
}

} // namespace wordbookdetail

using namespace wordbookdetail;

WordbookDetail::WordbookDetail(qint64 wordbookId, QObject *parent) : QObject(parent), m_wordbookId(wordbookId)
{}

QString WordbookDetail::name() const
{
    return m_book ? wordbook::textOr(*m_book, QLatin1StringView("name")) : QString();
}

QString WordbookDetail::displayName() const
{
    return m_book ? wordbook::textOr(*m_book, QLatin1StringView("name"), QStringLiteral("单词本"))
                  : QStringLiteral("单词本");
}

QString WordbookDetail::description() const
{
    return m_book ? wordbook::textOr(*m_book, QLatin1StringView("description")) : QString();
}

std::optional<qint64> WordbookDetail::toStudy() const
{
    return m_book ? json::optInteger(*m_book, QLatin1StringView("to_study")) : std::nullopt;
}

void WordbookDetail::setSegment(Segment segment)
{
    m_segment = segment;
    m_visibleCount = pageSize;
    m_filtered.reset();
    Q_EMIT listChanged();
}

void WordbookDetail::toggleOrder()
{
    m_order = m_order == Order::Original ? Order::Alpha : Order::Original;
    m_filtered.reset();
    Q_EMIT listChanged();
}

bool WordbookDetail::showMore(const QDateTime &now)
{
    if (!hasMore(now))
        return false;
    // The count may pass the end: with 45 words it goes 20, 40, 60, and then hasMore() is false.
    // visibleWords() cuts it back to 45.
    m_visibleCount += pageSize;
    Q_EMIT listChanged();
    return true;
}

void WordbookDetail::recordsPatched()
{
    m_filtered.reset();
}

WordList WordbookDetail::filteredWords(const QDateTime &now) const
{
    // An empty list is cached too, since the optional is set. While the cache stands, `now` is
    // ignored.
    if (m_filtered)
        return *m_filtered;
    ++m_filterRuns;
    const wordbook::StudyPlan today = plan();
    WordList words;
    switch (m_segment) {
    case Segment::Study:
        words = today.todayNewWords();
        break;
    case Segment::Review:
        words = today.todayReviewWords(now);
        break;
    case Segment::All:
        words = m_words;
        break;
    }
    m_filtered = m_order == Order::Alpha ? alphabetical(std::move(words)) : std::move(words);
    return *m_filtered;
}

WordList WordbookDetail::visibleWords(const QDateTime &now) const
{
    const WordList words = filteredWords(now);
    // first() must not be asked for more than the list holds, hence the smaller of the two.
    return words.first(std::min<qsizetype>(m_visibleCount, words.size()));
}

bool WordbookDetail::hasMore(const QDateTime &now) const
{
    return m_visibleCount < filteredWords(now).size();
}

QCoro::Task<> WordbookDetail::load()
{
    QPointer self(this);
    // With loads 1 and 2 under way and 2 answering first, m_shown becomes 2, and answer 1 then
    // fails the test 1 > 2 and is dropped.
    const quint64 ticket = ++m_requested;
    bool applied = false;
    try {
        const QJsonObject answer = co_await WordbookApi::getWordbook(m_wordbookId);
        if (!self)
            co_return;
        if (ticket > m_shown) {
            m_shown = ticket;
            m_book = answer;
            m_words = wordbook::wordsOf(answer);
            m_filtered.reset();
            // Runs on the new words before loaded() is emitted, so the page does not paint a star
            // older than the last toggle's answer.
            applyStarFixes(ticket);
            applied = true;
        }
    } catch (const AppError &) {
        if (!self)
            co_return;
    }
    // While m_loading is still true even a failed load goes on to emit loaded(), which is what
    // takes the page off its spinner.
    if (!applied && !m_loading)
        co_return; // failed or overtaken: the page keeps what it shows
    m_loading = false;
    Q_EMIT loaded();
}

void WordbookDetail::reload()
{
    runDetached(load(), "wordbook load");
}

// A fix noted with lastLoadBefore 3 is laid over answers 1 to 3 and dropped once answer 4 is
// applied. Must run after m_words is replaced.
void WordbookDetail::applyStarFixes(quint64 ticket)
{
    for (const StarFix &fix : std::as_const(m_starFixes)) {
        if (ticket > fix.lastLoadBefore)
            continue;
        for (const WordRecord &word : std::as_const(m_words))
            if (wordbook::wordKey(*word) == fix.key)
                word->insert(QStringLiteral("is_starred"), fix.starred);
    }
    // A load asked for after the answer knows it already.
    m_starFixes.removeIf([ticket](const StarFix &fix) { return fix.lastLoadBefore < ticket; });
}

void WordbookDetail::setStar(const WordRecord &word, const QString &key, bool starred)
{
    // Changes the record in place, so everyone holding the same record sees the new star.
    word->insert(QStringLiteral("is_starred"), starred);
    // The list may have been loaded anew while the toggle was under way.
    for (const WordRecord &current : std::as_const(m_words))
        if (current != word && wordbook::wordKey(*current) == key)
            current->insert(QStringLiteral("is_starred"), starred);
    m_starFixes.removeIf([&key](const StarFix &fix) { return fix.key == key; });
    // A load numbered above m_shown may still answer with the old star, so the fix is kept for it.
    // The entry for the same key was removed first, leaving one fix per key.
    if (m_requested > m_shown)
        m_starFixes.append({key, starred, m_requested});
    Q_EMIT wordChanged(key);
}

QCoro::Task<> WordbookDetail::toggleStar(WordRecord word)
{
    if (!word)
        co_return;
    const QString key = wordbook::wordKey(*word);
    if (!wordbook::isAddressableWord(key))
        co_return;
    QPointer self(this);
    try {
        const QJsonObject answer = co_await WordbookApi::toggleWordStar(m_wordbookId, key);
        // The star is set from the answer rather than flipped here, so it ends up as the server
        // has it.
        if (self)
            setStar(word, key, json::flag(answer, QLatin1StringView("is_starred")));
    } catch (const AppError &) {
        // The star stays as it was.
    }
}

QCoro::Task<WordbookDetail::SaveResult> WordbookDetail::saveDailyLimit(int limit)
{
    QPointer self(this);
    try {
        const JsonBody body{{QStringLiteral("daily_new_limit"), limit}};
        co_await WordbookApi::updateWordbook(m_wordbookId, body);
    } catch (const AppError &error) {
        co_return SaveResult{false, limitFailedText(error)};
    }
    if (self) {
        // Answers to loads asked for before the save would show the old limit again.
        m_shown = m_requested;
        m_visibleCount = pageSize;
        Q_EMIT listChanged();
        // Takes the ticket m_requested + 1, above the m_shown just raised, so this answer passes
        // the test in load().
        reload();
    }
    co_return SaveResult{true, limitSavedText(limit)};
}

std::optional<QString> WordbookDetail::quizRefusal() const
{
    if (m_words.size() < 2)
        return quizTooFewText;
    return std::nullopt;
}

std::optional<QString> WordbookDetail::matchRefusal() const
{
    if (matchableCount(m_words) < 2)
        return matchTooFewText;
    return std::nullopt;
}

std::optional<FlashcardRound> WordbookDetail::flashcardRound(const QDateTime &now,
                                                             QRandomGenerator &random) const
{
    // Built from the plan over all the words, whatever segment the list shows. The size of
    // `reviews` marks where the new words begin in the queue.
    const wordbook::StudyPlan today = plan();
    const WordList reviews = today.todayReviewWords(now);
    const WordList fresh = today.todayNewWords();
    if (reviews.isEmpty() && fresh.isEmpty())
        return std::nullopt;
    return FlashcardRound{buildStudyQueue(reviews, fresh, random), reviews.size()};
}

QString WordbookDetail::noFlashcardsText() const
{
    return plan().newWords().isEmpty() ? QStringLiteral("没有可学习的单词了")
                                       : QStringLiteral("今日任务已完成，明天继续");
}

bool WordbookDetail::applyMasteryReply(const QString &word, const QJsonObject &reply)
{
    // Patches the records in m_words in place. Dropping the cached list matters because the patch
    // may move a word out of its segment; no signal is emitted, so the caller has to render.
    const bool changed = wordbook::applyMasteryReply(m_words, word, reply);
    if (changed)
        m_filtered.reset();
    return changed;
}
