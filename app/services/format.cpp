/*
 * Turns JSON values, timestamps, minute counts and names into the text and colours a page shows.
 * fmtDate, shownText and coverUrlOf pass their value through jsonText, so a number or a flag is
 * accepted where text is expected. Dates go to parseIsoDateTime, which tries a fixed-position
 * reader before a regular expression; fmtDate then converts to local time. Input that cannot be
 * used gives an empty result, a default or the text itself.
 */
#include "services/format.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

QString jsonText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // 9.0e15 lies just under 2^53, so a whole number below it is exact as a double and fits
        // qint64: 12.0 is written "12". Others take the shortest form that reads back as the same
        // double.
        if (std::isfinite(d) && std::trunc(d) == d && std::abs(d) < 9.0e15)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

QString shownText(const QJsonValue &value)
{
    return value.isArray() || value.isObject() ? QString() : jsonText(value);
}

namespace {

// Reads `count` ASCII digits, or gives -1 at the first other character; a real value is never
// negative. The caller must have checked that the range lies inside the text.
int digits(QStringView text, qsizetype from, qsizetype count)
{
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// The shape the server writes, "2024-03-05T23:30:00Z" (fractions and an offset such as
// "+08:00" allowed), read without the regular expression: study lists read thousands of these
// on every redraw. Nothing when the text has another shape or impossible values; the full
// reader then decides.
std::optional<QDateTime> parseServerDateTime(QStringView t)
{
    // Nineteen characters of date and time plus at least one of zone: the length is tested first
    // so that the fixed positions, up to t[19], can be read.
    if (t.size() < 20 || t[4] != u'-' || t[7] != u'-' || t[10] != u'T' || t[13] != u':' || t[16] != u':')
        return std::nullopt;
    const int year = digits(t, 0, 4), month = digits(t, 5, 2), day = digits(t, 8, 2);
    const int hour = digits(t, 11, 2), minute = digits(t, 14, 2), second = digits(t, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    qsizetype at = 19;
    int millis = 0;
    if (t[at] == u'.') {
        const qsizetype start = ++at;
        while (at < t.size() && t[at] >= u'0' && t[at] <= u'9')
            ++at;
        if (at == start)
            return std::nullopt;
        // Cut to milliseconds, not rounded, and padded on the right: ".5" is 500, ".123456" is
        // 123.
        const QString fraction = t.mid(start, std::min<qsizetype>(3, at - start)).toString();
        millis = fraction.leftJustified(3, QLatin1Char('0')).toInt();
    }
    int offsetSeconds = 0;
    // The zone must end the text. If the fraction ran to the end, `at` equals the size, neither
    // test holds and t[at] is not read.
    if (at == t.size() - 1 && t[at] == u'Z') {
        // UTC
    } else if (at == t.size() - 6 && (t[at] == u'+' || t[at] == u'-') && t[at + 3] == u':') {
        const int hours = digits(t, at + 1, 2), minutes = digits(t, at + 4, 2);
        if (hours < 0 || minutes < 0 || hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (t[at] == u'-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, millis);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, QTimeZone(offsetSeconds));
}

} // namespace

std::optional<QDateTime> parseIsoDateTime(const QString &text)
{
    if (auto fast = parseServerDateTime(text))
        return fast;
    // Extended and basic forms; the time part, the seconds and the zone are optional.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[T ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)"
        R"(( ?[zZ]| ?([+-])(\d\d)(?::?(\d\d))?)?)?$)"));
    // Groups 1 to 3 are the date, 4 to 7 the time with its fraction, 8 the whole zone, 9 to 11 an
    // offset's sign, hours and minutes. In "20240305" group 1 first takes six digits, then backs
    // off to four so that month and day get two each.
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;

    const int year = m.captured(1).toInt();
    const QDate date(year, m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    if (!m.hasCaptured(4))
        return QDateTime(date, QTime(0, 0));

    const int hour = m.captured(4).toInt();
    const int minute = m.hasCaptured(5) ? m.captured(5).toInt() : 0;
    const int second = m.hasCaptured(6) ? m.captured(6).toInt() : 0;
    int millis = 0;
    if (m.hasCaptured(7))
        millis = m.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt();
    const QTime time(hour, minute, second, millis);
    if (!time.isValid())
        return std::nullopt;

    if (!m.hasCaptured(8))
        return QDateTime(date, time); // no zone: local time

    int offsetSeconds = 0;
    // Group 9 is set only for a signed offset; "Z" leaves the offset at 0.
    if (m.hasCaptured(9)) {
        const int hours = m.captured(10).toInt();
        const int minutes = m.hasCaptured(11) ? m.captured(11).toInt() : 0;
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (m.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    return QDateTime(date, time, QTimeZone(offsetSeconds));
}

QString fmtDate(const QJsonValue &value)
{
    const QString text = jsonText(value);
    const auto parsed = parseIsoDateTime(text);
    if (!parsed)
        return text;
    // The day is taken after the conversion: 23:30 UTC on 5 March is 6 March at UTC+8.
    const QDate local = parsed->toLocalTime().date();
    return QStringLiteral("%1-%2-%3")
        .arg(local.year())
        .arg(local.month(), 2, 10, QLatin1Char('0'))
        .arg(local.day(), 2, 10, QLatin1Char('0'));
}

QString fmtDuration(qint64 minutes)
{
    const qint64 hours = minutes / 60;
    // % keeps the sign of its left side, so 60 is added to hold the rest within 0..59.
    const qint64 rest = ((minutes % 60) + 60) % 60;
    if (hours <= 0)
        return QStringLiteral("%1 分").arg(rest);
    return QStringLiteral("%1 时 %2 分").arg(hours).arg(rest);
}

QString clockText(qint64 ms, ClockStyle style)
{
    const qint64 seconds = std::max<qint64>(0, ms) / 1000;
    const QLatin1Char zero('0');
    // 3723 seconds give "1:02:03" with `hours` set and "62:03" without. The hours field is not
    // padded, whatever `padMinutes` says.
    if (style.hours && seconds >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600)
            .arg(seconds / 60 % 60, 2, 10, zero)
            .arg(seconds % 60, 2, 10, zero);
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, style.padMinutes ? 2 : 0, 10, zero)
        .arg(seconds % 60, 2, 10, zero);
}

QString coverUrlOf(const QJsonObject &item)
{
    const QJsonValue cover = item.value(QLatin1String("cover"));
    if (!cover.isObject())
        return {};
    return jsonText(cover.toObject().value(QLatin1String("url")));
}

int coverColorIndexOf(const QJsonObject &item)
{
    const QJsonValue id = item.value(QLatin1String("id"));
    if (!id.isDouble() || !std::isfinite(id.toDouble()))
        return 0;
    // In floating point, so an id beyond the 64-bit range cannot overflow.
    double index = std::fmod(std::trunc(id.toDouble()), 5.0);
    // fmod keeps the sign: an id of -1 stays -1 here and becomes 4.
    if (index < 0)
        index += 5.0;
    return static_cast<int>(index);
}

CoverColors coverColorsOf(const QJsonObject &item)
{
    // The number of rows must match the divisor in coverColorIndexOf: with fewer, a high index
    // would read past the table.
    static constexpr QRgb pairs[5][2] = {
        {0xFF8F84F0, 0xFF6A5FE6}, {0xFFE0A94A, 0xFFC98A2F}, {0xFF6478D6, 0xFF4F61C2},
        {0xFF4FAE8B, 0xFF3D9576}, {0xFFD97A6B, 0xFFC95F50},
    };
    const int index = coverColorIndexOf(item);
    return {QColor::fromRgba(pairs[index][0]), QColor::fromRgba(pairs[index][1])};
}

QString leadingCharacters(const QString &text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    // `end` moves only to a boundary that was found, so a text shorter than `count` comes back
    // whole and a count of 0 gives empty text.
    for (int taken = 0; taken < count; ++taken) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        end = next;
    }
    return text.left(end);
}

QString initialsOf(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("?");
    // Cut first, then upper-cased, so the result may be longer than two: "ßa" gives "SSA".
    return leadingCharacters(name, 2).toUpper();
}
