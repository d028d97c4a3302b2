#pragma once

#include "base/errors.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// What the endpoint files share: the method names and small readers of answers.
namespace apicall {

// GCC cannot build QStringLiteral inside a co_await expression; texts used there live here.
inline const QString GET = QStringLiteral("GET");
inline const QString POST = QStringLiteral("POST");
inline const QString PUT = QStringLiteral("PUT");
inline const QString DELETE = QStringLiteral("DELETE");

inline QString id(qint64 value)
{
    return QString::number(value);
}

// The answer's `data` as an object; anything else is a TypeError.
inline QJsonObject requireObject(const QJsonValue &data)
{
    if (!data.isObject())
        throw TypeError();
    return data.toObject();
}

} // namespace apicall
