/*
 * Derives display texts, counts and a plan for the day from JSON records and stores none of the
 * results. Members are mostly read through isMissing and textOr, which treat absent and null
 * alike, and a snapshot is parsed anew for each term asked for. StudyPlan prefers the numbers sent
 * in the book record and otherwise counts the words with isNewWord and isDueAt. applyMasteryReply
 * is the one function that changes an existing record; it writes through the shared pointer, so
 * the next count over a list holding that record sees the change.
 */
#include "pages/vocabulary/wordbook_model.h"

#include "services/format.h"
#include "services/json.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace wordbook {

namespace {

constexpr qint64 defaultDailyNewLimit = 20;
// JSON numbers are exact up to 2^53; beyond that 200 × n would overflow.
constexpr qint64 largestCount = qint64(1) << 53;

} // namespace

bool isMissing(const QJsonObject &record, QLatin1StringView key)
{
    const QJsonValue value = record.value(key);
    return value.isUndefined() || value.isNull();
}

QString textOr(const QJsonObject &record, QLatin1StringView key, const QString &fallback)
{
    return isMissing(record, key) ? fallback : jsonText(record.value(key));
}

// Each call makes fresh records, so two calls on one book give lists that do not see each other's
// changes. Sharing comes from copying the returned list, which copies pointers. A book without a
// `words` array gives an empty list.
WordList wordsOf(const QJsonObject &book)
{
    WordList words;
    const QJsonArray list = book.value(QLatin1StringView("words")).toArray();
    words.reserve(list.size());
    for (const QJsonValue &value : list)
        if (value.isObject())
            words.append(std::make_shared<QJsonObject>(value.toObject()));
    return words;
}

QJsonObject parseSnapshot(const QJsonValue &snapshot)
{
    if (snapshot.isObject())
        return snapshot.toObject();
    if (!snapshot.isString() || snapshot.toString().isEmpty())
        return {};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(snapshot.toString().toUtf8(), &error);
    // Both tests are needed: the text "[1]" parses without an error but holds an array.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    return document.object();
}

QString wordKey(const QJsonObject &word)
{
    return textOr(word, QLatin1StringView("normalized_word"));
}

bool isAddressableWord(const QString &key)
{
    return !key.isEmpty() && key != QLatin1String(".") && key != QLatin1String("..");
}

QString displayTerm(const QJsonObject &word)
{
    const QJsonObject snapshot = parseSnapshot(word.value(QLatin1StringView("snapshot")));
    // A `term` that is present but empty ends the chain here and is returned as an empty text.
    if (!isMissing(snapshot, QLatin1StringView("term")))
        return textOr(snapshot, QLatin1StringView("term"));
    if (!isMissing(snapshot, QLatin1StringView("word")))
        return textOr(snapshot, QLatin1StringView("word"));
    return wordKey(word);
}

QString matchTerm(const QJsonObject &word)
{
    const QJsonObject snapshot = parseSnapshot(word.value(QLatin1StringView("snapshot")));
    // With a snapshot of {"word": "ran"} and a normalized_word of "run", displayTerm gives "ran"
    // and this gives "run".
    return textOr(snapshot, QLatin1StringView("term"), wordKey(word));
}

bool isNewWord(const QJsonObject &word)
{
    // Read on every redraw for every word: compared without making texts.
    static const QJsonValue fresh(masteryNew);
    const QJsonValue mastery = word.value(QLatin1StringView("mastery"));
    if (mastery.isUndefined() || mastery.isNull() || mastery == fresh)
        return true;
    // A string that gets this far already differs from "new", so just the other JSON types are
    // turned into text.
    return !mastery.isString() && jsonText(mastery) == masteryNew;
}

namespace {

// Takes milliseconds so that todayReviewWords converts `now` once for the whole list. New words
// are ruled out first, even with a due time in the past, so no word is both new and due.
bool isDueAt(const QJsonObject &word, qint64 nowMs)
{
    if (isNewWord(word))
        return false;
    const QJsonValue dueAt = word.value(QLatin1StringView("review_due_at"));
    if (dueAt.isUndefined() || dueAt.isNull())
        return true;
    const std::optional<QDateTime> due = parseIsoDateTime(jsonText(dueAt));
    return !due || due->toMSecsSinceEpoch() <= nowMs;
}

} // namespace

bool isDueForReview(const QJsonObject &word, const QDateTime &now)
{
    return isDueAt(word, now.toMSecsSinceEpoch());
}

qint64 roundedPercent(qint64 part, qint64 whole)
{
    if (whole == 0)
        return 0;
    // The sign is set aside because integer division cuts toward zero: -1 of 8 would give (-200 +
    // 8) / 16 = -12, while the positive form gives 208 / 16 = 13 and then -13. For 23 of 40 the
    // sum is (4600 + 40) / 80 = 58.
    const bool negative = (part < 0) != (whole < 0) && part != 0;
    // Clamping comes before abs, since the absolute value of the smallest qint64 does not fit in a
    // qint64.
    const qint64 a = std::abs(std::clamp(part, -largestCount, largestCount));
    const qint64 b = std::abs(std::clamp(whole, -largestCount, largestCount));
    // Both below 2^53, so 200 × a + b stays within 64 bits.
    const qint64 rounded = (200 * a + b) / (2 * b);
    return negative ? -rounded : rounded;
}

qint64 masteredCount(const WordList &words)
{
    return std::count_if(words.cbegin(), words.cend(), [](const WordRecord &word) {
        return word->value(QLatin1StringView("mastery")) == QJsonValue(masteryMastered);
    });
}

qint64 progressPercent(const WordList &words)
{
    return roundedPercent(masteredCount(words), words.size());
}

bool applyMasteryReply(const WordList &words, const QString &word, const QJsonObject &reply)
{
    if (isMissing(reply, QLatin1StringView("mastery")) || word.isEmpty())
        return false;
    for (const WordRecord &record : words) {
        if (isMissing(*record, QLatin1StringView("normalized_word")) || wordKey(*record) != word)
            continue;
        for (const char *key : {"mastery", "review_due_at", "interval_days"}) {
            // Inserting an undefined value would remove the key from a QJsonObject, hence the null
            // below. A null review_due_at makes a word that is not new due at once.
            const QJsonValue value = reply.value(QLatin1StringView(key));
            record->insert(QLatin1StringView(key),
                           value.isUndefined() ? QJsonValue(QJsonValue::Null) : value);
        }
        return true;
    }
    return false;
}

QString dailyLimitText(qint64 limit)
{
    return limit < 1 ? QStringLiteral("不限") : QString::number(limit);
}

CoverGradient coverGradient(qint64 n)
{
    static constexpr std::array<std::pair<QRgb, QRgb>, 6> palette{{
        {0xFF776BEA, 0xFF453AB7},
        {0xFFDD6954, 0xFFA63B31},
        {0xFF3D9FB8, 0xFF277088},
        {0xFF8D63B6, 0xFF54367D},
        {0xFFE2B249, 0xFFB47A1D},
        {0xFF439B78, 0xFF237252},
    }};
    const qint64 size = qint64(palette.size());
    // In C++ the remainder takes the sign of `n`, so -1 % 6 is -1; adding 6 and reducing again
    // gives index 5.
    const auto &pair = palette[std::size_t(((n % size) + size) % size)];
    return {QColor::fromRgba(pair.first), QColor::fromRgba(pair.second)};
}

WordList StudyPlan::newWords() const
{
    WordList out;
    for (const WordRecord &word : words)
        if (isNewWord(*word))
            out.append(word);
    return out;
}

qint64 StudyPlan::dailyNewLimit() const
{
    if (!book)
        return defaultDailyNewLimit;
    return json::integer(*book, QLatin1StringView("daily_new_limit"), defaultDailyNewLimit);
}

qint64 StudyPlan::toStudyCount() const
{
    return toStudyCountOf(newWords().size());
}

// Takes the count of new words so that todayNewWords, which has already gathered them, does not
// scan the list twice.
qint64 StudyPlan::toStudyCountOf(qint64 newWordCount) const
{
    if (book) {
        // The server may plan more new words than there are, or none at all.
        if (const auto planned = json::optInteger(*book, QLatin1StringView("to_study")))
            return std::max<qint64>(0, *planned);
    }
    const qint64 limit = dailyNewLimit();
    // With a limit of 20, 50 new words give 20 and 12 give 12; a limit of 0 or below gives all of
    // them.
    return limit > 0 && limit < newWordCount ? limit : newWordCount;
}

WordList StudyPlan::todayNewWords() const
{
    const WordList fresh = newWords();
    // first() must not be asked for more than the list holds: a plan of 30 with 12 new words takes
    // 12.
    return fresh.first(std::min<qint64>(toStudyCountOf(fresh.size()), fresh.size()));
}

WordList StudyPlan::todayReviewWords(const QDateTime &now) const
{
    const qint64 nowMs = now.toMSecsSinceEpoch();
    WordList out;
    for (const WordRecord &word : words)
        if (isDueAt(*word, nowMs))
            out.append(word);
    return out;
}

qint64 StudyPlan::toReviewCount(const QDateTime &now) const
{
    if (book) {
        if (const auto planned = json::optInteger(*book, QLatin1StringView("to_review")))
            return *planned;
    }
    return todayReviewWords(now).size();
}

bool StudyPlan::backlogPaused(const QDateTime &now) const
{
    // Without a `to_study` in the record, toStudyCount() is 0 just when there are no new words,
    // and then the search below fails. A true result therefore needs a planned count of zero or
    // less.
    if (toStudyCount() != 0 || toReviewCount(now) < 1)
        return false;
    return std::any_of(words.cbegin(), words.cend(), [](const WordRecord &word) { return isNewWord(*word); });
}

} // namespace wordbook
