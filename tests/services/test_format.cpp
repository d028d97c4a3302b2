/*
 * Checks the functions that turn dates, durations, clock times, covers and names into what is
 * displayed, each from a table of inputs and expected results. The date rows depend on the time
 * zone that initTestCase sets before any of them run. Most test slots bear the name of the
 * function they check and hide it inside the class, so the calls go through the global scope with
 * a leading "::".
 */
#include "services/format.h"

#include "support/environment.h"

#include <QJsonObject>
#include <QTest>

#include <ctime>

class TestFormat : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        // A user eight hours east of UTC, without daylight saving.
        qputenv("TZ", "Asia/Shanghai");
        // Makes the C library read TZ again; otherwise it may keep a zone it took in earlier.
        // Setting the zone after prepare() ensures that this one holds for all rows.
        tzset();
    }

    // A time with a zone is moved to local time before its date is taken: 23:30 UTC is 07:30 the
    // next day. Missing and null values give empty text, and text that is not a complete, valid
    // date comes back unchanged.
    void fmtDate_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << "";
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << "";
        QTest::newRow("not a date") << QJsonValue("昨天") << "昨天";
        QTest::newRow("impossible day") << QJsonValue("2024-02-30") << "2024-02-30";
        QTest::newRow("leading space is no date") << QJsonValue(" 2024-03-05") << " 2024-03-05";
        QTest::newRow("utc crosses midnight") << QJsonValue("2024-03-05T23:30:00Z") << "2024-03-06";
        // 15:59:59 UTC is 23:59:59 local and still the 5th; one second later it is midnight and
        // the 6th.
        QTest::newRow("utc just before local midnight") << QJsonValue("2024-03-05T15:59:59Z") << "2024-03-05";
        QTest::newRow("utc at local midnight") << QJsonValue("2024-03-05T16:00:00Z") << "2024-03-06";
        QTest::newRow("fraction and z") << QJsonValue("2024-03-05T23:30:00.123456z") << "2024-03-06";
        QTest::newRow("own offset") << QJsonValue("2024-03-05T23:30:00+08:00") << "2024-03-05";
        // 20:30 at -05:00 is 01:30 UTC on the 6th, or 09:30 local. The next two rows write the
        // same offset in shorter forms.
        QTest::newRow("western offset") << QJsonValue("2024-03-05T20:30:00-05:00") << "2024-03-06";
        QTest::newRow("offset without colon") << QJsonValue("2024-03-05T20:30:00-0500") << "2024-03-06";
        QTest::newRow("offset hours only") << QJsonValue("2024-03-05T20:30-05") << "2024-03-06";
        QTest::newRow("basic form") << QJsonValue("20240305T233000Z") << "2024-03-06";
        QTest::newRow("no zone is local") << QJsonValue("2024-03-05 23:30:00") << "2024-03-05";
        // A bare date has no time to convert, so it must not shift by a day.
        QTest::newRow("date only") << QJsonValue("2024-03-05") << "2024-03-05";
        // The year loses its leading zeros while month and day keep two digits.
        QTest::newRow("year not padded") << QJsonValue("0099-01-02") << "99-01-02";
        QTest::newRow("bad hour") << QJsonValue("2024-03-05T25:00:00Z") << "2024-03-05T25:00:00Z";
        QTest::newRow("impossible day with a time")
            << QJsonValue("2024-02-30T10:00:00Z") << "2024-02-30T10:00:00Z";
        QTest::newRow("offset of 24 hours")
            << QJsonValue("2024-03-05T20:30:00+24:00") << "2024-03-05T20:30:00+24:00";
        // The fraction is not rounded up, which would carry this time over midnight into the 6th.
        QTest::newRow("milliseconds before local midnight")
            << QJsonValue("2024-03-05T15:59:59.999Z") << "2024-03-05";
        QTest::newRow("empty fraction") << QJsonValue("2024-03-05T23:30:00.Z") << "2024-03-05T23:30:00.Z";
        QTest::newRow("trailing text") << QJsonValue("2024-03-05T23:30:00Zx") << "2024-03-05T23:30:00Zx";
        // The digits of the number are read as a date without separators, 2024 03 05. The 12 in
        // the next row can't be read so and is returned as text.
        QTest::newRow("number read as its text") << QJsonValue(20240305) << "2024-03-05";
        QTest::newRow("number that is no date") << QJsonValue(12) << "12";
    }
    void fmtDate()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, expected);
        QCOMPARE(::fmtDate(value), expected);
    }

    // Hours appear from 60 minutes on, even with 0 minutes left: 135 is 2 hours and 15 minutes.
    // For -5 the minutes wrap into 0..59 and give 55, with no hour shown.
    void fmtDuration_data()
    {
        QTest::addColumn<qint64>("minutes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0") << qint64(0) << "0 分";
        QTest::newRow("59") << qint64(59) << "59 分";
        QTest::newRow("60") << qint64(60) << "1 时 0 分";
        QTest::newRow("135") << qint64(135) << "2 时 15 分";
        QTest::newRow("negative keeps minutes in 0..59") << qint64(-5) << "55 分";
    }
    void fmtDuration()
    {
        QFETCH(qint64, minutes);
        QFETCH(QString, expected);
        QCOMPARE(::fmtDuration(minutes), expected);
    }

    // Milliseconds are cut, not rounded, so 59999 shows 59 seconds, and negative times show as
    // zero. Without hours the minutes simply run on: 3723 seconds read 62:03, but 1:02:03 with
    // hours. Once an hour is shown the minutes take two digits even if padding is off; below one
    // hour the hour field is left out.
    void clockText_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<bool>("padMinutes");
        QTest::addColumn<bool>("hours");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << qint64(0) << false << false << "0:00";
        QTest::newRow("zero, padded") << qint64(0) << true << false << "00:00";
        QTest::newRow("parts of a second dropped") << qint64(59'999) << false << false << "0:59";
        QTest::newRow("seconds padded") << qint64(65'000) << false << false << "1:05";
        QTest::newRow("minutes padded") << qint64(65'000) << true << false << "01:05";
        QTest::newRow("ten minutes padded") << qint64(600'000) << true << false << "10:00";
        QTest::newRow("minutes past an hour") << qint64((62 * 60 + 3) * 1000) << false << false << "62:03";
        QTest::newRow("100 minutes padded") << qint64(6'000'000) << true << false << "100:00";
        QTest::newRow("hours: under an hour") << qint64(3'599'000) << false << true << "59:59";
        QTest::newRow("hours: one hour") << qint64(3'600'000) << false << true << "1:00:00";
        QTest::newRow("hours: minutes padded")
            << qint64((3600 + 2 * 60 + 3) * 1000) << false << true << "1:02:03";
        QTest::newRow("hours: many") << qint64(100 * 3'600'000LL) << false << true << "100:00:00";
        QTest::newRow("negative") << qint64(-5000) << false << false << "0:00";
        QTest::newRow("negative, padded") << qint64(-5000) << true << true << "00:00";
    }
    void clockText()
    {
        QFETCH(qint64, ms);
        QFETCH(bool, padMinutes);
        QFETCH(bool, hours);
        QFETCH(QString, expected);
        // The two flags are given by position: padding first, then hours. Both are bool, so
        // swapping them would still compile.
        QCOMPARE(::clockText(ms, ClockStyle{padMinutes, hours}), expected);
    }

    // The expected pairs match the id's remainder by 5, kept non-negative: 7 gives 2, -1 gives 4,
    // and 12.9 is first cut to 12 and gives 2. A missing id, a text id and one far beyond the
    // integer range all land on pair 0.
    void coverColorsOf_data()
    {
        QTest::addColumn<QJsonObject>("item");
        QTest::addColumn<int>("pair");
        QTest::addColumn<QRgb>("start");
        QTest::addColumn<QRgb>("end");
        QTest::newRow("no id") << QJsonObject{} << 0 << QRgb(0xFF8F84F0) << QRgb(0xFF6A5FE6);
        QTest::newRow("7") << QJsonObject{{"id", 7}} << 2 << QRgb(0xFF6478D6) << QRgb(0xFF4F61C2);
        QTest::newRow("-1") << QJsonObject{{"id", -1}} << 4 << QRgb(0xFFD97A6B) << QRgb(0xFFC95F50);
        QTest::newRow("12.9 truncates")
            << QJsonObject{{"id", 12.9}} << 2 << QRgb(0xFF6478D6) << QRgb(0xFF4F61C2);
        QTest::newRow("text id") << QJsonObject{{"id", "7"}} << 0 << QRgb(0xFF8F84F0) << QRgb(0xFF6A5FE6);
        QTest::newRow("huge") << QJsonObject{{"id", 1e300}} << 0 << QRgb(0xFF8F84F0) << QRgb(0xFF6A5FE6);
    }
    void coverColorsOf()
    {
        QFETCH(QJsonObject, item);
        QFETCH(int, pair);
        QFETCH(QRgb, start);
        QFETCH(QRgb, end);
        QCOMPARE(coverColorIndexOf(item), pair);
        const CoverColors colors = ::coverColorsOf(item);
        // Compared with their alpha, so the colours must also be fully opaque.
        QCOMPARE(colors.start.rgba(), start);
        QCOMPARE(colors.end.rgba(), end);
    }

    // A gap at any level, whether no cover, a cover that is not an object, or a missing or null
    // url, gives empty text. A url that is present is neither trimmed nor completed, so its
    // leading space survives.
    void coverUrlOf_data()
    {
        QTest::addColumn<QJsonObject>("item");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no cover") << QJsonObject{} << "";
        QTest::newRow("cover not an object") << QJsonObject{{"cover", "x.png"}} << "";
        QTest::newRow("no url") << QJsonObject{{"cover", QJsonObject{}}} << "";
        QTest::newRow("null url") << QJsonObject{{"cover", QJsonObject{{"url", QJsonValue::Null}}}} << "";
        QTest::newRow("url kept as is")
            << QJsonObject{{"cover", QJsonObject{{"url", " //cdn/a b.png"}}}} << " //cdn/a b.png";
    }
    void coverUrlOf()
    {
        QFETCH(QJsonObject, item);
        QFETCH(QString, expected);
        QCOMPARE(::coverUrlOf(item), expected);
    }

    // A user-perceived character is never cut: an emoji sequence or a letter with its mark
    // counts as one.
    void leadingCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << "" << 2 << "";
        QTest::newRow("shorter than asked") << "晴" << 2 << "晴";
        // The family is three emoji held together by invisible joiners, 8 UTF-16 units in all.
        // With the "a" the result is 9 units long although only 2 characters were asked for, so
        // cutting by string length would split it.
        QTest::newRow("family emoji")
            << QStringLiteral("👨‍👩‍👧ab") << 2 << QStringLiteral("👨‍👩‍👧a");
        // The letter and its accent are two code points but one visible character, so a count of 1
        // must keep both.
        QTest::newRow("combining mark") << QStringLiteral("e\u0301mile") << 1 << QStringLiteral("e\u0301");
    }
    void leadingCharacters()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(QString, expected);
        QCOMPARE(::leadingCharacters(text, count), expected);
    }
};

QTEST_GUILESS_MAIN(TestFormat)
#include "test_format.moc"
