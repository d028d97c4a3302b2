#pragma once

#include "services/json_body.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <optional>

// The user's own wordbook of one book, shared by both readers: the first wordbook of the user's
// list whose source is this book, created with the first word saved from it. A saved word lives
// on the server twice, as the word record's favourite and as an entry of that wordbook; both are
// changed here, server first, and a failure is thrown as the AppError the caller shows.
class BookWordbook : public QObject
{
    Q_OBJECT
public:
    explicit BookWordbook(qint64 bookId, QObject *parent = nullptr);

    qint64 bookId() const { return m_bookId; }
    // Known once found or created; kept while the reader is open.
    std::optional<qint64> id() const { return m_id; }

    // The wordbook's id; none when the user has none and `create` is false. `name` is only used
    // for a wordbook created here.
    QCoro::Task<std::optional<qint64>> ensure(bool create, QString name = {});

    // Favourite, then the wordbook entry under `normalizedWord` with `snapshot` (created under
    // `name` when missing). A word without an id is refused before anything is sent.
    QCoro::Task<> save(qint64 wordId, QString normalizedWord, std::optional<qint64> dictionaryEntryId,
                       JsonBody snapshot, QString name);
    // Unfavourite, then the entry's deletion when the book has a wordbook; never creates one.
    QCoro::Task<> remove(qint64 wordId, QString normalizedWord);
    // Only the wordbook entry (the favourite is left as it is); nothing when there is no wordbook.
    QCoro::Task<> removeEntry(QString normalizedWord);

private:
    const qint64 m_bookId;
    std::optional<qint64> m_id;
};

namespace bookwords {

// "{title} 生词", or "{fallback} 生词" for a book without a title.
QString wordbookName(const QString &title, const QString &fallback);

// The word as the reader shows it: `word` (the entry's, else `text`), `phonetic`,
// `part_of_speech_label`, `translations`, `definitions`; null where the entry has none.
JsonBody snapshot(const QJsonObject &entry, const QString &text);

// A wordbook word record's snapshot as an object: stored as an object or as the JSON text of
// one; anything else reads as empty.
QJsonObject storedSnapshot(const QJsonObject &record);

} // namespace bookwords
