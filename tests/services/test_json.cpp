/*
 * Parses small JSON records and compares what json::integer gives for "id" with an expected
 * qint64. Qt Test runs integer() once for each row of integer_data(), so a further case needs only
 * a further row. The fallback passed is -1 throughout, so a result of -1 in these rows means that
 * no number was found.
 */
#include "services/json.h"

#include "support/environment.h"

#include <QJsonDocument>
#include <QTest>

#include <limits>

// Reading server numbers as integers: truncated, defaulted, and held within qint64.
class TestJson : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    void integer_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<qint64>("expected");

        constexpr qint64 max = std::numeric_limits<qint64>::max();
        constexpr qint64 min = std::numeric_limits<qint64>::min();
        QTest::newRow("whole") << QByteArray(R"({"id":42})") << qint64(42);
        QTest::newRow("fraction truncated") << QByteArray(R"({"id":12.9})") << qint64(12);
        QTest::newRow("negative fraction truncated") << QByteArray(R"({"id":-12.9})") << qint64(-12);
        QTest::newRow("beyond int") << QByteArray(R"({"id":3e9})") << qint64(3000000000);
        QTest::newRow("far above qint64") << QByteArray(R"({"id":1e19})") << max;
        // This is 2^63, one more than a qint64 can hold; the expected result is the upper bound,
        // not a wrapped negative number.
        QTest::newRow("just above qint64") << QByteArray(R"({"id":9223372036854775808})") << max;
        QTest::newRow("far below qint64") << QByteArray(R"({"id":-1e19})") << min;
        QTest::newRow("lowest qint64") << QByteArray(R"({"id":-9223372036854775808})") << min;
        QTest::newRow("huge") << QByteArray(R"({"id":1e300})") << max;
        // A number inside a string is not converted: "5" gives the fallback, like an absent
        // member.
        QTest::newRow("text") << QByteArray(R"({"id":"5"})") << qint64(-1);
        QTest::newRow("missing") << QByteArray(R"({})") << qint64(-1);
    }

    void integer()
    {
        QFETCH(QByteArray, record);
        QFETCH(qint64, expected);
        const QJsonObject object = QJsonDocument::fromJson(record).object();
        QCOMPARE(json::integer(object, QLatin1String("id"), -1), expected);
    }
};

QTEST_GUILESS_MAIN(TestJson)
#include "test_json.moc"
