#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <limits>
#include <optional>

// When each character of a poem's recitation is spoken: the entries of `audio.words`.
namespace poem_section {
inline const QString title = QStringLiteral("title");
inline const QString dynasty = QStringLiteral("dynasty");
inline const QString author = QStringLiteral("author");
inline const QString body = QStringLiteral("body");
} // namespace poem_section

// The entry active at `positionMs` (start_ms <= position < end_ms, both cut toward zero): the
// first in list order, none for a negative position or a gap. Entries without numeric times
// never match.
std::optional<QJsonObject> activePoemWord(const QJsonArray &words, qint64 positionMs);

// Whether `entry` marks the character `charIndex` of line `line` in `section` (line -1 for the
// header texts). Numbers compare by value.
bool isPoemWordAt(const std::optional<QJsonObject> &entry, const QString &section, qint64 line,
                  qint64 charIndex);

// One timing entry read once, for the recitation's ticks. Times stay doubles (already cut to
// whole numbers) so an absurd value compares correctly instead of overflowing a cast.
struct PoemWord
{
    double startMs = 0;
    double endMs = 0;
    QString section;
    double line = std::numeric_limits<double>::quiet_NaN(); // NaN: not a number, matches nothing
    double charIndex = std::numeric_limits<double>::quiet_NaN();
    bool timed = false; // both times are numbers

    bool isAt(const QString &inSection, qint64 atLine, qint64 atChar) const
    {
        return section == inSection && line == double(atLine) && charIndex == double(atChar);
    }
};

PoemWord poemWord(const QJsonObject &entry);
QList<PoemWord> poemWords(const QJsonArray &words);

// The index of the entry active at `positionMs` by the rule above, or -1.
qsizetype activePoemWordIndex(const QList<PoemWord> &words, qint64 positionMs);
