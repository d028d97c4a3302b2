/*
 * Builds the poem card widget from small JSON records and measures what it draws. Each record goes
 * through buildPoemBody into a PoemBody, which is usually given a width and the height that
 * follows from it, then shown. Runs are looked up by source line and cell index, and their edges
 * are mapped into body coordinates, so positions compare whatever parent widget a run sits in. The
 * last tests feed very long records to check the limit on cells, and light single cells.
 */
#include "pages/poetry/poem_body.h"

#include "pages/poetry/poetry_prose_paragraph.h"
#include "support/environment.h"
#include "support/fake_platform.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>

namespace {

// Broken JSON is not reported here: it yields an empty object, so a typo in a fixture shows up
// later as missing rows or runs.
PoemBodyModel modelOf(const QByteArray &json)
{
    return buildPoemBody(QJsonDocument::fromJson(json).object());
}

// The distinct rows (by top edge, in body coordinates) the runs stand on.
int rowsUsed(PoemBody &body)
{
    // Runs on one row share a top edge and collapse into one entry, so the size of the set is the
    // number of rows.
    QSet<int> tops;
    for (PoemRubyRun *run : body.runs())
        tops.insert(run->mapTo(&body, QPoint(0, 0)).y());
    return int(tops.size());
}

} // namespace

// The poem card's content as drawn: cell widths, rows per layout, wrapping, markers.
class TestPoemBody : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        installFakePlatform();
    }

    void verseStandsOnePhraseARow()
    {
        PoemBody body(modelOf(R"({"lines": ["床前明月光，疑是地上霜。"]})"), true, {});
        // The height depends on how the text wraps, so it must be asked for the same width the
        // body is given.
        body.resize(600, body.heightForWidth(600));
        body.show();
        QCOMPARE(rowsUsed(body), 2);
        // Characters 34 wide, marks 18, and both phrases centred alike.
        PoemRubyRun *last = body.runAt(0, 4);
        // Index 4 is 光, and the comma at index 5 sits in the same run, so the run is 34 + 18 = 52
        // wide.
        QCOMPARE(last->width(), 34 + 18);
        const int left0 = body.runAt(0, 0)->mapTo(&body, QPoint()).x();
        // Marks take an index too: the comma is 5, so 6 is 疑, the first character of the second
        // phrase.
        const int left1 = body.runAt(0, 6)->mapTo(&body, QPoint()).x();
        QCOMPARE(left0, left1);
        // Five characters and a mark make 5 * 34 + 18 = 188; centred in 600 the row starts near
        // 206 and its middle is 300. The one pixel of slack absorbs integer halving.
        QVERIFY(qAbs((left0 + (left0 + 5 * 34 + 18)) / 2 - body.width() / 2) <= 1);
    }

    void lyricWrapsOnlyWhenNarrow()
    {
        // At verse widths this line takes 12 * 34 + 2 * 18 = 444, which fits in 700 but not in
        // 300.
        PoemBody body(modelOf(R"({"genre": "ci", "lines": ["常记溪亭日暮，沉醉不知归路。"]})"), true, {});
        body.resize(700, body.heightForWidth(700));
        body.show();
        QCOMPARE(rowsUsed(body), 1);
        body.resize(300, body.heightForWidth(300));
        // Polled rather than checked once, because the new layout after a resize may only arrive
        // through the event loop.
        QTRY_VERIFY(rowsUsed(body) > 1);
    }

    void proseCellsAreDenseAndMarkersFollow()
    {
        // The record names neither a genre nor a layout, yet it must come out as prose.
        PoemBody body(modelOf(R"({"title": "爱莲说", "lines": ["水陆草木之花，可爱者甚蕃。"],
                                  "variants": [{"line": 0, "note": "一作“甚繁”"}]})"),
                      true, {});
        body.resize(600, body.heightForWidth(600));
        body.show();
        QCOMPARE(body.findChildren<PoetryProseParagraph *>().size(), 1);
        QCOMPARE(body.runAt(0, 0)->width(), 28);
        QCOMPARE(body.runAt(0, 5)->width(), 28 + 18); // 花，
        const QList<PoemVariantMarker *> markers = body.markers();
        QCOMPARE(markers.size(), 1);
        // Index 12 is the full stop, which shares a run with 蕃 at 11, so the lookup has to find a
        // run by its later cells as well. The text is 11 * 28 + 2 * 18 = 344 wide and stays on one
        // row in 600, so comparing x alone is enough.
        QVERIFY(markers.at(0)->mapTo(&body, QPoint()).x() > body.runAt(0, 12)->mapTo(&body, QPoint()).x());
    }

    void rowWithTwoVariantsHasTwoMarkersOneBelowTheOther()
    {
        PoemBody body(modelOf(R"({"lines": ["甲乙，丙丁。"], "variants": [
                                   {"line": 0, "note": "一"}, {"line": 0, "note": "二"}]})"),
                      true, {});
        body.resize(500, body.heightForWidth(500));
        body.show();
        const QList<PoemVariantMarker *> markers = body.markers();
        QCOMPARE(markers.size(), 2);
        QCOMPARE(markers.at(0)->x(), markers.at(1)->x());
        QVERIFY(markers.at(1)->y() > markers.at(0)->y());
        // Beside the line's last row, at the card's right.
        const QPoint marker = markers.at(0)->mapTo(&body, QPoint());
        QVERIFY(marker.x() >= body.width() - 22);
        // Index 3 is 丙, the start of the second phrase, so the first marker belongs near that row
        // and not near 甲乙.
        QVERIFY(qAbs(marker.y() - body.runAt(0, 3)->mapTo(&body, QPoint()).y()) < 45);
    }

    // A cell is a widget: text of any length from the server shows a bounded beginning, cut
    // with "…", and the card builds no more cells than that.
    void longServerTextShowsABoundedBeginning_data()
    {
        // The column "first" is the accessible name of the first run; "cut" says whether the last
        // run's name ends with "…".
        QTest::addColumn<QJsonObject>("poem");
        QTest::addColumn<QString>("first");
        QTest::addColumn<bool>("cut");
        const QString verse = QStringLiteral("床前明月光疑是地上霜");
        QTest::newRow("a line of 100,000 characters")
            << QJsonObject{{"lines", QJsonArray{verse.repeated(10'000)}}} << QStringLiteral("床") << true;
        QTest::newRow("a prose line of 100,000 characters")
            << QJsonObject{{"text_layout", "prose"}, {"lines", QJsonArray{verse.repeated(10'000)}}}
            << QStringLiteral("床") << true;
        // The second emoji is several code points joined into one visible character. Each repeat
        // is two characters, giving 50,000, and the first run must hold 😀 whole, not half of its
        // surrogate pair.
        QTest::newRow("a line of 50,000 emoji")
            << QJsonObject{{"lines", QJsonArray{QStringLiteral("😀👩‍👩‍👧").repeated(25'000)}}}
            << QStringLiteral("😀") << true;
        // Every line is short here, 12 cells, but together they make 60,000: the limit has to hold
        // for the card as a whole, not just for a line.
        QJsonArray lines;
        for (int i = 0; i < 5'000; ++i)
            lines.append(QStringLiteral("床前明月光，疑是地上霜。"));
        QTest::newRow("5,000 lines") << QJsonObject{{"lines", lines}} << QStringLiteral("床") << true;
        QJsonArray cells;
        for (int i = 0; i < 100'000; ++i)
            cells.append(QJsonObject{{"h", "月"}, {"p", "yuè"}});
        // The excess sits inside a single cell, so counting cells would not catch it. The cell's
        // text is held to two characters, and no "…" marks the cut.
        QTest::newRow("a pinyin cell of 100,000 emoji")
            << QJsonObject{{"has_pinyin", true},
                           {"pinyin_lines",
                            QJsonArray{QJsonArray{QJsonObject{{"h", QStringLiteral("月").repeated(100'000)},
                                                              {"p", QStringLiteral("😀").repeated(50'000)}}}}}}
            << QStringLiteral("月月") << false;
        QTest::newRow("a pinyin line of 100,000 cells")
            << QJsonObject{{"has_pinyin", true}, {"pinyin_lines", QJsonArray{cells}}} << QStringLiteral("月")
            << true;
    }

    void longServerTextShowsABoundedBeginning()
    {
        QFETCH(QJsonObject, poem);
        QFETCH(QString, first);
        QFETCH(bool, cut);
        PoemBody body(buildPoemBody(poem), true, {});
        body.resize(800, body.heightForWidth(800));
        body.show();
        QVERIFY(QTest::qWaitForWindowExposed(&body));
        // Must come before the checks below, since constFirst and constLast may not be called on
        // an empty list.
        QVERIFY(!body.runs().isEmpty());
        QVERIFY2(body.runs().size() <= poemMostCells, qPrintable(QString::number(body.runs().size())));
        QCOMPARE(body.runs().constFirst()->accessibleName(), first);
        QCOMPARE(body.runs().constLast()->accessibleName().endsWith(QStringLiteral("…")), cut);
        // The run that carries the "…" has to be on show, not merely built, or the reader would
        // not learn that text is left out.
        QVERIFY(body.runs().constLast()->isVisible());
    }

    void litCellRepaintsAlone()
    {
        PoemBody body(modelOf(R"({"lines": ["甲乙丙"]})"), true, {});
        // The body is neither sized nor shown in this test: lighting works on the runs as the
        // constructor leaves them. setLit takes the source line and cell index, while isLit counts
        // within the run, so cell 1 of the line is cell 0 of its own run.
        body.setLit(0, 1);
        QVERIFY(body.runAt(0, 1)->isLit(0));
        QVERIFY(!body.runAt(0, 0)->isLit(0));
        body.setLit(-1, -1);
        QVERIFY(!body.runAt(0, 1)->isLit(0));
        body.setLit(5, 5); // nothing there: nothing lit, no fault
        // An unknown place gives a null run, so callers have to check before they use it.
        QVERIFY(!body.runAt(5, 5));
    }
};

// Widgets need a full QApplication, which this macro creates. The moc include below is needed
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestPoemBody)
#include "test_poem_body.moc"
