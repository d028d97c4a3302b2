#pragma once

#include <QColor>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// Text helpers every page shares: dates, durations and a content item's cover.

// The text form of a JSON value: strings as they are, numbers as written, true/false, empty
// text for null or a missing value, objects and lists as compact JSON.
QString jsonText(const QJsonValue &value);

// A value as a name or a caption shows it: the text form of text, a number or true/false, and
// empty text for a list or an object, which hold no text a reader could use ("[]" is no name).
QString shownText(const QJsonValue &value);

// The one ISO-8601 reader of the app: a date ("2024-03-05") or a date-time with "T" or a space
// ("2024-03-05T23:30:00", fractions of a second, "Z" or an offset such as "+08:00", "+0800"
// or "+08"). A date-time without a zone is local time. Nothing for anything else, including
// impossible dates such as 2024-02-30.
std::optional<QDateTime> parseIsoDateTime(const QString &text);

// The calendar date of a value, in local time: "2024-03-06". Text that is no date comes back
// unchanged; a missing value gives empty text.
QString fmtDate(const QJsonValue &value);

// Minutes as "59 分" or "2 时 15 分".
QString fmtDuration(qint64 minutes);

// A stopwatch's or a track's time as clock text. Minutes and seconds ("1:05"); `padMinutes`
// makes it "01:05"; `hours` starts an hours field from an hour up ("1:02:03"), else minutes
// keep counting ("62:03"). Below zero reads as 0; parts of a second are dropped.
struct ClockStyle
{
    bool padMinutes = false;
    bool hours = false;
};
QString clockText(qint64 ms, ClockStyle style = {});

// The first `count` user-perceived characters of `text`: an emoji or a letter with its marks
// counts as one.
QString leadingCharacters(const QString &text, int count);

// The first two user-perceived characters of a name, upper-cased; "?" for an empty name.
QString initialsOf(const QString &name);

// A content item's `cover`.`url` as text; empty when there is none.
QString coverUrlOf(const QJsonObject &item);

// The gradient of a cover without a picture: start (top left) and end (bottom right).
struct CoverColors
{
    QColor start;
    QColor end;
};
// The pair picked by the item's `id` modulo 5 (0 when absent; -1 picks the last pair).
CoverColors coverColorsOf(const QJsonObject &item);
// The index coverColorsOf picks, 0..4.
int coverColorIndexOf(const QJsonObject &item);
