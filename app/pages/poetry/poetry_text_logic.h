#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// How the poetry section reads texts out of server records.
namespace poetry_text {

// The text form of a value: text as it is, a number in its shortest form (12, not 12.0), true
// or false, a list or object as compact JSON; missing and null read as empty.
QString of(const QJsonValue &value);
inline QString of(const QJsonObject &object, QLatin1StringView key)
{
    return of(object.value(key));
}

// The first user-perceived character (a whole emoji with its modifiers), or empty.
QString firstCharacter(const QString &text);

// The glyph a poetry tile shows for `text`: its first character, or "诗" when it is empty.
QString glyphFor(const QString &text);

// The second line of a poem row: dynasty, author and excerpt, those not empty, joined by " · ".
QString poemSubtitle(const QJsonObject &poem);

} // namespace poetry_text
