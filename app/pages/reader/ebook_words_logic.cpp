/*
 * Holds the state behind the word card and the book's saved words, and works out the texts and the
 * card position that the panels show. openWord() selects a word by its place in the chapter and
 * takes its entry from the chapter's dictionary or starts lookUp(); cardChanged tells the card to
 * read the selection again. Saving goes through toggleFavorite(), as does removing a word marked
 * in the chapter, and the saved list is then loaded again. The object can be destroyed during a
 * wait, so coroutines that go on using it hold a QPointer and test it first, while counters keep
 * late answers away from a newer word or chapter.
 */
#include "pages/reader/ebook_words_logic.h"

#include "base/errors.h"
#include "pages/reader/ebook_reader_logic.h"
#include "services/api_content.h"
#include "services/api_wordbooks.h"
#include "services/async.h"
#include "services/json.h"

#include <QCoroFuture>
#include <QJsonArray>
#include <QPointer>

#include <algorithm>

namespace {

constexpr int kCardGap = 18;
constexpr int kCardEdge = 16;
constexpr int kCardLeftOfTap = 40;
const QString kNotInChapter = QStringLiteral("这个词不在本章正文里");
constexpr int kNotInChapterMs = 4000;
const QString kLoadFailed = QStringLiteral("生词本加载失败，请重试");

QString normalizedOf(const QJsonObject &word)
{
    return json::str(word, QLatin1String("normalized_word"));
}

// Skips values that are empty or not strings, so no separator is doubled: "a", "", 5 and "b" join
// to "a；b".
QString joinTexts(const QJsonArray &list, const QString &separator)
{
    QStringList parts;
    for (const QJsonValue &value : list)
        if (value.isString() && !value.toString().isEmpty())
            parts.append(value.toString());
    return parts.join(separator);
}

// The first non-empty text among the sources.
QString firstText(std::initializer_list<std::pair<const QJsonObject *, const char *>> sources)
{
    // Sources are tried in the order given, so the order of the list is the order of preference.
    for (const auto &[object, key] : sources) {
        const QString text = json::str(*object, QLatin1String(key));
        if (!text.isEmpty())
            return text;
    }
    return {};
}

} // namespace

namespace ebook {

// Without an anchor the card is placed as if the tap were at half the width and a third of the
// height. In a window 800 high, a tap at y 500 lies below the 55% line, so the card goes above it
// with y 482; a tap at y 100 gives y 118, below. A tap at x 30 would put the left edge at -10, so
// it is held at 16. The inner max keeps the upper bound from dropping under the lower one in a
// narrow window, which std::clamp does not allow.
CardPlacement wordCardPlacement(QSize available, std::optional<QPoint> anchor)
{
    const int w = available.width();
    const int h = available.height();
    const QPoint at = anchor.value_or(QPoint(w / 2, h / 3));
    CardPlacement placement;
    placement.left =
        std::clamp(at.x() - kCardLeftOfTap, kCardEdge, std::max(kCardEdge, w - wordCardWidth - kCardEdge));
    placement.above = at.y() >= 0.55 * h;
    placement.y = placement.above ? at.y() - kCardGap : at.y() + kCardGap;
    return placement;
}

QString headword(const QJsonObject &entry, const QJsonObject &word)
{
    const QString fromEntry = json::str(entry, QLatin1String("word"));
    return fromEntry.isEmpty() ? json::str(word, QLatin1String("text")) : fromEntry;
}

// Shown only when the text differs from the headword by more than case: "running" under "run" gets
// a line, "Run" does not.
QString originalLine(const QString &headword, const QJsonObject &word)
{
    const QString text = json::str(word, QLatin1String("text"));
    if (text.isEmpty() || headword.compare(text, Qt::CaseInsensitive) == 0)
        return {};
    return QStringLiteral("原文 ") + text;
}

QString partOfSpeech(const QJsonObject &entry)
{
    return firstText({{&entry, "part_of_speech_label"}, {&entry, "part_of_speech"}});
}

// Translations win over the loading state; the two fixed texts appear only when there are none.
QString meaningText(const QJsonObject &entry, bool loading)
{
    const QString translations =
        joinTexts(json::arr(entry, QLatin1String("translations")), QStringLiteral("；"));
    if (!translations.isEmpty())
        return translations;
    return loading ? QStringLiteral("正在查询…") : QStringLiteral("暂无中文释义");
}

// The snapshot stored with the saved word comes first, then the open chapter's dictionary, and for
// the word itself the normalized form last, so a row has something to show even without either.
VocabRow vocabRow(const QJsonObject &record, const QJsonObject &chapterDictionary)
{
    const QJsonObject s = bookwords::storedSnapshot(record);
    const QString key = normalizedOf(record);
    const QJsonObject d = chapterDictionary.value(key).toObject();
    VocabRow row;
    row.word = firstText({{&s, "word"}, {&d, "word"}, {&record, "normalized_word"}});
    row.phonetic = firstText({{&s, "phonetic"}, {&d, "phonetic"}});
    // Both labels are tried before either plain value, so a label from the dictionary beats a
    // snapshot that has only part_of_speech.
    const QString pos = firstText({{&s, "part_of_speech_label"},
                                   {&d, "part_of_speech_label"},
                                   {&s, "part_of_speech"},
                                   {&d, "part_of_speech"}});
    QJsonArray translations = json::arr(s, QLatin1String("translations"));
    // The test is for an array, not for content: a snapshot that stored an empty list keeps it,
    // and only one without a list borrows the dictionary's.
    if (!s.value(QLatin1String("translations")).isArray())
        translations = json::arr(d, QLatin1String("translations"));
    QStringList summary;
    if (!pos.isEmpty())
        summary.append(pos);
    const QString joined = joinTexts(translations, QStringLiteral("；"));
    if (!joined.isEmpty())
        summary.append(joined);
    row.summary = summary.join(QLatin1Char(' '));
    return row;
}

// A numeric "number" is used as it is; otherwise the place in the list counts from one. Two is the
// least width, so position 0 gives "01" and a number of 123 stays "123".
QString tocNumber(const QJsonObject &entry, int position)
{
    const QJsonValue number = entry.value(QLatin1String("number"));
    const qint64 shown = number.isDouble() ? json::integer(number) : position + 1;
    return QStringLiteral("%1").arg(shown, 2, 10, QLatin1Char('0'));
}

QString tocCounter(int position, int count)
{
    return QStringLiteral("%1 / %2").arg(position + 1).arg(count);
}

} // namespace ebook

EbookWords::EbookWords(EbookReaderController &reader, QObject *parent)
    : QObject(parent), m_reader(reader), m_wordbook(reader.bookId())
{
    // The card's word belongs to the chapter it was opened in.
    connect(&reader, &EbookReaderController::chapterShown, this, [this] {
        // The selection is a pair of indexes into the chapter's cues. Left open, the card would
        // read whatever stands at those places in the new chapter.
        if (m_open)
            closeWord();
    });
    connect(&reader, &EbookReaderController::favoriteMarked, this, [this] {
        if (m_open)
            Q_EMIT cardChanged();
    });
}

// The index is checked at each read because closing the card does not clear it and the next
// chapter may have fewer cues.
QJsonObject EbookWords::selectedCue() const
{
    const QList<QJsonObject> &cues = m_reader.chapterCues();
    return m_cue >= 0 && m_cue < cues.size() ? cues.at(m_cue) : QJsonObject();
}

QJsonObject EbookWords::selectedWord() const
{
    return json::arr(selectedCue(), QLatin1String("words")).at(m_word).toObject();
}

// All checks come before any change, so a false return leaves the open card as it was.
bool EbookWords::openWord(int cue, int word, std::optional<QPoint> at)
{
    const QList<QJsonObject> &cues = m_reader.chapterCues();
    if (cue < 0 || cue >= cues.size())
        return false;
    const QJsonArray words = json::arr(cues.at(cue), QLatin1String("words"));
    if (word < 0 || word >= words.size())
        return false;
    const QJsonObject record = words.at(word).toObject();
    const QString normalized = normalizedOf(record);
    if (normalized.isEmpty() || json::flag(record, QLatin1String("is_punctuation")))
        return false;
    // The count goes up even when the entry is already known, so a lookup still running for the
    // previous word cannot overwrite this one.
    const int request = ++m_wordRequest;
    const QJsonValue known = m_reader.chapterDictionary().value(normalized);
    m_open = true;
    m_cue = cue;
    m_word = word;
    m_entry = known.isObject() ? std::optional(known.toObject()) : std::nullopt;
    m_entryLoading = !m_entry;
    m_at = at;
    Q_EMIT cardChanged();
    // The narration is not resumed when the card closes.
    if (m_reader.playing())
        m_reader.player().pause();
    // The lookup starts after cardChanged, when the card has already been told to show the word as
    // loading.
    if (!m_entry)
        runDetached(lookUp(request, cue, word, normalized), "ebook word lookup");
    return true;
}

// The parameters are taken by value because the coroutine runs on after openWord() has returned.
QCoro::Task<> EbookWords::lookUp(int request, int cue, int word, QString normalized)
{
    QPointer self(this);
    const quint64 chapter = m_reader.chapterGeneration();
    std::optional<QJsonObject> answer;
    try {
        answer = co_await ContentApi::lookupDictionaryWord(normalized);
    } catch (const AppError &) {
        // Shown as "暂无中文释义"; the next opening asks again.
    }
    if (!self)
        co_return;
    // Kept for the chapter it was asked in, whether or not the card still shows this word.
    if (answer && chapter == m_reader.chapterGeneration()) {
        // Once stored here, the entry is found by openWord() and the same word needs no second
        // request in this chapter.
        m_reader.chapterDictionary().insert(normalized, *answer);
        const qint64 id = json::integer(*answer, QLatin1String("id"));
        if (id > 0)
            m_reader.setWordValue(cue, word, QStringLiteral("dictionary_entry_id"), id);
    }
    // This test comes after the storing above, so an answer that arrives too late for the card is
    // still kept for the chapter.
    if (request != m_wordRequest)
        co_return;
    // After a failure `answer` is empty, so the card leaves its loading state without an entry.
    m_entry = answer;
    m_entryLoading = false;
    Q_EMIT cardChanged();
}

void EbookWords::closeWord()
{
    // A lookup still running no longer matches the count and leaves the closed card alone.
    ++m_wordRequest;
    m_open = false;
    Q_EMIT cardChanged();
}

QCoro::Task<> EbookWords::toggleSelectedFavorite()
{
    if (!m_open || m_favoriteBusy)
        co_return;
    QPointer self(this);
    // Blocks a second toggle until this one is done; two at once would both start from the same
    // is_favorite.
    m_favoriteBusy = true;
    Q_EMIT cardChanged();
    if (!self)
        co_return;
    bool saved = false;
    try {
        // The word and entry are copied before the wait, since the reader may open another word
        // while the request runs.
        const QJsonObject word = selectedWord();
        const std::optional<QJsonObject> entry = m_entry;
        co_await toggleFavorite(word, entry);
        saved = true;
    } catch (const AppError &) {
        // Already shown.
    }
    if (!self)
        co_return;
    m_favoriteBusy = false;
    Q_EMIT cardChanged();
    if (saved && self)
        runDetached(loadBookWords(), "ebook book words after a save");
}

// The sentence on the card is preferred to the first one in the chapter: for a word in cues 3 and
// 40, opened at 40, cue 40 is the example. An empty object means that the chapter does not contain
// the word.
QJsonObject EbookWords::exampleCue(const QString &normalized) const
{
    if (m_cue >= 0 && normalizedOf(selectedWord()) == normalized)
        return selectedCue();
    for (const QJsonObject &cue : m_reader.chapterCues())
        for (const QJsonValue &word : json::arr(cue, QLatin1String("words")))
            if (normalizedOf(word.toObject()) == normalized)
                return cue;
    return {};
}

QString EbookWords::wordbookName() const
{
    return bookwords::wordbookName(m_reader.bookTitle(), QString());
}

QCoro::Task<std::optional<qint64>> EbookWords::ensureWordbook(bool create)
{
    QPointer self(this);
    const QFuture<void> ready = m_reader.bookReady();
    // The wordbook is named after the book's title, so the book has to be ready first.
    co_await ready;
    // A coroutine that returns a value cannot just stop here. The callers catch AppError and test
    // their own pointer, so the empty text is not shown.
    if (!self)
        throw AppError(QString());
    co_return co_await m_wordbook.ensure(create, wordbookName());
}

QCoro::Task<> EbookWords::toggleFavorite(QJsonObject word, std::optional<QJsonObject> entry)
{
    QPointer self(this);
    const qint64 id = json::integer(word, QLatin1String("id"));
    const QString normalized = normalizedOf(word);
    // The direction comes from the word's own flag, so a caller that means to remove must pass a
    // word marked as saved.
    const bool target = !json::flag(word, QLatin1String("is_favorite"));
    try {
        if (target) {
            const QJsonObject cue = exampleCue(normalized);
            JsonBody snapshot =
                bookwords::snapshot(entry.value_or(QJsonObject()), json::str(word, QLatin1String("text")));
            const auto textOf = [&](const char *key) {
                // A missing key reads as Undefined; it is turned into an explicit null, so the
                // snapshot records that there is no example.
                const QJsonValue v = cue.value(QLatin1String(key));
                return v.isUndefined() ? QJsonValue(QJsonValue::Null) : v;
            };
            snapshot.insert(QStringLiteral("example_en"), textOf("source_text"));
            snapshot.insert(QStringLiteral("example_cn"), textOf("translated_text"));
            const std::optional<qint64> entryId =
                json::optInteger(word, QLatin1String("dictionary_entry_id"));
            // A word without an id is refused before anything is sent.
            if (id > 0)
                co_await ensureWordbook(true);
            if (!self)
                co_return;
            co_await m_wordbook.save(id, normalized, entryId, snapshot, wordbookName());
        } else {
            if (id > 0)
                co_await ensureWordbook(false);
            if (!self)
                co_return;
            co_await m_wordbook.remove(id, normalized);
        }
    } catch (const AppError &failure) {
        if (self)
            Q_EMIT message(failure.text(), -1);
        // Thrown on after the message, so that the callers know that nothing was saved or removed.
        throw;
    }
    if (!self)
        co_return;
    // Marked only once the request has succeeded; a failure leaves the chapter's flags as they
    // were.
    m_reader.markFavorite(normalized, target);
}

// One load runs at a time. A call made meanwhile only asks for another round and returns at once,
// so its caller must wait for bookWordsChanged to see the new list.
QCoro::Task<> EbookWords::loadBookWords()
{
    if (m_bookWordsLoading) {
        m_reloadAsked = true;
        co_return;
    }
    QPointer self(this);
    m_bookWordsLoading = true;
    do {
        // Cleared at the start of the round, so a request that arrives during the waits below is
        // not lost.
        m_reloadAsked = false;
        m_bookWordsError.reset();
        Q_EMIT bookWordsChanged();
        if (!self)
            co_return;
        try {
            const std::optional<qint64> book = co_await ensureWordbook(false);
            if (!self)
                co_return;
            // Without a wordbook the answer stays empty and the list comes out empty, which is not
            // an error.
            QJsonObject answer;
            if (book)
                answer = co_await WordbookApi::getWordbook(*book);
            if (!self)
                co_return;
            // The old words go only when the new ones are here, so a failed load keeps them.
            m_bookWords.clear();
            for (const QJsonValue &value : json::arr(answer, QLatin1String("words")))
                m_bookWords.append(value.toObject());
        } catch (const AppError &) {
            if (!self)
                co_return;
            m_bookWordsError = kLoadFailed;
        }
    } while (m_reloadAsked);
    // Has to come before the last signal, or the panel would still find a load in progress and an
    // empty list would keep its spinner.
    m_bookWordsLoading = false;
    Q_EMIT bookWordsChanged();
}

QCoro::Task<> EbookWords::locateBookWord(QJsonObject record)
{
    const QString normalized = normalizedOf(record);
    const QList<QJsonObject> &cues = m_reader.chapterCues();
    // Punctuation has no dictionary form: an empty word matches nothing.
    for (qsizetype i = 0; !normalized.isEmpty() && i < cues.size(); ++i) {
        for (const QJsonValue &word : json::arr(cues.at(i), QLatin1String("words"))) {
            if (normalizedOf(word.toObject()) == normalized) {
                // Goes to the first match in the chapter. Nothing of this object is used after the
                // wait, so no pointer has to be tested.
                co_await m_reader.seekToCue(int(i), false);
                co_return;
            }
        }
    }
    Q_EMIT message(kNotInChapter, kNotInChapterMs);
}

QCoro::Task<> EbookWords::removeBookWord(QJsonObject record)
{
    QPointer self(this);
    const QString normalized = normalizedOf(record);
    std::optional<QJsonObject> occurrence;
    for (const QJsonObject &cue : m_reader.chapterCues()) {
        for (const QJsonValue &value : json::arr(cue, QLatin1String("words"))) {
            const QJsonObject word = value.toObject();
            // Only an occurrence marked as saved will do: toggleFavorite() turns the flag over,
            // and an unmarked one would be saved instead of removed.
            if (normalizedOf(word) == normalized && json::flag(word, QLatin1String("is_favorite"))) {
                occurrence = word;
                break;
            }
        }
        if (occurrence)
            break;
    }
    try {
        if (occurrence) {
            const QJsonValue entry = m_reader.chapterDictionary().value(normalized);
            co_await toggleFavorite(*occurrence,
                                    entry.isObject() ? std::optional(entry.toObject()) : std::nullopt);
        } else {
            co_await ensureWordbook(false);
            if (!self)
                co_return;
            // With no marked occurrence in this chapter there is no word id to work with, so the
            // entry is removed by its normalized form alone.
            co_await m_wordbook.removeEntry(normalized);
        }
    } catch (const AppError &) {
        // A failed unfavourite has shown its message; the reload tells what is left.
    }
    if (!self)
        co_return;
    co_await loadBookWords();
}
