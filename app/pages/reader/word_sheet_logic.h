#pragma once

#include <QJsonObject>
#include <QString>

// What the word sheet shows of a word, its dictionary entry and its cue.
namespace wordsheet {

struct Shown
{
    QString headword;
    QString phoneticLine; // "/…/", or "—" without a phonetic
    QString partOfSpeech;
    QString meaning;     // the translations joined, or "暂无中文释义"
    QString definitions; // joined with one space
    QString exampleText;
    QString exampleTranslation;
    QString sourceLine; // empty for an item without a title
};

struct Source
{
    QString sourceText;     // the cue's sentence
    QString translatedText; // the cue's translation
    QString title;          // the item's title
    int occurrences = 0;    // of the word's normalized form in the track
};

Shown shown(const QJsonObject &word, const QJsonObject &entry, const Source &source);

// The headword's recording: the entry's own http(s) address, else the voice service's; empty
// when neither can be played.
QString voiceAddress(const QJsonObject &entry, const QString &headword, const QString &serviceOrigin);

// The sheet is as tall as the window allows, at most 760.
int sheetHeight(int windowHeight);

inline constexpr int maxNoteLength = 200;

} // namespace wordsheet
