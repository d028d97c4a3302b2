/*
 * Checks how a playback position in milliseconds picks a timed entry, and how an entry is matched
 * to a section, line and character. Expected results are indexes into one shared JSON list, so the
 * order of its entries is part of the test data. Each position in the table is looked up twice, in
 * the raw JSON array and in the list poemWords() parses from it, and both must agree. Small
 * hand-written entries cover what the shared list cannot show.
 */
#include "pages/poetry/audio_timing_logic.h"

#include "support/environment.h"

#include <QJsonDocument>
#include <QTest>

namespace {

// Text that is not a valid JSON array comes back as an empty array, without an error, so a slip in
// a literal shows up as entries not found.
QJsonArray parse(const char *json)
{
    return QJsonDocument::fromJson(json).array();
}

// Entries 0–400 and 400–900, a gap, then 1000–1200 overlapped by a later 1100–1300, and
// malformed or absurd entries the search must step over.
const char *kWords = R"([
  {"start_ms": 0, "end_ms": 400, "section": "title", "line": -1, "char_index": 0},
  {"start_ms": 400, "end_ms": 900, "section": "body", "line": 0, "char_index": 1},
  {"start_ms": "950", "end_ms": 990, "section": "body", "line": 0, "char_index": 2},
  {"end_ms": 1000, "section": "body", "line": 0, "char_index": 3},
  {"start_ms": 1000.9, "end_ms": 1200.7, "section": "body", "line": 1, "char_index": 0},
  {"start_ms": 1100, "end_ms": 1300, "section": "body", "line": 1, "char_index": 1},
  {"start_ms": -1e300, "end_ms": 1e300, "section": "body", "line": 9, "char_index": 9}
])";

} // namespace

// Which character a recitation position lights, and which cell an entry names.
class TestAudioTimingLogic : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    // Ranges are half-open: 399 still belongs to 0–400, while 400 already belongs to 400–900.
    void active_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<int>("expected"); // index into kWords, -1 for none
        QTest::newRow("start of the first") << qint64(0) << 0;
        QTest::newRow("last millisecond of the first") << qint64(399) << 0;
        QTest::newRow("boundary belongs to the next") << qint64(400) << 1;
        // At 900 entry 1 is over and entries 2 and 3 are malformed, so the search runs on to entry
        // 6, whose huge range holds it.
        QTest::newRow("end is outside, the wide entry holds it") << qint64(900) << 6;
        // Entry 6 starts far below zero, yet -1 must find nothing: a negative position is refused
        // whatever the ranges say.
        QTest::newRow("negative position") << qint64(-1) << -1;
        QTest::newRow("times cut toward zero") << qint64(1000) << 4;
        QTest::newRow("earlier entry wins an overlap") << qint64(1150) << 4;
        // 1200.7 is cut to 1200 and the end is exclusive, so entry 4 is over and entry 5 takes the
        // position.
        QTest::newRow("cut end") << qint64(1200) << 5;
        QTest::newRow("absurd range still compares") << qint64(5000) << 6;
    }

    void active()
    {
        QFETCH(qint64, position);
        QFETCH(int, expected);
        // Expected indexes 4 to 6 lie after the malformed entries 2 and 3, so the parsed form must
        // still count those two.
        const QJsonArray words = parse(kWords);
        const std::optional<QJsonObject> entry = activePoemWord(words, position);
        if (expected < 0)
            QVERIFY(!entry);
        else
            QCOMPARE(entry, std::optional<QJsonObject>(words.at(expected).toObject()));
        // The parsed form the recitation ticks use answers the same.
        QCOMPARE(activePoemWordIndex(poemWords(words), position), qsizetype(expected));
    }

    // Needs its own list, because the last entry of kWords covers any position from zero to far
    // beyond a recording and would fill the gap.
    void gapLightsNothing()
    {
        const QJsonArray words =
            parse(R"([{"start_ms": 0, "end_ms": 400}, {"start_ms": 500, "end_ms": 900}])");
        QVERIFY(!activePoemWord(words, 450));
        QCOMPARE(activePoemWordIndex(poemWords(words), 450), qsizetype(-1));
        QVERIFY(!activePoemWord({}, 0));
    }

    void wordAt_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("section");
        QTest::addColumn<qint64>("line");
        QTest::addColumn<qint64>("index");
        QTest::addColumn<bool>("at");
        const QByteArray body(R"({"section":"body","line":2.0,"char_index":3})");
        QTest::newRow("match, 2.0 equals 2") << body << "body" << qint64(2) << qint64(3) << true;
        QTest::newRow("other section") << body << "title" << qint64(2) << qint64(3) << false;
        QTest::newRow("other line") << body << "body" << qint64(1) << qint64(3) << false;
        QTest::newRow("other character") << body << "body" << qint64(2) << qint64(4) << false;
        QTest::newRow("header") << QByteArray(R"({"section":"author","line":-1,"char_index":0})") << "author"
                                << qint64(-1) << qint64(0) << true;
        QTest::newRow("missing line matches no line") << QByteArray(R"({"section":"body","char_index":0})")
                                                      << "body" << qint64(0) << qint64(0) << false;
        QTest::newRow("text numbers do not count")
            << QByteArray(R"({"section":"body","line":"0","char_index":0})") << "body" << qint64(0)
            << qint64(0) << false;
    }

    void wordAt()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QString, section);
        QFETCH(qint64, line);
        QFETCH(qint64, index);
        QFETCH(bool, at);
        QCOMPARE(isPoemWordAt(QJsonDocument::fromJson(entry).object(), section, line, index), at);
    }

    // With no active entry no cell may match, not even on line -1, which header entries use.
    void noEntryIsNowhere()
    {
        for (const QString &section : {poem_section::title, poem_section::body})
            for (const qint64 line : {-1, 0, 1})
                QVERIFY(!isPoemWordAt(std::nullopt, section, line, 0));
    }
};

QTEST_GUILESS_MAIN(TestAudioTimingLogic)
#include "test_audio_timing_logic.moc"
