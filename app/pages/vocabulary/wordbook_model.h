#pragma once

#include <QColor>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// A wordbook's word record, held once: the word list, the flashcard queue, the quiz and the
// matching game hold the same pointer, so a mastery or star change made through one of them is
// seen by all.
using WordRecord = std::shared_ptr<QJsonObject>;
using WordList = QList<WordRecord>;

// The records of the user's wordbooks and the study rules every vocabulary page shares. The
// schedule itself is the server's; these rules only read it.
namespace wordbook {

inline const QString masteryNew = QStringLiteral("new");
inline const QString masteryLearning = QStringLiteral("learning");
inline const QString masteryMastered = QStringLiteral("mastered");

// A member in its text form (numbers as written), or `fallback` when it is absent or null.
// An empty text is a value: the fallback is not taken for it.
QString textOr(const QJsonObject &record, QLatin1StringView key, const QString &fallback = {});
// True when the member is absent or null.
bool isMissing(const QJsonObject &record, QLatin1StringView key);

// The `words` of a wordbook detail record as shared records, in the server's order. Members that
// are not objects are skipped.
WordList wordsOf(const QJsonObject &book);

// A word record's `snapshot`: an object as it is, or the object a non-empty text holds.
// Anything else (missing, empty, not JSON, JSON that is no object) reads as an empty object.
QJsonObject parseSnapshot(const QJsonValue &snapshot);

// The word's key within its wordbook (`normalized_word`); empty when it has none.
QString wordKey(const QJsonObject &word);
// A key that can address the word in a star or mastery call: not empty, and not "." or ".."
// (those would name another path).
bool isAddressableWord(const QString &key);

// The term the word list, the flashcards and the quiz show: the snapshot's `term`, else its
// `word`, else `normalized_word`.
QString displayTerm(const QJsonObject &word);
// The shorter chain of the matching game: the snapshot's `term`, else `normalized_word`.
QString matchTerm(const QJsonObject &word);

// A word is new while its mastery is "new" (a missing mastery counts as "new").
bool isNewWord(const QJsonObject &word);
// A word that is not new is due when it has no due time, an unreadable one, or one not after
// `now`.
bool isDueForReview(const QJsonObject &word, const QDateTime &now);

// round(part / whole × 100), halves away from zero, in whole numbers (floating point gets
// 23/40 and 57/200 wrong). 0 when `whole` is 0.
qint64 roundedPercent(qint64 part, qint64 whole);

// The number of words whose mastery is exactly "mastered".
qint64 masteredCount(const WordList &words);
// The learning progress of a wordbook's head card: mastered words as a rounded percent.
qint64 progressPercent(const WordList &words);

// Copies a mastery reply's schedule (`mastery`, `review_due_at`, `interval_days`; a missing
// value becomes null) into the first record of `words` whose key is `word`. A reply without a
// mastery, or a word that is not there, changes nothing. True when a record changed.
bool applyMasteryReply(const WordList &words, const QString &word, const QJsonObject &reply);

// The daily new-word limit as shown: the number, or "不限" below 1.
QString dailyLimitText(qint64 limit);

// The gradient of a drawn wordbook cover: six pairs, picked by `n` modulo 6 (never negative).
struct CoverGradient
{
    QColor start;
    QColor end;
};
CoverGradient coverGradient(qint64 n);

// Today's plan of one wordbook: its detail record (none before the first successful load) and
// its words. Nothing is cached: every call reads the records as they are now.
struct StudyPlan
{
    std::optional<QJsonObject> book;
    WordList words;

    // Every new word, in list order.
    WordList newWords() const;
    // `daily_new_limit`; 20 without a record or a value.
    qint64 dailyNewLimit() const;
    // Today's number of new words: the server's `to_study` when sent (never below 0), else the
    // daily limit when it is positive and smaller than the number of new words, else all of them.
    qint64 toStudyCount() const;
    // The first toStudyCount() new words.
    WordList todayNewWords() const;
    // Every due word, in list order.
    WordList todayReviewWords(const QDateTime &now) const;
    // This wordbook's reviews today: the server's `to_review` when sent, else the due words.
    qint64 toReviewCount(const QDateTime &now) const;
    // The server paused new words because reviews piled up.
    bool backlogPaused(const QDateTime &now) const;

private:
    qint64 toStudyCountOf(qint64 newWordCount) const;
};

} // namespace wordbook
