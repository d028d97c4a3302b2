#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cmath>
#include <limits>
#include <optional>

// Reading server records with the system's defaults: a missing number is 0, missing text is
// empty, a flag counts only when it is JSON true.
namespace json {

inline QString str(const QJsonObject &o, QLatin1StringView key, const QString &fallback = {})
{
    const QJsonValue v = o.value(key);
    return v.isString() ? v.toString() : fallback;
}

// A double cut toward zero and held within qint64: casting one beyond it would be undefined.
// Not a number gives the fallback.
inline qint64 truncated(double value, qint64 fallback = 0)
{
    const double d = std::trunc(value);
    if (std::isnan(d))
        return fallback;
    // 2^63 is exact as a double; the largest qint64 is not, so the upper test is ">=".
    constexpr double twoTo63 = 9223372036854775808.0;
    if (d >= twoTo63)
        return std::numeric_limits<qint64>::max();
    if (d < -twoTo63)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(d);
}

// Numbers are truncated through toDouble(): QJsonValue::toInt() gives 0 for 12.9. A number
// beyond qint64 is held at its nearest end.
inline qint64 integer(const QJsonValue &v, qint64 fallback = 0)
{
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        return fallback;
    return truncated(v.toDouble());
}

inline qint64 integer(const QJsonObject &o, QLatin1StringView key, qint64 fallback = 0)
{
    return integer(o.value(key), fallback);
}

inline double number(const QJsonObject &o, QLatin1StringView key, double fallback = 0)
{
    const QJsonValue v = o.value(key);
    return v.isDouble() ? v.toDouble() : fallback;
}

inline std::optional<qint64> optInteger(const QJsonObject &o, QLatin1StringView key)
{
    const QJsonValue v = o.value(key);
    if (!v.isDouble())
        return std::nullopt;
    return integer(v);
}

// Sums and differences of numbers read from the server, held at the ends of qint64: each
// number may sit at an end already, and an overflowing sum would be undefined.
inline qint64 plus(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

inline qint64 minus(qint64 a, qint64 b)
{
    qint64 difference = 0;
    if (__builtin_sub_overflow(a, b, &difference))
        return b < 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return difference;
}

inline bool flag(const QJsonObject &o, QLatin1StringView key)
{
    const QJsonValue v = o.value(key);
    return v.isBool() && v.toBool();
}

inline QJsonObject obj(const QJsonObject &o, QLatin1StringView key)
{
    return o.value(key).toObject();
}

inline QJsonArray arr(const QJsonObject &o, QLatin1StringView key)
{
    return o.value(key).toArray();
}

} // namespace json
