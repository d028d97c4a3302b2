/*
 * Compares the reader's presentation functions with exact expected results, with no window, server
 * or player involved. The table-driven checks come in pairs: a slot ending in `_data` declares
 * columns and rows, and Qt Test runs its partner once per row, where QFETCH reads the columns by
 * name. The remaining slots call the functions directly with values at the edges of their ranges.
 * The class has no fields, so the slots depend neither on each other nor on their order. Glyphs
 * are judged by the geometry of their QPainterPath and never drawn, so an application without a
 * GUI is enough.
 */
#include "pages/reader/reader_screen_logic.h"

#include <QJsonObject>
#include <QTest>

// The reader screen's texts, the header's second line, the track steps and the mode glyphs.
class TestReaderScreenLogic : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void timeText_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        // The qint64 casts are needed: Qt Test checks the type of each streamed value against its
        // column, and a bare int would abort the run.
        QTest::newRow("zero") << qint64(0) << "0:00";
        QTest::newRow("below a second") << qint64(999) << "0:00";
        QTest::newRow("just under a minute") << qint64(59999) << "0:59";
        QTest::newRow("truncated seconds") << qint64(61500) << "1:01";
        // 3723 seconds stay 62 minutes and 3 seconds; there is no hours field to carry into.
        QTest::newRow("minutes not capped") << qint64((62 * 60 + 3) * 1000) << "62:03";
        QTest::newRow("negative") << qint64(-5000) << "0:00";
    }
    void timeText()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(reader::fmtMs(ms), text);
    }

    void speedTexts()
    {
        QStringList texts;
        for (double speed : reader::speeds)
            texts.append(reader::speedText(speed));
        // The order matters as much as the texts, since callers pick a speed by its index: 2 is
        // 1.25 and 3 is 1.0. A whole speed keeps one decimal, while 1.25 is not rounded to fit.
        QCOMPARE(texts, QStringList({"2.0", "1.5", "1.25", "1.0", "0.75", "0.5"}));
        QCOMPARE(reader::speedLabel(reader::defaultRateIndex), "切换倍速，当前 1.0 倍");
        QCOMPARE(reader::speedLabel(2), "切换倍速，当前 1.25 倍");
    }

    // The title is passed only to be compared with: a part that equals it is left out, because the
    // header already shows it. Both sides are trimmed before comparing, so "  Hen " matches "Hen".
    // When no part remains, the line is empty and has no stray separator.
    void subtitleLine_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("track");
        QTest::addColumn<QString>("line");
        QTest::newRow("both, subtitle first") << "Hen"
                                              << "小红母鸡"
                                              << "Hen · 原声"
                                              << "小红母鸡 · Hen · 原声";
        QTest::newRow("track equal to the title") << "Hen"
                                                  << "小红母鸡"
                                                  << "  Hen "
                                                  << "小红母鸡";
        QTest::newRow("subtitle equal to the title") << " Hen"
                                                     << "Hen"
                                                     << "Lesson 1"
                                                     << "Lesson 1";
        QTest::newRow("blank parts dropped") << "Hen"
                                             << "   "
                                             << ""
                                             << "";
        QTest::newRow("trimmed") << ""
                                 << " a "
                                 << " b "
                                 << "a · b";
    }
    void subtitleLine()
    {
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(QString, track);
        QFETCH(QString, line);
        QCOMPARE(reader::subtitleLine(title, subtitle, track), line);
    }

    void trackStepsWrapRound()
    {
        QCOMPARE(reader::previousTrackIndex(0, 2), 1);
        QCOMPARE(reader::nextTrackIndex(1, 2), 0);
        QCOMPARE(reader::previousTrackIndex(2, 3), 1);
        QCOMPARE(reader::nextTrackIndex(0, 1), 0);
        // An empty list gives index 0, so the wrap-round must not take a remainder by a count of
        // zero.
        QCOMPARE(reader::nextTrackIndex(0, 0), 0);
    }

    void seekFraction()
    {
        // With a duration of 0 the result is 0 instead of a division by zero. Otherwise it is
        // position over duration held within 0 and 1: 1500 of 1000 would be 1.5 and becomes 1.
        QCOMPARE(reader::seekFraction(500, 0), 0.0);
        QCOMPARE(reader::seekFraction(500, 1000), 0.5);
        QCOMPARE(reader::seekFraction(1500, 1000), 1.0);
        QCOMPARE(reader::seekFraction(-10, 1000), 0.0);
    }

    void playlistTexts()
    {
        QCOMPARE(reader::playlistTrackTitle("  Song ", 0), "Song");
        // A title of blanks counts as missing. The index starts at 0 and the number shown at 1, so
        // index 2 reads as 3.
        QCOMPARE(reader::playlistTrackTitle(" ", 2), "音频 3");
        QCOMPARE(reader::playlistSummary("Hen", 2), "Hen · 2 个音频");
        QCOMPARE(reader::playbackModeName(reader::PlaybackMode::TrackLoop), "单曲循环");
    }

    // The loop's arc must come round the lower left and end where the glyph says, not mirrored.
    void loopGlyphEndsWhereDrawn()
    {
        for (auto mode : {reader::PlaybackMode::ListLoop, reader::PlaybackMode::TrackLoop}) {
            const QPainterPath path = reader::playbackModePath(mode);
            QPointF arcEnd;
            // Element 0 is the arc's own starting move, so the search begins at 1. The next move
            // opens another part of the glyph, and the element just before it is where the arc
            // ended. Without a second move arcEnd stays at (0, 0) and the check below fails.
            for (int i = 1; i < path.elementCount(); ++i)
                if (path.elementAt(i).isMoveTo()) {
                    arcEnd = path.elementAt(i - 1);
                    break;
                }
            QVERIFY2(QLineF(arcEnd, QPointF(24, 21)).length() < 0.01, "the arc ends at (24, 21)");
            const QRectF bounds = path.boundingRect();
            QVERIFY(qAbs(bounds.left() - 2) < 0.1 && qAbs(bounds.bottom() - 32) < 0.1);
        }
        const QRectF shuffle = reader::playbackModePath(reader::PlaybackMode::Shuffle).boundingRect();
        QCOMPARE(shuffle, QRectF(QPointF(4, 5), QPointF(29, 31)));
    }

    // The item's title wins, then the track's, then a fixed text. A JSON null counts as no title,
    // while a number is turned into text.
    void waveStageTitle_data()
    {
        QTest::addColumn<QJsonObject>("item");
        QTest::addColumn<QJsonObject>("track");
        QTest::addColumn<QString>("title");
        QTest::newRow("item title") << QJsonObject{{"title", "Songs"}} << QJsonObject{{"title", "One"}}
                                    << "Songs";
        QTest::newRow("track title") << QJsonObject{} << QJsonObject{{"title", "One"}} << "One";
        QTest::newRow("null item title")
            << QJsonObject{{"title", QJsonValue::Null}} << QJsonObject{{"title", "One"}} << "One";
        QTest::newRow("neither") << QJsonObject{} << QJsonObject{} << "音频课程";
        QTest::newRow("a number as text") << QJsonObject{{"title", 42}} << QJsonObject{} << "42";
    }
    void waveStageTitle()
    {
        QFETCH(QJsonObject, item);
        QFETCH(QJsonObject, track);
        QFETCH(QString, title);
        QCOMPARE(reader::waveStageTitle(item, track), title);
    }

    void waveTexts()
    {
        QCOMPARE(reader::waveStatusText(true), "播放中 · 音频波形");
        QCOMPARE(reader::waveStatusText(false), "已暂停 · 音频波形");
    }

    void waveBars()
    {
        QCOMPARE(reader::waveBarOpacity(15), 0.92);
        QCOMPARE(reader::waveBarOpacity(0), 0.42);
        QCOMPARE(reader::waveBarOpacity(30), 0.42);
        // Bar 15 (190) at t = 0: sin(7.2) swings it between 0.68 and 1 of its 0.72 share.
        const double expected = 190 * 0.72 * (0.68 + 0.32 * (0.5 + 0.5 * std::sin(0.48 * 15)));
        // The sum comes to about 132.3. It is compared with a relative tolerance, since the order
        // of floating-point operations may differ from the one written here.
        QVERIFY(qFuzzyCompare(reader::waveBarHeight(15, 0), expected));
        // Time 1 gives the same height as time 0, so the swing can start over without a jump.
        QVERIFY(qFuzzyCompare(reader::waveBarHeight(15, 1), expected));
        QCOMPARE(reader::waveBarHeight(31, 0), 0.0);
    }
};

QTEST_GUILESS_MAIN(TestReaderScreenLogic)
#include "test_reader_screen_logic.moc"
