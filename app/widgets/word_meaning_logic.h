#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

// The texts of a word's meanings and examples as the server stores them, tidied for showing.
// Line breaks may arrive as real characters or written out as the two characters "\n" (also
// "\r" and "\r\n").

// Keeps the lines but unifies their breaks: every written or real break becomes one line feed,
// runs of breaks collapse to one, and the ends are trimmed (the lines themselves are not).
QString normalizeMeaning(const QString &text);

// A Chinese meaning on one line: every break becomes "；", blanks around a "；" go, repeated
// "；" collapse, one "；" at either end is dropped and the ends are trimmed. ASCII punctuation
// stays as it is.
QString formatChineseMeaning(const QString &text);

// One bilingual example sentence of a word, from an entry of its snapshot's `examples`.
struct ExampleEntry
{
    QString english; // trimmed, never empty
    QString chinese; // as stored; empty when missing
    QString usAudioUrl;
    QString ukAudioUrl;

    // The entries of an `examples` value: its objects in order, each with a non-blank `en`.
    // Anything that is not a list gives none; never fails.
    static QList<ExampleEntry> listFrom(const QJsonValue &value);

    // The recording to play for an accent: the British one for "en-GB" and the American one
    // otherwise, each falling back to the other when it is empty.
    QString audioUrlFor(const QString &accent) const;

    bool operator==(const ExampleEntry &other) const = default;
};
