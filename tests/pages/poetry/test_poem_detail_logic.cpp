/*
 * Checks the decisions behind the poem detail page as plain functions of a JSON record, a pointer
 * position or a playback time. Most tests are tables that pass a small record to one function and
 * compare the text or list it returns, with odd types and missing fields among the rows.
 * Recitation is the one object with state: it takes its words first, then play and position
 * changes, and reports through its return values whether anything has to be redrawn.
 */
#include "pages/poetry/poem_detail_logic.h"

#include "support/environment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace poem_detail;

namespace {

// Malformed JSON silently becomes an empty object, so a broken fixture looks like a poem without
// any fields.
QJsonObject parse(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

// The detail's decisions without painting: passages and their notes, the copied text, the
// recitation address, where an annotation card opens and what a recitation lights.
class TestPoemDetailLogic : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    void passages_data()
    {
        QTest::addColumn<QByteArray>("poem");
        QTest::addColumn<QStringList>("available");
        QTest::addColumn<QString>("first");
        // The result follows a fixed order, not that of the record: QJsonObject sorts its keys,
        // which would put annotation first. An empty object still counts as a passage, unlike null
        // below.
        QTest::newRow("all three, in table order")
            << QByteArray(R"({"appreciation":{},"translation":{},"annotation":{}})")
            << QStringList{"translation", "annotation", "appreciation"} << "translation";
        QTest::newRow("only appreciation") << QByteArray(R"({"appreciation":{"text":"x"}})")
                                           << QStringList{"appreciation"} << "appreciation";
        QTest::newRow("null is absent") << QByteArray(R"({"translation":null,"annotation":{}})")
                                        << QStringList{"annotation"} << "annotation";
        // With nothing available the first passage is still "translation", so the name returned
        // need not be in the available list.
        QTest::newRow("none") << QByteArray("{}") << QStringList{} << "translation";
    }

    void passages()
    {
        QFETCH(QByteArray, poem);
        QFETCH(QStringList, available);
        QFETCH(QString, first);
        QCOMPARE(availablePassages(parse(poem)), available);
        QCOMPARE(firstPassage(parse(poem)), first);
    }

    void notes_data()
    {
        QTest::addColumn<QByteArray>("passage");
        QTest::addColumn<QString>("note");
        // The notice about generated text wins over the author, who is not named at all.
        QTest::newRow("generated") << QByteArray(R"({"ai_generated":true,"author":"编辑部"})")
                                   << "本段由 AI 生成，仅供参考";
        QTest::newRow("author") << QByteArray(R"({"ai_generated":false,"author":"编辑部"})") << "——编辑部";
        // Only a JSON true counts: the number 1 is ignored and the author is shown as usual.
        QTest::newRow("flag must be true") << QByteArray(R"({"ai_generated":1,"author":"甲"})") << "——甲";
        // An empty author gives an empty note, not a dash with nothing after it.
        QTest::newRow("nothing") << QByteArray(R"({"author":""})") << "";
    }

    void notes()
    {
        QFETCH(QByteArray, passage);
        QFETCH(QString, note);
        QCOMPARE(passageNote(parse(passage)), note);
    }

    void flags()
    {
        const QJsonObject poem =
            parse(R"({"interaction":{"favorited":true,"memorizing":"true","mastered":1}})");
        // The three values read as true, "true" and 1, and only the real boolean sets its flag. A
        // poem without an interaction object has every flag off.
        QVERIFY(interactionFlag(poem, QLatin1StringView("favorited")));
        QVERIFY(!interactionFlag(poem, QLatin1StringView("memorizing")));
        QVERIFY(!interactionFlag(poem, QLatin1StringView("mastered")));
        QVERIFY(!interactionFlag(QJsonObject(), QLatin1StringView("favorited")));
    }

    void copied_data()
    {
        QTest::addColumn<QByteArray>("poem");
        QTest::addColumn<QString>("text");
        // The header is the title, a dot, then dynasty and author; the poem's lines follow. Pinyin
        // and translation are in the record to show that they are not copied.
        QTest::newRow("whole") << QByteArray(R"({"title":"静夜思","dynasty_name":"唐","author_name":"李白",
            "lines":["床前明月光，疑是地上霜。","举头望明月，低头思故乡。"],
            "pinyin_lines":[[{"h":"床","p":"chuáng"}]],"translation":{"text":"不复制"}})")
                               << "静夜思 · 唐 李白\n床前明月光，疑是地上霜。\n举头望明月，低头思故乡。";
        // The missing dynasty takes its space with it, so the author follows the dot directly.
        QTest::newRow("no dynasty") << QByteArray(R"({"title":"题","author_name":"某","lines":["甲"]})")
                                    << "题 · 某\n甲";
        // The header keeps its line break even when no lines follow, while without a header, as in
        // the next row, there is no leading break.
        QTest::newRow("title only") << QByteArray(R"({"title":"题","lines":[]})") << "题\n";
        QTest::newRow("no header") << QByteArray(R"({"lines":["甲","乙"]})") << "甲\n乙";
        QTest::newRow("numbers keep their text")
            << QByteArray(R"({"title":1984,"lines":[3.5]})") << "1984\n3.5";
    }

    void copied()
    {
        QFETCH(QByteArray, poem);
        QFETCH(QString, text);
        QCOMPARE(copyText(parse(poem)), text);
    }

    void recitationAddress_data()
    {
        QTest::addColumn<QString>("address"); // audio.url as the server sends it
        QTest::addColumn<QString>("url");
        // Blanks around the address are trimmed, and the one inside the path is encoded as %20.
        QTest::newRow("https") << " https://cdn.example/a b.mp3 "
                               << "https://cdn.example/a%20b.mp3";
        // An address without a scheme but with a host is given https.
        QTest::newRow("scheme-relative") << "//cdn.example/a.mp3"
                                         << "https://cdn.example/a.mp3";
        QTest::newRow("http") << "http://127.0.0.1:8080/a.mp3"
                              << "http://127.0.0.1:8080/a.mp3";
        QTest::newRow("file refused") << "file:///etc/passwd"
                                      << "";
        // A bare path has no host, and it is not resolved against one; the result is empty, as for
        // the other refused addresses.
        QTest::newRow("relative refused") << "/media/a.mp3"
                                          << "";
        QTest::newRow("other scheme refused") << "ftp://x/a.mp3"
                                              << "";
        QTest::newRow("no host") << "https:///a.mp3"
                                 << "";
        QTest::newRow("empty") << ""
                               << "";
    }

    void recitationAddress()
    {
        QFETCH(QString, address);
        QFETCH(QString, url);
        QCOMPARE(recitationUrl(QJsonObject{{"audio", QJsonObject{{"url", address}}}}), url);
        // A poem without audio gives the same empty text as a refused address, so callers have one
        // case to check.
        QCOMPARE(recitationUrl(QJsonObject()), QString());
    }

    void cardPlacement_data()
    {
        QTest::addColumn<QPointF>("pointer");
        QTest::addColumn<int>("left");
        // The placement sets either a top or a bottom, and -1 stands here for the one left unset.
        QTest::addColumn<int>("top");    // -1: opens above
        QTest::addColumn<int>("bottom"); // -1: opens below
        // A window of 1000 by 800: below the pointer above y = 496, else above it.
        QTest::newRow("upper part opens below") << QPointF(300, 100) << 276 << 116 << -1;
        // The bottom is measured up from the window's lower edge: 800 - 600 + 16 = 216.
        QTest::newRow("lower 38 % opens above") << QPointF(300, 600) << 276 << -1 << 216;
        // The line is at 62 % of the height, 0.62 * 800 = 496, and a pointer exactly on it already
        // opens above: 800 - 496 + 16 = 320.
        QTest::newRow("at the line opens above") << QPointF(300, 496) << 276 << -1 << 320;
        // 10 - 24 = -14 would leave the window, so the left edge is held at 12.
        QTest::newRow("left edge kept 12 in") << QPointF(10, 100) << 12 << 116 << -1;
        // 990 - 24 = 966 is too far right. The limit is 668, which leaves 320 for the card and 12
        // for the margin.
        QTest::newRow("right edge kept 12 in") << QPointF(990, 100) << 668 << 116 << -1;
    }

    void cardPlacement()
    {
        QFETCH(QPointF, pointer);
        QFETCH(int, left);
        QFETCH(int, top);
        QFETCH(int, bottom);
        const CardPlacement placement = annotationCardPlacement(pointer, QSize(1000, 800));
        QCOMPARE(placement.left, left);
        QCOMPARE(placement.top.value_or(-1), top);
        QCOMPARE(placement.bottom.value_or(-1), bottom);
    }

    void narrowWindowKeepsTheLeftMargin()
    {
        // In a window 300 wide the right limit would be 300 - 12 - 320 = -32. The left margin has
        // to win over it, or the card would start outside the window.
        QCOMPARE(annotationCardPlacement(QPointF(200, 10), QSize(300, 600)).left, 12);
    }

    void recitationLightsAndClears()
    {
        Recitation recitation;
        // Words of the title have line -1, so the section is needed to tell where a word belongs.
        // Nothing covers the time from 400 to 500, which gives the test its gap.
        recitation.setWords(poemWords(QJsonDocument::fromJson(R"([
            {"start_ms": 0, "end_ms": 400, "section": "title", "line": -1, "char_index": 0},
            {"start_ms": 500, "end_ms": 900, "section": "body", "line": 0, "char_index": 1}])")
                                          .array()));
        // Positions before the player says it plays light nothing.
        QVERIFY(!recitation.setPosition(100));
        QCOMPARE(recitation.litIndex(), qsizetype(-1));

        // Both setters return true only when something changed, which lets the caller skip
        // needless repaints.
        QVERIFY(recitation.setPlaying(true));
        QVERIFY(recitation.setPosition(100));
        QCOMPARE(recitation.litIndex(), qsizetype(0));
        QVERIFY(!recitation.setPosition(200)); // the same entry: nothing to redraw
        QVERIFY(recitation.setPosition(450));  // a gap clears it
        QVERIFY(!recitation.litWord());
        // The second entry runs from 500 to 900, so 600 lights it straight out of the gap.
        QVERIFY(recitation.setPosition(600));
        QVERIFY(recitation.litWord()->isAt(QStringLiteral("body"), 0, 1));

        // Stop, pause or the end: nothing lit, not reciting.
        QVERIFY(recitation.setPlaying(false));
        QVERIFY(!recitation.reciting());
        QVERIFY(!recitation.litWord());
        QVERIFY(!recitation.setPlaying(false));

        // A new poem while something is lit starts dark.
        QVERIFY(recitation.setPlaying(true));
        // The start of an entry belongs to it, so position 0 lights the word that begins at 0.
        QVERIFY(recitation.setPosition(0));
        // Replacing the words must drop the lit one at once, as its index would point into the old
        // list. The same position then finds nothing and reports no change.
        recitation.setWords({});
        QVERIFY(!recitation.litWord());
        QVERIFY(!recitation.setPosition(0));
    }
};

// Runs without a GUI application, so these functions must not come to depend on widgets.
QTEST_GUILESS_MAIN(TestPoemDetailLogic)
#include "test_poem_detail_logic.moc"
