#pragma once

#include "pages/vocabulary/wordbook_model.h"
#include "services/shuffle.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class AppError;

// The texts and small rules of a wordbook's own page.
namespace wordbookdetail {

// Words shown at first, and added each time the list is scrolled near its end.
inline constexpr int pageSize = 20;
// How close to the end of the page the scroll position must come to show more words.
inline constexpr int nearEndDistance = 120;
// The word list takes two columns when it has more than this width.
inline constexpr int twoColumnWidth = 600;

enum class Segment { Study, Review, All };
enum class Order { Original, Alpha };

// The segment switch's button.
QString segmentLabel(Segment segment);
// The segment in the summary line under "词语".
QString segmentSummaryLabel(Segment segment);
QString orderLabel(Order order);
// The order chip: the label, an ideographic space and ☷.
QString orderChipText(Order order);
// "今日学习 · 原有顺序 · 已显示 20/45".
QString summaryLine(Segment segment, Order order, qsizetype visible, qsizetype total);
// Under the rows: "上拉加载更多 · 已显示 20/45" while more remain, else "已显示全部 45 个词语".
QString footerText(qsizetype visible, qsizetype total);

// The small label at the top of the page's drawn cover, from the wordbook's name.
QString coverKindLabel(const QString &name);
// A row's meaning: the snapshot's `cn`, else its `translation_zh`, with every line break (also
// a written "\n") turned into "；".
QString meaningText(const QJsonObject &word);
// By `normalized_word`, code unit by code unit, case-sensitive; equal keys keep list order.
WordList alphabetical(WordList words);
// Words the matching game can use: a term and a Chinese meaning.
qsizetype matchableCount(const WordList &words);

inline const QString quizTooFewText = QStringLiteral("至少需要 2 个单词才能测试");
inline const QString matchTooFewText = QStringLiteral("至少需要 2 个带释义的单词才能配对");
QString limitSavedText(int limit);
QString limitFailedText(const AppError &error);

// A flashcard round: the review words first, then today's new words, each part shuffled.
struct FlashcardRound
{
    WordList queue;
    qsizetype reviewCount = 0;
};

} // namespace wordbookdetail

// One wordbook as its page shows it: the detail record of the latest load, its words (shared
// with the study modes), the chosen segment and order and how many words are shown.
//
// Loads are numbered: an answer to a load asked for before the one on screen, or before a
// limit was saved, is dropped, so an older answer never paints over a newer one.
class WordbookDetail : public QObject
{
    Q_OBJECT
public:
    using Segment = wordbookdetail::Segment;
    using Order = wordbookdetail::Order;

    explicit WordbookDetail(qint64 wordbookId, QObject *parent = nullptr);

    qint64 wordbookId() const { return m_wordbookId; }
    const std::optional<QJsonObject> &book() const { return m_book; }
    const WordList &words() const { return m_words; }
    // Until the first load has ended, well or not.
    bool isLoading() const { return m_loading; }
    // Today's plan over the records as they are now.
    wordbook::StudyPlan plan() const { return {m_book, m_words}; }

    // The name as the page shows it ("" without one) and as the study modes get it.
    QString name() const;
    QString displayName() const;
    QString description() const;
    // The server's `to_study`, when it sent one.
    std::optional<qint64> toStudy() const;

    Segment segment() const { return m_segment; }
    Order order() const { return m_order; }
    int visibleCount() const { return m_visibleCount; }
    // Choosing a segment, also the one shown, starts again at 20 words.
    void setSegment(Segment segment);
    // Keeps the number of words shown.
    void toggleOrder();
    // 20 more words when the segment has more; false when it had none.
    bool showMore(const QDateTime &now);

    // The segment's words in the chosen order, and the first visibleCount() of them. The list is
    // made once per change of the words, the segment or the order (at the time `now` of the first
    // call after it), not at each step of the paging.
    WordList filteredWords(const QDateTime &now) const;
    // How many times the segment's list was made since this object was built.
    int filterRuns() const { return m_filterRuns; }
    // The records were patched in place (a study mode changed their mastery): the segment's list
    // is made again.
    void recordsPatched();
    WordList visibleWords(const QDateTime &now) const;
    bool hasMore(const QDateTime &now) const;

    // Loads the wordbook; a failure keeps what is shown and says nothing. Never throws.
    QCoro::Task<> load();
    void reload();
    // Flips the word's star through the server; the answer sets it. A failure changes nothing.
    QCoro::Task<> toggleStar(WordRecord word);
    // Saves the daily new-word limit; on success the list shows 20 words again and the
    // wordbook reloads. Returns the snack bar text and whether it was saved.
    struct SaveResult
    {
        bool saved = false;
        QString text;
    };
    QCoro::Task<SaveResult> saveDailyLimit(int limit);

    // Why a study mode cannot start, or nothing when it can.
    std::optional<QString> quizRefusal() const;
    std::optional<QString> matchRefusal() const;
    // Today's flashcard round; nothing when there is nothing to study.
    std::optional<wordbookdetail::FlashcardRound>
    flashcardRound(const QDateTime &now, QRandomGenerator &random = defaultRandom()) const;
    // Why today's round is empty.
    QString noFlashcardsText() const;
    // A mode reports the server's answer to a mastery change; true when a record changed.
    bool applyMasteryReply(const QString &word, const QJsonObject &reply);

Q_SIGNALS:
    // The record and the words were replaced, or the first load ended.
    void loaded();
    // The segment, the order or the number of words shown changed.
    void listChanged();
    // One word's star changed.
    void wordChanged(const QString &key);

private:
    void applyStarFixes(quint64 ticket);
    void setStar(const WordRecord &word, const QString &key, bool starred);

    // A star answer that a load asked for earlier may not know yet.
    struct StarFix
    {
        QString key;
        bool starred;
        quint64 lastLoadBefore;
    };

    qint64 m_wordbookId;
    std::optional<QJsonObject> m_book;
    WordList m_words;
    bool m_loading = true;
    Segment m_segment = Segment::Study;
    Order m_order = Order::Original;
    int m_visibleCount = wordbookdetail::pageSize;
    quint64 m_requested = 0;
    quint64 m_shown = 0;
    QList<StarFix> m_starFixes;
    mutable std::optional<WordList> m_filtered;
    mutable int m_filterRuns = 0;
};
