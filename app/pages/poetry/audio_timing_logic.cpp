/*
 * Finds the timed entry that covers a playback position, either straight from the JSON list or
 * from a list read beforehand into PoemWord values. Both ways use the same half-open test and take
 * the first match, so they agree on the same entries. A caller that asks at every tick can read
 * the list once and then look up by index.
 */
#include "pages/poetry/audio_timing_logic.h"

#include <cmath>
#include <limits>

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// A number sent as a string, such as "12", is not a double and gives the fallback too.
double numberOr(const QJsonValue &value, double fallback)
{
    return value.isDouble() ? value.toDouble() : fallback;
}

bool covers(double startMs, double endMs, qint64 positionMs)
{
    // Compared as doubles: exact for every position a player reports, and no cast of a
    // server number that may not fit.
    const double at = double(positionMs);
    // The end is exclusive: times 0.9 and 200.7 become 0 and 200, so 199 matches and 200 is left
    // to the next entry. Times 5.2 and 5.9 both become 5 and match nothing.
    return std::trunc(startMs) <= at && at < std::trunc(endMs);
}

} // namespace

std::optional<QJsonObject> activePoemWord(const QJsonArray &words, qint64 positionMs)
{
    // Without this an entry from -500 to 300 would match position -100.
    if (positionMs < 0)
        return std::nullopt;
    for (const QJsonValue &value : words) {
        const QJsonObject entry = value.toObject();
        const QJsonValue start = entry.value(QLatin1StringView("start_ms"));
        const QJsonValue end = entry.value(QLatin1StringView("end_ms"));
        if (start.isDouble() && end.isDouble() && covers(start.toDouble(), end.toDouble(), positionMs))
            return entry;
    }
    return std::nullopt;
}

bool isPoemWordAt(const std::optional<QJsonObject> &entry, const QString &section, qint64 line,
                  qint64 charIndex)
{
    return entry && poemWord(*entry).isAt(section, line, charIndex);
}

PoemWord poemWord(const QJsonObject &entry)
{
    PoemWord word;
    const QJsonValue start = entry.value(QLatin1StringView("start_ms"));
    const QJsonValue end = entry.value(QLatin1StringView("end_ms"));
    word.timed = start.isDouble() && end.isDouble();
    // A missing time becomes NaN, which trunc keeps.
    word.startMs = std::trunc(numberOr(start, notANumber));
    word.endMs = std::trunc(numberOr(end, notANumber));
    const QJsonValue section = entry.value(QLatin1StringView("section"));
    if (section.isString())
        word.section = section.toString();
    word.line = numberOr(entry.value(QLatin1StringView("line")), notANumber);
    word.charIndex = numberOr(entry.value(QLatin1StringView("char_index")), notANumber);
    return word;
}

QList<PoemWord> poemWords(const QJsonArray &words)
{
    QList<PoemWord> out;
    out.reserve(words.size());
    // An element that is not an object still gives an untimed word, so indexes here equal those in
    // the JSON array.
    for (const QJsonValue &value : words)
        out.append(poemWord(value.toObject()));
    return out;
}

qsizetype activePoemWordIndex(const QList<PoemWord> &words, qint64 positionMs)
{
    if (positionMs < 0)
        return -1;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const PoemWord &word = words.at(i);
        if (word.timed && covers(word.startMs, word.endMs, positionMs))
            return i;
    }
    return -1;
}
