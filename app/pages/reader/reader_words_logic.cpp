/*
 * Looks up, saves and annotates the words of the current track, asking the server first and
 * changing the shared word records afterwards. entryFor may store dictionary_entry_id in a record,
 * and toggleFavorite reads it when saving the word; toggleFavorite sets is_favorite, which
 * saveNote requires before it sends a note. Words are matched by normalized_word, so setOnAll also
 * reaches repeats in other cues. The three coroutines check a QPointer after their wait, because
 * the object may be destroyed meanwhile.
 */
#include "pages/reader/reader_words_logic.h"

#include "base/errors.h"
#include "pages/reader/book_wordbook_logic.h"
#include "services/api_content.h"
#include "services/json.h"

#include <QPointer>

namespace {

QString normalizedOf(const QJsonObject &word)
{
    return json::str(word, QLatin1String("normalized_word"));
}

} // namespace

ReaderWords::ReaderWords(qint64 itemId, std::shared_ptr<ReaderContent> content, CuesSource cues,
                         QObject *parent)
    : QObject(parent), m_content(std::move(content)), m_cues(std::move(cues)),
      m_wordbook(new BookWordbook(itemId, this))
{}

QCoro::Task<QJsonObject> ReaderWords::entryFor(SharedRecord word)
{
    const QString normalized = normalizedOf(*word);
    const SharedRecord dictionary = m_content->dictionary();
    // A stored object ends the lookup without a request, and the record's dictionary_entry_id
    // stays as it was.
    if (dictionary && dictionary->value(normalized).isObject())
        co_return dictionary->value(normalized).toObject();
    if (normalized.isEmpty())
        co_return QJsonObject();
    QPointer self(this);
    QJsonObject entry;
    try {
        entry = co_await ContentApi::lookupDictionaryWord(normalized);
    } catch (const AppError &) {
        // The sheet opens without a meaning; the next opening asks again.
        co_return QJsonObject();
    }
    // The caller still gets the entry when this object is gone; the record and the dictionary are
    // then left alone.
    if (!self)
        co_return entry;
    if (const qint64 id = json::integer(entry, QLatin1String("id")); id > 0)
        word->insert(QStringLiteral("dictionary_entry_id"), id);
    if (dictionary) {
        dictionary->insert(normalized, entry);
        Q_EMIT dictionaryChanged();
    }
    co_return entry;
}

// The tapped word counts too: two matches in one cue and one in the next give 3.
int ReaderWords::occurrences(const QJsonObject &word) const
{
    const QString normalized = normalizedOf(word);
    int count = 0;
    for (const ReaderCue &cue : m_cues())
        for (const SharedRecord &w : cue.words)
            count += normalizedOf(*w) == normalized;
    return count;
}

void ReaderWords::setOnAll(const QString &normalized, const QString &key, const QJsonValue &value)
{
    for (const ReaderCue &cue : m_cues())
        for (const SharedRecord &w : cue.words)
            if (normalizedOf(*w) == normalized)
                w->insert(key, value);
}

QCoro::Task<> ReaderWords::toggleFavorite(SharedRecord word, QJsonObject entry)
{
    QPointer self(this);
    // Read before the wait, so the mark written afterwards matches the request that was sent.
    const bool adding = !json::flag(*word, QLatin1String("is_favorite"));
    const qint64 id = json::integer(*word, QLatin1String("id"));
    const QString normalized = normalizedOf(*word);
    try {
        if (adding) {
            const std::optional<qint64> entryId =
                json::optInteger(*word, QLatin1String("dictionary_entry_id"));
            const QString name = bookwords::wordbookName(json::str(m_content->item(), QLatin1String("title")),
                                                         QStringLiteral("绘本"));
            co_await m_wordbook->save(id, normalized, entryId,
                                      bookwords::snapshot(entry, json::str(*word, QLatin1String("text"))),
                                      name);
        } else {
            co_await m_wordbook->remove(id, normalized);
        }
    } catch (const AppError &error) {
        if (self)
            Q_EMIT notice(error.text());
        // Rethrown so the caller can undo what it already shows; no record has been changed at
        // this point.
        throw;
    }
    if (!self)
        co_return;
    setOnAll(normalized, QStringLiteral("is_favorite"), adding);
    Q_EMIT favoritesChanged();
}

QCoro::Task<> ReaderWords::saveNote(SharedRecord word, QString text)
{
    const QString note = text.trimmed();
    const qint64 id = json::integer(*word, QLatin1String("id"));
    // An id of 0, an unsaved word or a blank text ends here without a request or a notice.
    if (id <= 0 || !json::flag(*word, QLatin1String("is_favorite")) || note.isEmpty())
        co_return;
    QPointer self(this);
    try {
        co_await ContentApi::favoriteWord(id, note);
    } catch (const AppError &error) {
        if (self)
            Q_EMIT notice(QStringLiteral("笔记保存失败：") + error.text());
        // Unlike toggleFavorite this ends normally after a failure, and the records keep their
        // earlier note.
        co_return;
    }
    if (self)
        setOnAll(normalizedOf(*word), QStringLiteral("note"), note);
}
