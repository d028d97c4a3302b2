/*
 * Checks the word sheet's plain functions: which texts it shows, where its voice comes from and
 * how high it is. The two table-driven tests take their rows from the _data function of the same
 * name. No window, server or shared state is involved, so the tests do not depend on their order.
 */
#include "pages/reader/word_sheet_logic.h"

#include <QJsonArray>
#include <QTest>

// What the word sheet shows, the voice address and the sheet's height.
class TestWordSheetLogic : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shown_data()
    {
        QTest::addColumn<QJsonObject>("entry");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("occurrences");
        QTest::addColumn<QStringList>("expected"); // headword, phonetic, pos, meaning, definitions,
                                                   // example, translation, source line
        QTest::newRow("no entry") << QJsonObject() << QString("Hen") << 3
                                  << QStringList{"hen",        "—",
                                                 "",           "暂无中文释义",
                                                 "",           "The hen sat.",
                                                 "母鸡坐着。", "来自《Hen》 · 本书中出现 3 次"};
        // Has traps in its lists: the empty translation is dropped, so no double separator
        // appears, and the example that is a plain string is passed over for the first object.
        const QJsonObject full{{"word", "Hen"},
                               {"phonetic", "hen"},
                               {"part_of_speech", "n."},
                               {"part_of_speech_label", "名词"},
                               {"translations", QJsonArray{"母鸡", "", "雌禽"}},
                               {"definitions", QJsonArray{"a female bird", "a chicken"}},
                               {"examples", QJsonArray{"skip me", QJsonObject{{"text", "A red hen."}}}}};
        // The label wins over the short part of speech. An empty title removes the whole source
        // line, even with 3 occurrences. The example brings no translation, so the source's is
        // shown beside it.
        QTest::newRow("full entry")
            << full << QString() << 3
            << QStringList{"Hen",        "/hen/",      "名词", "母鸡；雌禽", "a female bird a chicken",
                           "A red hen.", "母鸡坐着。", ""};
        // Sentence and translation fall back separately: this example has only a translation,
        // which is kept and shown with the source sentence. With 0 occurrences the source line
        // loses its count but keeps the title.
        QJsonObject bare{{"part_of_speech", "n."},
                         {"examples", QJsonArray{QJsonObject{{"translation", "译"}}}}};
        QTest::newRow("bare entry") << bare << QString("Hen") << 0
                                    << QStringList{"hen",          "—",  "n.",         "暂无中文释义", "",
                                                   "The hen sat.", "译", "来自《Hen》"};
    }

    void shown()
    {
        QFETCH(QJsonObject, entry);
        QFETCH(QString, title);
        QFETCH(int, occurrences);
        QFETCH(QStringList, expected);
        const QJsonObject word{{"text", "hen"}};
        const auto s = wordsheet::shown(word, entry, {"The hen sat.", "母鸡坐着。", title, occurrences});
        // The order here has to match the one noted at the expected column.
        QCOMPARE((QStringList{s.headword, s.phoneticLine, s.partOfSpeech, s.meaning, s.definitions,
                              s.exampleText, s.exampleTranslation, s.sourceLine}),
                 expected);
    }

    void voiceAddress_data()
    {
        QTest::addColumn<QJsonObject>("entry");
        QTest::addColumn<QString>("headword");
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("address");
        const QString origin = "https://voice.example";
        // The space becomes %20 in the query.
        QTest::newRow("two words") << QJsonObject() << QString("ice cream") << origin
                                   << origin + "/dictvoice?type=2&audio=ice%20cream";
        // Left as they are, "&" would begin a new parameter and "+" could be read as a space, so
        // both are escaped.
        QTest::newRow("reserved") << QJsonObject() << QString("a+b&c") << origin
                                  << origin + "/dictvoice?type=2&audio=a%2Bb%26c";
        // Without a service origin and without audio of its own, the word has no address.
        QTest::newRow("no service") << QJsonObject() << QString("hen") << QString() << QString();
        // The entry's own https address is taken unchanged, before the service.
        QTest::newRow("own https") << QJsonObject{{"audio_url", "https://cdn.example/h.mp3"}}
                                   << QString("hen") << origin << QString("https://cdn.example/h.mp3");
        // A file address gives an empty result, and the service is not used in its place although
        // its origin is known.
        QTest::newRow("own file") << QJsonObject{{"audio_url", "file:///etc/passwd"}} << QString("hen")
                                  << origin << QString();
    }

    void voiceAddress()
    {
        QFETCH(QJsonObject, entry);
        QFETCH(QString, headword);
        QFETCH(QString, origin);
        QFETCH(QString, address);
        QCOMPARE(wordsheet::voiceAddress(entry, headword, origin), address);
    }

    void height()
    {
        // 600 leaves the margin of 64, giving 536. At 1000 the same margin would give 936, but the
        // height stops at 760.
        QCOMPARE(wordsheet::sheetHeight(600), 536);
        QCOMPARE(wordsheet::sheetHeight(1000), 760);
    }
};

QTEST_GUILESS_MAIN(TestWordSheetLogic)
#include "test_word_sheet_logic.moc"
