/*
 * Checks the rules for laying out a poem's text, without any widget: choosing between shi, ci and
 * prose, splitting a line into phrases, moving closing marks up to the line before, and indenting
 * passages. The first group of helpers builds small inputs from plain strings and turns results
 * back into strings, so the tables can be read as text. Poem lines are JSON arrays with one record
 * per character, whose `h` holds the text; closing marks are tested on lists of strings instead,
 * with a function that reads the text of a cell.
 */
#include "pages/poetry/poetry_theme_logic.h"

#include "support/environment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

// Text that is not a JSON object gives an empty object, not an error, so a typing mistake in a row
// would be tested as an empty record.
QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// One cell per character: {"h": c, "p": ""}.
QJsonArray cellsOf(const QString &line)
{
    QJsonArray cells;
    // Goes by QChar, so the lines used here must stay within characters that take a single one.
    for (const QChar c : line)
        cells.append(QJsonObject{{"h", QString(c)}, {"p", ""}});
    return cells;
}

// Joins the `h` values of each phrase. A cell without `h` adds nothing, so the number of cells has
// to be checked separately.
QStringList texts(const QList<QJsonArray> &phrases)
{
    QStringList out;
    for (const QJsonArray &phrase : phrases) {
        QString text;
        for (const QJsonValue &cell : phrase)
            text += cell.toObject().value("h").toString();
        out << text;
    }
    return out;
}

using Line = QList<QString>;

// Builds lines of one-character strings, the cell type the closing-mark tests use in place of JSON
// records.
QList<Line> linesOf(const QStringList &texts)
{
    QList<Line> lines;
    for (const QString &text : texts) {
        Line line;
        for (const QChar c : text)
            line << QString(c);
        lines << line;
    }
    return lines;
}

QStringList joined(const QList<Line> &lines)
{
    QStringList out;
    for (const Line &line : lines)
        out << line.join(QString());
    return out;
}

} // namespace

// The rules a poem's text is laid out by: its layout, phrases, closing marks that must not open
// a line, and the indent of passages.
class TestPoetryThemeLogic : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    void layout_data()
    {
        QTest::addColumn<QByteArray>("poem");
        QTest::addColumn<QString>("layout");
        QTest::newRow("verse by default") << QByteArray(R"({"title":"静夜思","genre":"shi"})") << "shi";
        QTest::newRow("empty record") << QByteArray("{}") << "shi";
        // A valid text_layout decides before genre, tags and title are looked at.
        QTest::newRow("explicit layout beats the genre")
            << QByteArray(R"({"text_layout":"prose","genre":"ci"})") << "prose";
        QTest::newRow("explicit verse beats a prose tag")
            << QByteArray(R"({"text_layout":"shi","tags":[{"name":"散文"}]})") << "shi";
        // The value must match exactly. "Prose" counts as no layout, so the choice falls through
        // to the genre, ci.
        QTest::newRow("capital letter ignored")
            << QByteArray(R"({"text_layout":"Prose","genre":"ci"})") << "ci";
        QTest::newRow("space in front ignored") << QByteArray(R"({"text_layout":" prose"})") << "shi";
        QTest::newRow("unknown layout ignored") << QByteArray(R"({"text_layout":"fu"})") << "shi";
        QTest::newRow("non-text layout ignored") << QByteArray(R"({"text_layout":1,"genre":"ci"})") << "ci";
        // The genre ci is looked at before the tags; other genres, such as wen in the next row,
        // leave the decision to them.
        QTest::newRow("ci genre beats a prose tag")
            << QByteArray(R"({"genre":"ci","tags":[{"name":"散文"}]})") << "ci";
        QTest::newRow("prose tag") << QByteArray(R"({"genre":"wen","tags":[{"name":"散文"}]})") << "prose";
        QTest::newRow("prose tag with spaces") << QByteArray(R"({"tags":[{"name":"  散文 "}]})") << "prose";
        // The JSON parser turns the escape into an ideographic space, which has to be trimmed like
        // an ordinary one before the name is compared.
        QTest::newRow("tag trimmed of ideographic space")
            << QByteArray(R"({"tags":[{"name":"\u3000古文观止"}]})") << "prose";
        // Tag names are compared whole, so 散文选 does not count as 散文.
        QTest::newRow("longer tag name is not a keyword")
            << QByteArray(R"({"tags":[{"name":"散文选"}]})") << "shi";
        // A tag without a name is passed over and the search goes on to the third tag, 赋.
        QTest::newRow("later tag counts")
            << QByteArray(R"({"tags":[{"name":"唐诗"},{"slug":"x"},{"name":"赋"}]})") << "prose";
        QTest::newRow("tags not a list") << QByteArray(R"({"tags":{"name":"散文"}})") << "shi";
        QTest::newRow("prose title with space") << QByteArray(R"({"title":" 陋室铭"})") << "prose";
        // Titles are trimmed and then compared whole, so an added note in brackets keeps the poem
        // from matching.
        QTest::newRow("prose title with more") << QByteArray(R"({"title":"陋室铭（节选）"})") << "shi";
        QTest::newRow("other genre alone") << QByteArray(R"({"genre":"qu"})") << "shi";
    }

    void layout()
    {
        QFETCH(QByteArray, poem);
        QFETCH(QString, layout);
        QCOMPARE(poemTextLayout(parse(poem.constData())), layout);
    }

    void phrases_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("phrases");
        QTest::newRow("two phrases") << "床前明月光，疑是地上霜。"
                                     << QStringList{"床前明月光，", "疑是地上霜。"};
        QTest::newRow("no mark") << "春眠不觉晓" << QStringList{"春眠不觉晓"};
        QTest::newRow("last phrase without a mark") << "争渡，争渡" << QStringList{"争渡，", "争渡"};
        // Each of the six marks ends its phrase and stays with it. The last character, 庚, forms a
        // phrase without a mark.
        QTest::newRow("every phrase mark")
            << "甲，乙。丙？丁！戊；己、庚"
            << QStringList{"甲，", "乙。", "丙？", "丁！", "戊；", "己、", "庚"};
        // Colon, quotation marks, ellipsis, dash and the ASCII comma and exclamation mark do not
        // split; just the full-width forms do.
        QTest::newRow("marks outside the set keep the line")
            << "曰：“善……”—,!" << QStringList{"曰：“善……”—,!"};
        // An empty line gives no phrases, rather than one empty phrase.
        QTest::newRow("empty line") << "" << QStringList{};
    }

    void phrases()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, phrases);
        const QList<QJsonArray> split = splitPoemLineByPunctuation(cellsOf(line));
        QCOMPARE(texts(split), phrases);
        if (line.startsWith(QStringLiteral("床前"))) {
            // Five characters and their mark make six cells, so the mark is a cell of the phrase
            // it ends.
            QCOMPARE(split.at(0).size(), 6);
            QCOMPARE(split.at(1).size(), 6);
        }
    }

    void phraseCellsAreTheSameRecords()
    {
        QJsonArray cells = cellsOf(QStringLiteral("甲，乙"));
        // This cell carries fields the split does not need. They must come through unchanged, as
        // the comparison of whole objects below shows.
        cells.replace(0, QJsonObject{{"h", "甲"}, {"p", "jiǎ"}, {"_line", 3}});
        // A cell with an empty text ends a phrase; one without `h` reads as empty too.
        cells.append(QJsonObject{{"h", ""}});
        cells.append(QJsonObject{{"p", "x"}});
        cells.append(QJsonObject{{"h", "丙"}});
        const QList<QJsonArray> split = splitPoemLineByPunctuation(cells);
        // The cells split into 甲，, then 乙 with the empty cell, then the cell without `h` alone,
        // then 丙: four phrases.
        QCOMPARE(split.size(), 4);
        QCOMPARE(split.at(0).at(0).toObject(), cells.at(0).toObject());
        QCOMPARE(split.at(1).size(), 2); // 乙 and the empty cell
        QCOMPARE(split.at(2).size(), 1); // the cell without h
        QCOMPARE(texts(split).last(), QStringLiteral("丙"));
    }

    void closingMarks_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("joined");
        QTest::newRow("mark moves up") << QStringList{"甲。", "」乙"} << QStringList{"甲。」", "乙"};
        QTest::newRow("line of marks merges") << QStringList{"甲", "」"} << QStringList{"甲」"};
        // There is no line before the first one, so its mark has nowhere to go.
        QTest::newRow("first line keeps its mark") << QStringList{"」甲"} << QStringList{"」甲"};
        QTest::newRow("several marks") << QStringList{"甲", "”』）乙"} << QStringList{"甲”』）", "乙"};
        QTest::newRow("opening mark stays") << QStringList{"甲", "「乙"} << QStringList{"甲", "「乙"};
        // Empty lines are dropped before marks are moved, so 》 joins 甲 across the blank line
        // between them.
        QTest::newRow("empty lines dropped")
            << QStringList{"", "甲", "", "》乙"} << QStringList{"甲》", "乙"};
        // The empty line goes away and 」甲 becomes the first line, so its mark stays.
        QTest::newRow("marks after an empty first line stay")
            << QStringList{"", "」甲"} << QStringList{"」甲"};
        QTest::newRow("nothing") << QStringList{} << QStringList{};
    }

    void closingMarks()
    {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, joined);
        const QList<Line> input = linesOf(lines);
        const QList<Line> before = input;
        // The leading :: is needed because the local variable of the same name hides the helper
        // function. The lambda hands back the cell itself, as these cells are already text.
        QCOMPARE(::joined(joinLeadingClosingMarks(input, [](const QString &s) { return s; })), joined);
        // The input list must be left as it was; the joined lines are a new list.
        QCOMPARE(input, before);
    }

    void passage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("indented");
        // Each paragraph with text opens with two ideographic spaces, the indent the expected
        // values are built from.
        const QString two = QStringLiteral("\u3000\u3000");
        // CRLF becomes a single line feed, and the blank line between the paragraphs gets no
        // indent.
        QTest::newRow("paragraphs with a blank line, CRLF")
            << "第一段。\r\n\r\n第二段。" << two + "第一段。\n\n" + two + "第二段。";
        QTest::newRow("lone CR") << "甲\r乙" << two + "甲\n" + two + "乙";
        // Three leading spaces are replaced by two, not added to. The space at the end stays, so
        // trimming is done at the front alone.
        QTest::newRow("ideographic spaces and a trailing space")
            << "\u3000\u3000\u3000古人云。 " << two + "古人云。 ";
        // A byte order mark, a no-break space, a plain space and a tab all count as leading blanks
        // and give way to the indent.
        QTest::newRow("leading blanks of every kind") << "\uFEFF\u00A0 \t句" << two + "句";
        // The middle paragraph holds nothing but blanks, so it becomes an empty line instead of
        // one with an indent.
        QTest::newRow("blank paragraph becomes empty") << "甲\n \u3000 \n乙" << two + "甲\n\n" + two + "乙";
        QTest::newRow("empty") << ""
                               << "";
    }

    void passage()
    {
        QFETCH(QString, text);
        QFETCH(QString, indented);
        QCOMPARE(indentPoetryPassage(text), indented);
    }
};

QTEST_GUILESS_MAIN(TestPoetryThemeLogic)
#include "test_poetry_theme_logic.moc"
