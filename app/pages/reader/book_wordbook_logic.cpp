/*
 * Looks up or creates the server wordbook tied to one book, and changes a word's favourite and
 * entry around it. Saving and removing go through ensure() first, which keeps the id in m_id, so
 * once it is known later calls skip the list request. Finding no wordbook is not remembered, so
 * the next call fetches the list again. The bookwords helpers build the snapshot stored with a
 * word and read one back.
 */
#include "pages/reader/book_wordbook_logic.h"

#include "base/errors.h"
#include "services/api_content.h"
#include "services/api_wordbooks.h"
#include "services/json.h"
#include "services/json_body.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

namespace {

const QString kNoWordId = QStringLiteral("这个词暂时不能加入生词本");
const QString kNoWordIdToRemove = QStringLiteral("这个词暂时不能从生词本移除");
const QString kBook = QStringLiteral("book");

qint64 idOf(const QJsonObject &wordbook)
{
    return json::integer(wordbook, QLatin1String("id"));
}

} // namespace

BookWordbook::BookWordbook(qint64 bookId, QObject *parent) : QObject(parent), m_bookId(bookId)
{}

QCoro::Task<std::optional<qint64>> BookWordbook::ensure(bool create, QString name)
{
    if (m_id)
        co_return m_id;
    // This object may be destroyed while a request is pending. The guard lives in the coroutine
    // frame, so it can still be tested after each await, before m_id is touched.
    QPointer self(this);
    const QJsonArray books = co_await WordbookApi::listWordbooks();
    if (!self)
        throw AppError(QString());
    // Found meanwhile by an overlapping call.
    if (m_id)
        co_return m_id;
    for (const QJsonValue &value : books) {
        const QJsonObject book = value.toObject();
        // Both fields must match, because an item id alone does not tell which kind of source it
        // belongs to.
        if (json::str(book, QLatin1String("source_type")) == kBook &&
            json::integer(book, QLatin1String("source_content_item_id")) == m_bookId) {
            m_id = idOf(book);
            co_return m_id;
        }
    }
    if (!create)
        co_return std::nullopt;
    const JsonBody body{{QStringLiteral("name"), name},
                        {QStringLiteral("source_type"), kBook},
                        {QStringLiteral("source_content_item_id"), m_bookId}};
    const QJsonObject created = co_await WordbookApi::createWordbook(body);
    if (!self)
        throw AppError(QString());
    m_id = idOf(created);
    co_return m_id;
}

QCoro::Task<> BookWordbook::save(qint64 wordId, QString normalizedWord,
                                 std::optional<qint64> dictionaryEntryId, JsonBody snapshot, QString name)
{
    if (wordId <= 0)
        throw AppError(kNoWordId);
    // Runs before the favourite is set, so a failure here leaves the favourite unchanged. The
    // steps after it use only parameters and locals, no members.
    const std::optional<qint64> book = co_await ensure(true, name);
    co_await ContentApi::favoriteWord(wordId);
    if (!book)
        co_return;
    // Without a dictionary entry the key is still sent, with an explicit null.
    JsonBody body{{QStringLiteral("language"), QStringLiteral("en")},
                  {QStringLiteral("dictionary_entry_id"),
                   dictionaryEntryId ? QJsonValue(*dictionaryEntryId) : QJsonValue(QJsonValue::Null)}};
    body.insert(QStringLiteral("snapshot"), snapshot);
    co_await WordbookApi::upsertWordbookWord(*book, normalizedWord, body);
}

QCoro::Task<> BookWordbook::remove(qint64 wordId, QString normalizedWord)
{
    if (wordId <= 0)
        throw AppError(kNoWordIdToRemove);
    const std::optional<qint64> book = co_await ensure(false);
    co_await ContentApi::unfavoriteWord(wordId);
    if (book)
        co_await WordbookApi::deleteWordbookWord(*book, normalizedWord);
}

QCoro::Task<> BookWordbook::removeEntry(QString normalizedWord)
{
    // No word id is needed here, since the favourite is not touched.
    const std::optional<qint64> book = co_await ensure(false);
    if (book)
        co_await WordbookApi::deleteWordbookWord(*book, normalizedWord);
}

namespace bookwords {

QString wordbookName(const QString &title, const QString &fallback)
{
    return (title.isEmpty() ? fallback : title) + QStringLiteral(" 生词");
}

JsonBody snapshot(const QJsonObject &entry, const QString &text)
{
    // An absent key reads as Undefined; turning it into Null keeps a missing field distinct from a
    // dropped one.
    const auto value = [&](const char *key) {
        const QJsonValue v = entry.value(QLatin1String(key));
        return v.isUndefined() ? QJsonValue(QJsonValue::Null) : v;
    };
    const QJsonValue word = entry.value(QLatin1String("word"));
    return JsonBody{{QStringLiteral("word"), word.isString() ? word : QJsonValue(text)},
                    {QStringLiteral("phonetic"), value("phonetic")},
                    {QStringLiteral("part_of_speech_label"), value("part_of_speech_label")},
                    {QStringLiteral("translations"), value("translations")},
                    {QStringLiteral("definitions"), value("definitions")}};
}

QJsonObject storedSnapshot(const QJsonObject &record)
{
    const QJsonValue stored = record.value(QLatin1String("snapshot"));
    if (stored.isObject())
        return stored.toObject();
    if (!stored.isString())
        return {};
    // Text that fails to parse gives a null document, and an array such as "[1]" is not an object,
    // so both end as an empty object.
    const QJsonDocument document = QJsonDocument::fromJson(stored.toString().toUtf8());
    return document.isObject() ? document.object() : QJsonObject();
}

} // namespace bookwords
