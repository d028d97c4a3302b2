/*
 * Decides, without widgets, which texts the word sheet shows, where the pronunciation comes from
 * and how tall the sheet is. Texts come from the dictionary entry first; the word record, the cue
 * or a fixed placeholder fills some of the gaps, and what is still empty tells the sheet to leave
 * that part out. The functions keep no state, so the same input gives the same result.
 */
#include "pages/reader/word_sheet_logic.h"

#include "services/json.h"

#include <QJsonArray>
#include <QUrl>

#include <algorithm>

namespace wordsheet {

namespace {

QString joined(const QJsonArray &values, const QString &separator)
{
    QStringList parts;
    // Skipping empty and non-text values keeps separators from doubling: "a", "", 3, "b" joined
    // with "；" gives "a；b".
    for (const QJsonValue &value : values)
        if (value.isString() && !value.toString().isEmpty())
            parts.append(value.toString());
    return parts.join(separator);
}

} // namespace

Shown shown(const QJsonObject &word, const QJsonObject &entry, const Source &source)
{
    Shown s;
    s.headword = json::str(entry, QLatin1String("word"));
    if (s.headword.isEmpty())
        s.headword = json::str(word, QLatin1String("text"));
    const QString phonetic = json::str(entry, QLatin1String("phonetic"));
    s.phoneticLine =
        phonetic.isEmpty() ? QStringLiteral("—") : QLatin1Char('/') + phonetic + QLatin1Char('/');
    s.partOfSpeech = json::str(entry, QLatin1String("part_of_speech_label"));
    if (s.partOfSpeech.isEmpty())
        s.partOfSpeech = json::str(entry, QLatin1String("part_of_speech"));
    s.meaning = joined(json::arr(entry, QLatin1String("translations")), QStringLiteral("；"));
    if (s.meaning.isEmpty())
        s.meaning = QStringLiteral("暂无中文释义");
    s.definitions = joined(json::arr(entry, QLatin1String("definitions")), QStringLiteral(" "));
    QJsonObject example;
    // The first element that is an object is taken, even if it has no text; the cue's sentence
    // then stands in below.
    for (const QJsonValue &value : json::arr(entry, QLatin1String("examples"))) {
        if (value.isObject()) {
            example = value.toObject();
            break;
        }
    }
    s.exampleText = json::str(example, QLatin1String("text"));
    if (s.exampleText.isEmpty())
        s.exampleText = source.sourceText;
    s.exampleTranslation = json::str(example, QLatin1String("translation"));
    if (s.exampleTranslation.isEmpty())
        s.exampleTranslation = source.translatedText;
    if (!source.title.isEmpty()) {
        s.sourceLine = QStringLiteral("来自《") + source.title + QStringLiteral("》");
        // A title T with 3 occurrences gives "来自《T》 · 本书中出现 3 次"; with 0 the line ends after the
        // title.
        if (source.occurrences >= 1)
            s.sourceLine += QStringLiteral(" · 本书中出现 ") + QString::number(source.occurrences) +
                            QStringLiteral(" 次");
    }
    return s;
}

QString voiceAddress(const QJsonObject &entry, const QString &headword, const QString &serviceOrigin)
{
    const QString own = json::str(entry, QLatin1String("audio_url"));
    // An address in the entry decides alone: one with another scheme, or a relative one such as
    // "/a.mp3", gives an empty result without turning to the service.
    if (!own.isEmpty()) {
        const QUrl url(own);
        const QString scheme = url.scheme().toLower();
        return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
                   ? own
                   : QString();
    }
    if (serviceOrigin.isEmpty() || headword.isEmpty())
        return QString();
    // Encoding keeps a headword from breaking the query: "ice cream" becomes "ice%20cream" and "&"
    // becomes "%26".
    return serviceOrigin + QStringLiteral("/dictvoice?type=2&audio=") +
           QString::fromLatin1(QUrl::toPercentEncoding(headword));
}

int sheetHeight(int windowHeight)
{
    // A window of 900 gives 760, one of 600 gives 536, and one of 40 gives 0 instead of -24.
    return std::max(0, std::min(760, windowHeight - 64));
}

} // namespace wordsheet
