#pragma once

#include "pages/reader/reader_content_model.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>

#include <functional>

class BookWordbook;

// The picture-book reader's word actions: the entry of a tapped word, saving or removing it
// through the book's wordbook, its note. Saved marks and notes are written into the current
// track's word records only after the server agreed, on every occurrence at once.
class ReaderWords : public QObject
{
    Q_OBJECT
public:
    using CuesSource = std::function<const QList<ReaderCue> &()>;

    ReaderWords(qint64 itemId, std::shared_ptr<ReaderContent> content, CuesSource cues,
                QObject *parent = nullptr);

    BookWordbook &wordbook() const { return *m_wordbook; }

    // The word's entry from the item's dictionary, else from the server (kept in the dictionary
    // when the item has one); empty when neither has it. Never throws.
    QCoro::Task<QJsonObject> entryFor(SharedRecord word);
    // How many words of the track share the word's normalized form.
    int occurrences(const QJsonObject &word) const;
    // Saves or removes, by the record's own mark; throws the failure after saying it.
    QCoro::Task<> toggleFavorite(SharedRecord word, QJsonObject entry);
    // Sends a trimmed, non-empty note of a saved word; reports its own failure.
    QCoro::Task<> saveNote(SharedRecord word, QString text);

Q_SIGNALS:
    // Saved marks changed on the track's words.
    void favoritesChanged();
    // An entry looked up from the server was kept in the item's dictionary.
    void dictionaryChanged();
    void notice(const QString &text);

private:
    void setOnAll(const QString &normalized, const QString &key, const QJsonValue &value);

    std::shared_ptr<ReaderContent> m_content;
    CuesSource m_cues;
    BookWordbook *m_wordbook;
};
