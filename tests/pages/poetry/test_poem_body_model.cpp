/*
 * Checks how a poem record in JSON becomes the rows, paragraphs and runs of cells that the card
 * draws, without building a widget. Most tests hand a record to buildPoemBody and compare how the
 * text is grouped, which run carries which annotation and where variant markers land. Others drive
 * single stages: poemAnnotations and poemVariants read the record, poemSourceRows uses both to
 * make cells marked with their note, and poemAnnotationRuns groups cells into runs. Annotations
 * and variants are referred to by their index in the record's lists.
 */
#include "pages/poetry/poem_body_model.h"

#include "support/environment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

// Stops the whole program on a broken fixture. An empty object would otherwise pass through, and a
// test that expects no rows would succeed for the wrong reason.
QJsonObject parse(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad fixture: %s", qPrintable(error.errorString()));
    return document.object();
}

// Pairs characters with pinyin one UTF-16 unit at a time, so it suits only text without emoji or
// other surrogate pairs, which would be split into two cells.
QJsonArray pinyinLine(const QString &characters, const QStringList &pinyin)
{
    QJsonArray cells;
    // value(i) gives an empty string past the end of the list, so the pinyin may be shorter than
    // the text.
    for (qsizetype i = 0; i < characters.size(); ++i)
        cells.append(QJsonObject{{"h", QString(characters.at(i))}, {"p", pinyin.value(i)}});
    return cells;
}

QString textOf(const PoemRun &run)
{
    QString text;
    for (const PoemCell &cell : run.cells)
        text += cell.h;
    return text;
}

// Flattens runs to their texts, so one comparison checks both the order of the characters and
// where each run begins and ends.
QStringList runTexts(const QList<PoemRun> &runs)
{
    QStringList out;
    for (const PoemRun &run : runs)
        out << textOf(run);
    return out;
}

// A verse poem with pinyin: two notes, two variants on the first line, one without a line.
QJsonObject versePoem()
{
    // start and length count cells within a line, from 0: start 2 with length 3 covers cells 2 to
    // 4, 明月光.
    QJsonObject poem = parse(R"({
        "title": "静夜思", "genre": "shi", "has_pinyin": true,
        "annotations": [
            {"line": 0, "start": 2, "length": 3, "term": "明月光", "text": "明亮的月光。"},
            {"line": 1, "start": 0, "length": 2, "term": "举头", "text": "抬头。"}
        ],
        "variants": [
            {"line": 0, "text": "明月光", "alternative": "看月光", "note": "宋本作“床前看月光”。"},
            {"line": 0, "note": "一本作“山月”。"},
            {"text": "疑是", "alternative": "遥看"}
        ]
    })");
    // The record has no "lines": with has_pinyin set, the text itself comes from these cells.
    // Marks carry empty pinyin, and the second line gives pinyin for its first two characters
    // only.
    poem.insert("pinyin_lines",
                QJsonArray{pinyinLine(QStringLiteral("床前明月光，疑是地上霜。"),
                                      {"chuáng", "qián", "míng", "yuè", "guāng", "", "yí", "shì", "dì",
                                       "shàng", "shuāng", ""}),
                           pinyinLine(QStringLiteral("举头望明月，低头思故乡。"), {"jǔ", "tóu"})});
    return poem;
}

} // namespace

// What the poem card draws, from the record alone: cells with pinyin, runs under one
// annotation, variant markers, in verse, lyric and prose.
class TestPoemBodyModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    void verseWithPinyin()
    {
        const PoemBodyModel body = buildPoemBody(versePoem());
        QCOMPARE(body.layout, QStringLiteral("shi"));
        // One centred row per phrase.
        QCOMPARE(body.rows.size(), 4);
        // Characters without a note each get their own run, while 明月光 stays whole and takes the
        // comma that follows it.
        QCOMPARE(runTexts(body.rows.at(0).runs), (QStringList{"床", "前", "明月光，"}));
        QCOMPARE(runTexts(body.rows.at(1).runs), (QStringList{"疑", "是", "地", "上", "霜。"}));
        QCOMPARE(runTexts(body.rows.at(2).runs), (QStringList{"举头", "望", "明", "月，"}));

        // The note's stretch is one run; the comma after it is drawn without the underline.
        const PoemRun &moon = body.rows.at(0).runs.at(2);
        // The annotation is an index into body.annotations, and -1 further down means the run has
        // none.
        QCOMPARE(moon.annotation, 0);
        // The run has four cells, and underlined counts from its start: 3 covers 明月光 and leaves
        // out the comma.
        QCOMPARE(moon.underlined, 3);
        QCOMPARE(body.annotations.at(moon.annotation).term, QStringLiteral("明月光"));
        const PoemRun &raise = body.rows.at(2).runs.at(0);
        QCOMPARE(raise.annotation, 1);
        QCOMPARE(raise.underlined, 2);
        QCOMPARE(body.rows.at(0).runs.at(0).annotation, -1);
        QCOMPARE(body.rows.at(0).runs.at(0).underlined, 0);

        // Cells know their place (every cell counted) and their pinyin.
        const PoemCell &shuang = body.rows.at(1).runs.at(4).cells.at(0);
        QCOMPARE(shuang.h, QStringLiteral("霜"));
        QCOMPARE(shuang.p, QStringLiteral("shuāng"));
        QCOMPARE(shuang.line, 0);
        // The index runs through the whole source line and does not restart with the phrase: 床 is
        // 0, the comma 5, 疑 6 and 霜 10.
        QCOMPARE(shuang.index, 10);
        QCOMPARE(body.rows.at(3).runs.at(0).cells.at(0).p, QString()); // past the given pinyin

        // Markers stand beside the row that ends the line: both line-0 variants, and the one
        // without a line, which counts as line 0.
        QCOMPARE(body.rows.at(0).variants, QList<int>{});
        QCOMPARE(body.rows.at(1).variants, (QList<int>{0, 1, 2}));
        QCOMPARE(body.rows.at(3).variants, QList<int>{});
        // This variant has a note as well, but the pair of text and alternative is preferred; the
        // note is used when there is no such pair, as in the next check.
        QCOMPARE(poemVariantText(body.variants.at(0)), QStringLiteral("明月光 一作 看月光"));
        QCOMPARE(poemVariantText(body.variants.at(1)), QStringLiteral("一本作“山月”。"));
    }

    void verseWithoutPinyin()
    {
        // has_pinyin is the text "true" here, not a boolean, and must not count. If it did, the
        // card would wait for pinyin cells and come out empty, as in pinyinPromisedButMissing.
        const PoemBodyModel body = buildPoemBody(
            parse(R"({"lines": ["床前明月光，疑是地上霜。", "", "🌙月"], "has_pinyin": "true"})"));
        // The empty line draws nothing; the emoji is one character.
        QCOMPARE(body.rows.size(), 3);
        const PoemRun &comma = body.rows.at(0).runs.last();
        QCOMPARE(textOf(comma), QStringLiteral("光，"));
        // The second argument selects the dense prose width: the same character is 34 in verse and
        // 28 in prose.
        QCOMPARE(rubyCellWidth(comma.cells.at(0), false), 34);
        QCOMPARE(rubyCellWidth(comma.cells.at(1), false), 18);
        QCOMPARE(rubyCellWidth(comma.cells.at(0), true), 28);
        QCOMPARE(comma.cells.at(0).p, QString());
        QCOMPARE(runTexts(body.rows.at(2).runs), (QStringList{"🌙", "月"}));
        // The empty line draws no row but still uses up a line number, so the third line keeps
        // number 2. Annotations and the recitation address cells by these numbers.
        QCOMPARE(body.rows.at(2).runs.at(1).cells.at(0).line, 2);
        // The emoji is two UTF-16 units but one cell, so 月 has index 1 and not 2.
        QCOMPARE(body.rows.at(2).runs.at(1).cells.at(0).index, 1);
    }

    void pinyinPromisedButMissing()
    {
        // There is no falling back to "lines" once pinyin is promised: the body stays empty.
        const PoemBodyModel body = buildPoemBody(parse(R"({"has_pinyin": true, "lines": ["床前明月光"]})"));
        QVERIFY(body.rows.isEmpty());
    }

    void lyricKeepsALineTogether()
    {
        const PoemBodyModel body = buildPoemBody(parse(R"({
            "genre": "ci", "lines": ["争渡，争渡，惊起一滩鸥鹭。", "", "兴尽晚回舟"],
            "annotations": [{"line": 0, "start": 6, "length": 4, "term": "惊起一滩", "text": "…"}],
            "variants": [{"line": 2, "note": "甲"}]
        })"));
        QCOMPARE(body.layout, QStringLiteral("ci"));
        // Three phrases share the first row, as a lyric is not split at commas, and the empty line
        // adds no row.
        QCOMPARE(body.rows.size(), 2);
        QCOMPARE(runTexts(body.rows.at(0).runs),
                 (QStringList{"争", "渡，", "争", "渡，", "惊起一滩", "鸥", "鹭。"}));
        QCOMPARE(body.rows.at(0).runs.at(4).underlined, 4);
        QCOMPARE(body.rows.at(1).variants, QList<int>{0});
    }

    void proseRunsAreSingleCharacters()
    {
        const PoemBodyModel body = buildPoemBody(parse(R"({
            "title": "爱莲说", "lines": ["甲乙。", "」丙丁", "", "」"],
            "annotations": [{"line": 0, "start": 0, "length": 2, "term": "甲乙", "text": "注"}],
            "variants": [{"line": 0, "note": "零"}, {"line": 1, "note": "一"}, {"line": 3, "note": "三"}]
        })"));
        QCOMPARE(body.layout, QStringLiteral("prose"));
        // Prose fills paragraphs and leaves rows empty; the verse and lyric layouts fill rows.
        QVERIFY(body.rows.isEmpty());
        // The closing mark joins the line before; the line of one mark merges whole; the empty
        // line goes.
        QCOMPARE(body.paragraphs.size(), 2);
        QCOMPARE(runTexts(body.paragraphs.at(0).runs), (QStringList{"甲", "乙。」"}));
        QCOMPARE(runTexts(body.paragraphs.at(1).runs), (QStringList{"丙", "丁」"}));
        // Each annotated character carries the note on its own; marks after it are plain.
        QCOMPARE(body.paragraphs.at(0).runs.at(0).annotation, 0);
        QCOMPARE(body.paragraphs.at(0).runs.at(1).annotation, 0);
        // The run is 乙。」, three cells, of which only the first is underlined.
        QCOMPARE(body.paragraphs.at(0).runs.at(1).underlined, 1);
        // Moved cells keep their own place for the recitation highlight.
        const PoemCell &moved = body.paragraphs.at(0).runs.at(1).cells.at(2);
        QCOMPARE(moved.line, 1);
        QCOMPARE(moved.index, 0);
        // Markers follow the cells that carry them: line 3's single mark went to paragraph 1.
        QCOMPARE(body.paragraphs.at(0).variants, QList<int>{0});
        QCOMPARE(body.paragraphs.at(1).variants, (QList<int>{1, 2}));
    }

    void badRangesAreSkipped_data()
    {
        QTest::addColumn<QByteArray>("annotation");
        QTest::addColumn<QList<int>>("covered"); // cells of line 0 that carry it
        QTest::newRow("plain") << QByteArray(R"({"line":0,"start":1,"length":2})") << QList<int>{1, 2};
        QTest::newRow("fractions cut")
            << QByteArray(R"({"line":0.9,"start":1.7,"length":2.2})") << QList<int>{1, 2};
        // A range that begins inside the line is clipped at its end: of cells 3 to 11 only cell 3
        // exists.
        QTest::newRow("past the row's end")
            << QByteArray(R"({"line":0,"start":3,"length":9})") << QList<int>{3};
        QTest::newRow("start past the end")
            << QByteArray(R"({"line":0,"start":40,"length":2})") << QList<int>{};
        QTest::newRow("no line") << QByteArray(R"({"start":0,"length":2})") << QList<int>{};
        QTest::newRow("no start") << QByteArray(R"({"line":0,"length":2})") << QList<int>{};
        QTest::newRow("no length") << QByteArray(R"({"line":0,"start":0})") << QList<int>{};
        QTest::newRow("negative length") << QByteArray(R"({"line":0,"start":2,"length":-3})") << QList<int>{};
        // The whole range is dropped, not clipped to the two cells, 0 and 1, that it would still
        // reach.
        QTest::newRow("negative start") << QByteArray(R"({"line":0,"start":-1,"length":3})") << QList<int>{};
        // Converting a double beyond the integer's range is undefined in C++, so such a value has
        // to be caught before the conversion. It is dropped, while the merely too long 9 above is
        // clipped.
        QTest::newRow("huge length") << QByteArray(R"({"line":0,"start":0,"length":1e300})") << QList<int>{};
        // Just above the largest signed 64-bit integer, about 9.22e18, so it cannot be converted
        // even though it looks close.
        QTest::newRow("huge start") << QByteArray(R"({"line":0,"start":9.3e18,"length":1})") << QList<int>{};
        QTest::newRow("huge line") << QByteArray(R"({"line":1e19,"start":0,"length":1})") << QList<int>{};
        QTest::newRow("text numbers")
            << QByteArray(R"({"line":"0","start":"0","length":"2"})") << QList<int>{};
        QTest::newRow("line beyond the poem")
            << QByteArray(R"({"line":7,"start":0,"length":2})") << QList<int>{};
    }

    void badRangesAreSkipped()
    {
        QFETCH(QByteArray, annotation);
        QFETCH(QList<int>, covered);
        QJsonObject poem = parse(R"({"lines": ["甲乙丙丁"]})");
        poem.insert("annotations", QJsonArray{parse(annotation)});
        // Annotations and variants are read first, because poemSourceRows needs both to mark the
        // cells.
        const QList<PoemAnnotation> annotations = poemAnnotations(poem);
        const QList<QList<PoemCell>> rows = poemSourceRows(poem, annotations, poemVariants(poem));
        QList<int> got;
        // The record has one annotation, so a cell that carries it has note 0. Reading the marks
        // back gives the cells really covered.
        for (const PoemCell &cell : rows.at(0))
            if (cell.note == 0)
                got << cell.index;
        QCOMPARE(got, covered);
        // And the body builds without fault either way.
        QCOMPARE(buildPoemBody(poem).rows.size(), 1);
    }

    void laterAnnotationHoldsASharedCell()
    {
        // The ranges cover cells 0 to 2 and 2 to 3, so both claim cell 2, 丙. The later one takes
        // it, and the first run shrinks to 甲乙.
        const QJsonObject poem = parse(R"({"lines": ["甲乙丙丁"], "annotations": [
            {"line": 0, "start": 0, "length": 3}, {"line": 0, "start": 2, "length": 2}]})");
        const PoemBodyModel body = buildPoemBody(poem);
        QCOMPARE(runTexts(body.rows.at(0).runs), (QStringList{"甲乙", "丙丁"}));
        QCOMPARE(body.rows.at(0).runs.at(0).annotation, 0);
        QCOMPARE(body.rows.at(0).runs.at(1).annotation, 1);
    }

    void badVariantLines()
    {
        const QJsonObject poem = parse(R"({"lines": ["甲", "乙"], "variants": [
            {"line": 1.9, "note": "a"}, {"line": 1e300, "note": "b"}, {"line": -1, "note": "c"},
            {"line": 4, "note": "d"}, {"line": "1", "note": "e"}]})");
        const PoemBodyModel body = buildPoemBody(poem);
        // 1.9 is line 1; a text line counts as missing (line 0); the others stand nowhere.
        QCOMPARE(body.rows.at(0).variants, QList<int>{4});
        QCOMPARE(body.rows.at(1).variants, QList<int>{0});
    }

    void displayRows()
    {
        // The first argument is the number of phrases, and true keeps them in one row. No phrases
        // means no rows at all, not one empty row.
        QCOMPARE(poemDisplayRows(0, false), QList<QList<int>>{});
        QCOMPARE(poemDisplayRows(0, true), QList<QList<int>>{});
        QCOMPARE(poemDisplayRows(3, false), (QList<QList<int>>{{0}, {1}, {2}}));
        QCOMPARE(poemDisplayRows(3, true), (QList<QList<int>>{{0, 1, 2}}));
    }

    void runMarksNeverStartARun()
    {
        QList<PoemCell> cells;
        for (const QString &h : {QStringLiteral("「"), QStringLiteral("甲"), QStringLiteral("："),
                                 QStringLiteral("…"), QStringLiteral("乙")}) {
            PoemCell cell;
            cell.h = h;
            cell.note = 0;
            cells << cell;
        }
        // Only the last cell loses its note, so 乙 must begin a new run even with merging on.
        cells.last().note = -1;
        // The opening quote is no run mark; the colon and ellipsis are. With the merge on, the
        // cells of one note share a run; a cell without a note always starts its own.
        QCOMPARE(runTexts(poemAnnotationRuns(cells, true)), (QStringList{"「甲：…", "乙"}));
        // With the merge off each character starts a run, but the colon and the ellipsis still
        // join 甲, since a run mark may not stand first.
        QCOMPARE(runTexts(poemAnnotationRuns(cells, false)), (QStringList{"「", "甲：…", "乙"}));
        // A run of marks only is underlined whole.
        PoemCell comma;
        // Marks at the end of a run are normally left out of the underline. Here no character
        // comes before them, so both cells count.
        comma.h = QStringLiteral("，");
        comma.note = 2;
        const QList<PoemRun> marks = poemAnnotationRuns({comma, comma}, true);
        QCOMPARE(marks.size(), 1);
        QCOMPARE(marks.at(0).underlined, 2);
    }

    void narrowCells_data()
    {
        // A text is narrow when it is not empty and holds nothing but marks or blanks; one
        // ordinary character makes it wide, as "，月" shows.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("narrow");
        QTest::newRow("comma") << "，" << true;
        QTest::newRow("two marks") << "。」" << true;
        QTest::newRow("ellipsis") << "…" << true;
        QTest::newRow("dash") << "—" << true;
        QTest::newRow("ideographic space") << "\u3000" << true;
        QTest::newRow("tab") << "\t" << true;
        QTest::newRow("character") << "月" << false;
        QTest::newRow("mark and character") << "，月" << false;
        QTest::newRow("latin letter") << "a" << false;
        QTest::newRow("empty") << "" << false;
    }

    void narrowCells()
    {
        QFETCH(QString, text);
        QFETCH(bool, narrow);
        QCOMPARE(isNarrowCellText(text), narrow);
    }
};

// Creates no GUI application, so the model has to stay free of widgets and fonts for these tests
// to run.
QTEST_GUILESS_MAIN(TestPoemBodyModel)
#include "test_poem_body_model.moc"
