/*
 * Turns a word's stored texts into what is shown and reads its example sentences out of JSON. The
 * two text functions each work on a copy and don't call each other. The examples go through
 * neither of them, so breaks written out inside a sentence stay as stored. Nothing is kept between
 * calls except the compiled patterns.
 */
#include "widgets/word_meaning_logic.h"

#include "services/format.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

QString normalizeMeaning(const QString &text)
{
    static const QRegularExpression repeatedBreaks(QStringLiteral("\n{2,}"));
    QString out = text;
    out.replace(QLatin1String("\\r\\n"), QLatin1String("\n"));
    out.replace(QLatin1String("\\n"), QLatin1String("\n"));
    out.replace(QLatin1String("\\r"), QLatin1String("\n"));
    out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Has to come last: only now is every break a line feed, so mixed neighbours count as one run.
    // A line holding just blanks still separates two breaks and survives.
    out.replace(repeatedBreaks, QStringLiteral("\n"));
    return out.trimmed();
}

QString formatChineseMeaning(const QString &text)
{
    // Written breaks first, so "\r\n" written out becomes one separator and not two.
    static const QRegularExpression breaks(QStringLiteral("\\\\r\\\\n|\\\\n|\\\\r|\r\n|\r|\n"));
    // \s as Unicode white space: the ideographic space is a blank too.
    static const QRegularExpression spacedSeparator(QStringLiteral("\\s*；\\s*"),
                                                    QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression repeatedSeparators(QStringLiteral("；{2,}"));
    static const QRegularExpression separatorAtEnds(QStringLiteral("^；|；$"));
    const QString separator = QStringLiteral("；");
    QString out = text;
    out.replace(breaks, separator);
    // Before the collapse, since "； ；" is no run until its blank is gone: "伞；\n ；雨伞\n" becomes
    // "伞；； ；雨伞；", then "伞；；；雨伞；", then "伞；雨伞；", and loses its last separator below.
    out.replace(spacedSeparator, separator);
    out.replace(repeatedSeparators, separator);
    out.remove(separatorAtEnds);
    return out.trimmed();
}

namespace {

QString textOf(const QJsonObject &object, QLatin1StringView key)
{
    return jsonText(object.value(key));
}

} // namespace

QList<ExampleEntry> ExampleEntry::listFrom(const QJsonValue &value)
{
    QList<ExampleEntry> entries;
    if (!value.isArray())
        return entries;
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isObject())
            continue;
        const QJsonObject object = element.toObject();
        ExampleEntry entry;
        // Trimmed before the test, so an entry with a blank sentence is skipped like one without
        // any.
        entry.english = textOf(object, QLatin1StringView("en")).trimmed();
        if (entry.english.isEmpty())
            continue;
        entry.chinese = textOf(object, QLatin1StringView("cn"));
        entry.usAudioUrl = textOf(object, QLatin1StringView("audio_us"));
        entry.ukAudioUrl = textOf(object, QLatin1StringView("audio_uk"));
        entries.append(entry);
    }
    return entries;
}

QString ExampleEntry::audioUrlFor(const QString &accent) const
{
    // The match is exact and case-sensitive; an empty or unknown accent counts as American. With
    // both recordings empty the result is empty.
    const bool british = accent == QLatin1String("en-GB");
    const QString &preferred = british ? ukAudioUrl : usAudioUrl;
    return preferred.isEmpty() ? (british ? usAudioUrl : ukAudioUrl) : preferred;
}
