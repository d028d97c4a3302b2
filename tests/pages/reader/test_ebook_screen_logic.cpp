/*
 * Table-driven checks of the pure functions that turn chapter data and window widths into what the
 * ebook screen shows: gaps between words, clock times, chapter and player lines, and column
 * geometry. A slot with a _data partner runs once per row and fetches its columns by name, so
 * names and types must agree between the two. No state passes from one slot to the next, and
 * neither a server nor a player is needed.
 */
#include "pages/reader/ebook_screen_logic.h"

#include <QTest>

using namespace ebook;

class TestEbookScreenLogic : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void gapsBetweenWords_data()
    {
        // Each gap is what follows the word at the same index, so both lists have the same length.
        // After the last word a space is expected, whatever the source ends with.
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QStringList>("gaps");
        const QString s(" ");
        QTest::newRow("punctuation") << "Hello, world!" << QStringList{"Hello", ",", "world", "!"}
                                     << QStringList{"", s, "", s};
        QTest::newRow("contraction") << "don't" << QStringList{"do", "n't"} << QStringList{"", s};
        // With no source to search, the characters alone decide: nothing after "(" and nothing
        // between "below" and ")".
        QTest::newRow("no text: punctuation decides")
            << QString() << QStringList{"(", "see", "below", ")"} << QStringList{"", s, "", s};
        QTest::newRow("runs of spaces become one")
            << "Mole   worked \t hard" << QStringList{"Mole", "worked", "hard"} << QStringList{s, s, s};
        QTest::newRow("other characters between words are dropped")
            << "Mole -- worked" << QStringList{"Mole", "worked"} << QStringList{s, s};
        // A word that is not found gets a plain space and must not upset the matching of those
        // after it: "hard" and "." still touch.
        QTest::newRow("a word missing from the text")
            << "Mole worked hard." << QStringList{"Mole", "toiled", "hard", "."} << QStringList{s, s, "", s};
        // The space before the opening quote is the gap of "said"; the quote itself has none, so
        // "Come" follows it directly.
        QTest::newRow("quote opens without a space")
            << "He said “Come”" << QStringList{"He", "said", "“", "Come", "”"}
            << QStringList{s, s, "", "", s};
        QTest::newRow("one word") << "Yes." << QStringList{"Yes."} << QStringList{s};
        QTest::newRow("no words") << "Yes." << QStringList{} << QStringList{};
    }

    void gapsBetweenWords()
    {
        QFETCH(QString, source);
        QFETCH(QStringList, words);
        QFETCH(QStringList, gaps);
        QCOMPARE(wordGaps(source, words), gaps);
    }

    void clockText_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0:00";
        QTest::newRow("61 s") << qint64(61'000) << "1:01";
        // One millisecond short of an hour: the time is cut down to whole seconds, as rounding
        // would already give 1:00:00.
        QTest::newRow("59:59") << qint64(3'599'999) << "59:59";
        QTest::newRow("an hour") << qint64(3'600'000) << "1:00:00";
        QTest::newRow("1:02:05") << qint64(3'725'000) << "1:02:05";
        QTest::newRow("negative") << qint64(-5) << "0:00";
    }

    void clockText()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        // The qualifier is needed: inside this class the plain name finds the slot, not the
        // function under test. The same holds for bodyGeometry.
        QCOMPARE(ebook::clockText(ms), text);
    }

    void chapterTexts()
    {
        const QJsonObject full{
            {"number", 2}, {"label", "Chapter Two"}, {"title", "The Boat"}, {"translated_title", "小船"}};
        // The translated title is preferred, and the plain title stands in when there is none, as
        // in the next object.
        QCOMPARE(chapterLine(full), QStringLiteral("第 2 章 · 小船"));
        // The kicker is the label in capitals, else "CHAPTER" with the number, else empty.
        QCOMPARE(chapterKicker(full), QStringLiteral("CHAPTER TWO"));
        const QJsonObject numbered{{"number", 3}, {"title", "Snow"}};
        QCOMPARE(chapterLine(numbered), QStringLiteral("第 3 章 · Snow"));
        QCOMPARE(chapterKicker(numbered), QStringLiteral("CHAPTER 3"));
        const QJsonObject bare{{"title", "Snow"}};
        // Without a number the separator stays, leading space included.
        QCOMPARE(chapterLine(bare), QStringLiteral(" · Snow"));
        QCOMPARE(chapterKicker(bare), QString());
    }

    void playerTexts()
    {
        QList<QJsonObject> cues;
        // Sentence 5 alone has no translation, for the fallback checked at the end.
        for (int i = 0; i < 30; ++i)
            cues.append(
                QJsonObject{{"source_text", QStringLiteral("Sentence %1.").arg(i)},
                            {"translated_text", i == 5 ? QString() : QStringLiteral("第%1句。").arg(i)}});
        QCOMPARE(playerCaption(cues, -1, Layout::Paragraph),
                 QStringLiteral("点播放开始朗读，或点任意中文句子从那里听起"));
        QCOMPARE(playerCount(cues, -1, -1), QStringLiteral("共 30 句"));
        // Both indexes count from zero and are shown from one: paragraph 1 and cue 4 read as 2 and
        // 5. A cue of -1 means nothing has been reached yet.
        QCOMPARE(playerCount(cues, 1, 4), QStringLiteral("第 2 段 · 第 5 / 30 句"));
        QCOMPARE(playerCaption(cues, 4, Layout::Paragraph), QStringLiteral("Sentence 4."));
        QCOMPARE(playerCaption(cues, 4, Layout::Pure), QStringLiteral("第4句。"));
        // The pure layout captions with the translation, but an empty one falls back to the source
        // text.
        QCOMPARE(playerCaption(cues, 5, Layout::Pure), QStringLiteral("Sentence 5."));
    }

    void bodyGeometry_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("paperMax");
        QTest::addColumn<int>("paper");
        QTest::addColumn<int>("margin");
        QTest::addColumn<int>("toc");
        QTest::addColumn<int>("vocab");
        QTest::addColumn<bool>("covers");
        // In these rows the margin is half the room beside the paper, less 8: (1120 - 760) / 2 - 8
        // = 172. A panel covers the paper when it is wider than the margin, as 220 is here; in the
        // next row 280 and 292 both fit into 292.
        QTest::newRow("1120, paragraph") << 1120 << 760 << 760 << 172 << 220 << 240 << true;
        QTest::newRow("1360, paragraph") << 1360 << 760 << 760 << 292 << 280 << 292 << false;
        QTest::newRow("1360, split") << 1360 << 1080 << 1080 << 132 << 220 << 240 << true;
        // The window limits the paper here: 1120 - 64 = 1056, under the allowed 1080, which leaves
        // (1120 - 1056) / 2 - 8 = 24.
        QTest::newRow("1120, split") << 1120 << 1080 << 1056 << 24 << 220 << 240 << true;
    }

    void bodyGeometry()
    {
        QFETCH(int, width);
        QFETCH(int, paperMax);
        QFETCH(int, paper);
        QFETCH(int, margin);
        QFETCH(int, toc);
        QFETCH(int, vocab);
        QFETCH(bool, covers);
        const BodyGeometry g = ebook::bodyGeometry(width, paperMax);
        QCOMPARE(g.paperWidth, paper);
        QCOMPARE(g.margin, margin);
        QCOMPARE(g.tocWidth, toc);
        QCOMPARE(g.vocabWidth, vocab);
        QCOMPARE(g.tocCoversPaper, covers);
        QCOMPARE(g.vocabCoversPaper, covers);
    }
};

QTEST_GUILESS_MAIN(TestEbookScreenLogic)
#include "test_ebook_screen_logic.moc"
