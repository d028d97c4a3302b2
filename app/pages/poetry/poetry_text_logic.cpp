/*
 * Turns JSON values into display text and derives from it the glyph and the subtitle that poem
 * rows show. Missing and null values become empty text, which the glyph replaces with a default
 * and the subtitle leaves out.
 */
#include "pages/poetry/poetry_text_logic.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <cmath>

namespace poetry_text {

QString of(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // Below 9.0e15 a double holds whole numbers exactly and fits qint64, so 12.0 becomes "12".
        // Fractions and larger values take the shortest form that reads back as the same number,
        // as 12.5 does.
        if (std::isfinite(number) && number == std::trunc(number) && std::abs(number) < 9.0e15)
            return QString::number(static_cast<qint64>(number));
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

QString firstCharacter(const QString &text)
{
    if (text.isEmpty())
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // The finder starts at 0, so the next boundary ends the first grapheme, which may span several
    // UTF-16 units.
    const qsizetype end = finder.toNextBoundary();
    return end > 0 ? text.left(end) : text;
}

QString glyphFor(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("诗") : firstCharacter(text);
}

QString poemSubtitle(const QJsonObject &poem)
{
    QStringList parts;
    for (const char *key : {"dynasty_name", "author_name", "excerpt"}) {
        const QString part = of(poem, QLatin1StringView(key));
        // Skipping empty parts avoids stray separators: a dynasty and an excerpt without an author
        // are joined by a single " · ".
        if (!part.isEmpty())
            parts << part;
    }
    return parts.join(QStringLiteral(" · "));
}

} // namespace poetry_text
