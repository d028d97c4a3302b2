#pragma once

#include "pages/reader/book_wordbook_logic.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>

#include <optional>

class EbookReaderController;

namespace ebook {

inline constexpr int wordCardWidth = 340;

// Where the word card stands in a reader of `available` size: beside the tap, above it in the
// lower part of the reader, below it otherwise. `anchor` is the tap in the reader's coordinates.
struct CardPlacement
{
    int left = 0;
    bool above = false;
    int y = 0; // the card's top, or its bottom edge when above
};
CardPlacement wordCardPlacement(QSize available, std::optional<QPoint> anchor);

// The card's headword: the entry's word, else the text as written.
QString headword(const QJsonObject &entry, const QJsonObject &word);
// "原文 running" when the text as written differs from the headword (case aside); else empty.
QString originalLine(const QString &headword, const QJsonObject &word);
// The part of speech (label first), empty when none.
QString partOfSpeech(const QJsonObject &entry);
// The Chinese translations joined with "；", or what stands in for them.
QString meaningText(const QJsonObject &entry, bool loading);

// A row of the book's vocabulary list, from the stored snapshot, else the chapter's dictionary.
struct VocabRow
{
    QString word;
    QString phonetic;
    QString summary;
};
VocabRow vocabRow(const QJsonObject &record, const QJsonObject &chapterDictionary);

// "01" for the first chapter without a number of its own.
QString tocNumber(const QJsonObject &entry, int position);
// "3 / 12"; 0 for a chapter not in the list.
QString tocCounter(int position, int count);

} // namespace ebook

// The ebook's words: the word card (lookup, save and removal) and the list of the book's own
// wordbook, with the sentence a word stands in. Saving changes the server first and marks the
// chapter's occurrences only when every call has succeeded.
class EbookWords : public QObject
{
    Q_OBJECT
public:
    explicit EbookWords(EbookReaderController &reader, QObject *parent = nullptr);

    // The card.
    bool cardOpen() const { return m_open; }
    // The selected word as the chapter holds it now (its mark follows a save).
    QJsonObject selectedWord() const;
    QJsonObject selectedCue() const;
    const std::optional<QJsonObject> &selectedEntry() const { return m_entry; }
    std::optional<QPoint> selectedAt() const { return m_at; }
    bool entryLoading() const { return m_entryLoading; }
    bool favoriteBusy() const { return m_favoriteBusy; }

    // Opens the card on word `word` of cue `cue` of the open chapter; false when the word is
    // punctuation or has no dictionary form. `at` is where it was tapped (global).
    bool openWord(int cue, int word, std::optional<QPoint> at);
    void closeWord();
    QCoro::Task<> toggleSelectedFavorite();
    // Saves the word when it is not saved, else removes it; shows and rethrows a failure.
    QCoro::Task<> toggleFavorite(QJsonObject word, std::optional<QJsonObject> entry);

    // The book's wordbook list.
    const QList<QJsonObject> &bookWords() const { return m_bookWords; }
    bool bookWordsLoading() const { return m_bookWordsLoading; }
    const std::optional<QString> &bookWordsError() const { return m_bookWordsError; }
    // A call while a load runs is run once more after it, so that a word saved meanwhile shows.
    QCoro::Task<> loadBookWords();
    QCoro::Task<> locateBookWord(QJsonObject record);
    QCoro::Task<> removeBookWord(QJsonObject record);

    BookWordbook &wordbook() { return m_wordbook; }

Q_SIGNALS:
    void cardChanged();
    void bookWordsChanged();
    // A snack bar's text and how long it stays.
    void message(const QString &text, int durationMs);

private:
    QCoro::Task<std::optional<qint64>> ensureWordbook(bool create);
    QCoro::Task<> lookUp(int request, int cue, int word, QString normalized);
    QJsonObject exampleCue(const QString &normalized) const;
    QString wordbookName() const;

    EbookReaderController &m_reader;
    BookWordbook m_wordbook;
    bool m_open = false;
    int m_cue = -1;
    int m_word = -1;
    std::optional<QJsonObject> m_entry;
    std::optional<QPoint> m_at;
    bool m_entryLoading = false;
    bool m_favoriteBusy = false;
    int m_wordRequest = 0;

    QList<QJsonObject> m_bookWords;
    bool m_bookWordsLoading = false;
    bool m_reloadAsked = false;
    std::optional<QString> m_bookWordsError;
};
