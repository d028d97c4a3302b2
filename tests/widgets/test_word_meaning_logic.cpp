/*
 * Feeds fixed inputs to the functions behind the word panels and compares exact results: two ways
 * of tidying a meaning, reading example entries from JSON and choosing a recording for an accent.
 * Each check is a table whose _data function declares columns and rows, and its partner fetches
 * them by the same names once per row. No widget is involved, so a core application is enough.
 */
#include "widgets/word_meaning_logic.h"

#include "support/environment.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

// Lets the list travel through a test column, which stores its values as meta types.
Q_DECLARE_METATYPE(QList<ExampleEntry>)

class TestWordMeaningLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    void meanings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("formatted");
        QTest::addColumn<QString>("normalized");
        // The formatted text trims each part, drops empty ones and joins the rest with a
        // full-width semicolon. The normalized text keeps the indent before the second part, folds
        // the run of breaks into one and drops the break at the end.
        QTest::newRow("blank line, indented second part, CRLF at the end")
            << QStringLiteral("河流\n\n  江\r\n") << QStringLiteral("河流；江")
            << QStringLiteral("河流\n  江");
        QTest::newRow("written \\n splits")
            << QStringLiteral("盒子\\n箱子") << QStringLiteral("盒子；箱子") << QStringLiteral("盒子\n箱子");
        // The four written characters between the words count as one break, not as two with an
        // empty line between.
        QTest::newRow("written \\r\\n is one break")
            << QStringLiteral("一\\r\\n二") << QStringLiteral("一；二") << QStringLiteral("一\n二");
        QTest::newRow("written \\r alone")
            << QStringLiteral("一\\r二") << QStringLiteral("一；二") << QStringLiteral("一\n二");
        QTest::newRow("lone carriage return")
            << QStringLiteral("一\r二") << QStringLiteral("一；二") << QStringLiteral("一\n二");
        // Stray separators go only from the formatted text; normalizing deals with breaks and
        // leaves punctuation alone.
        QTest::newRow("semicolons at both ends go")
            << QStringLiteral("；苹果；") << QStringLiteral("苹果") << QStringLiteral("；苹果；");
        QTest::newRow("three semicolons before a word")
            << QStringLiteral("；；；苹果") << QStringLiteral("苹果") << QStringLiteral("；；；苹果");
        QTest::newRow("blanks round a semicolon, ideographic space too")
            << QStringLiteral("猫 ；\u3000狗") << QStringLiteral("猫；狗") << QStringLiteral("猫 ；\u3000狗");
        // The ASCII semicolon is not a separator, so the blanks after it stay.
        QTest::newRow("ASCII punctuation stays")
            << QStringLiteral("n. 苹果; 苹果树, 果实") << QStringLiteral("n. 苹果; 苹果树, 果实")
            << QStringLiteral("n. 苹果; 苹果树, 果实");
        // The middle line holds a space, so the two breaks are not adjacent and the normalized
        // text keeps both. The formatted text drops the blank part.
        QTest::newRow("a line of blanks is no run of breaks")
            << QStringLiteral("a\n \nb") << QStringLiteral("a；b") << QStringLiteral("a\n \nb");
        // Written and real breaks mixed leave nothing at all, not a lone separator.
        QTest::newRow("only breaks") << QStringLiteral("\\n\n\r\n") << QString() << QString();
        QTest::newRow("empty") << QString() << QString() << QString();
    }

    void meanings()
    {
        QFETCH(QString, text);
        QFETCH(QString, formatted);
        QFETCH(QString, normalized);
        QCOMPARE(formatChineseMeaning(text), formatted);
        QCOMPARE(normalizeMeaning(text), normalized);
    }

    void listFrom_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QList<ExampleEntry>>("entries");
        // Anything but an array gives an empty list, even an object that looks like a single
        // entry.
        QTest::newRow("an object") << QJsonValue(QJsonObject{{"en", "Hi."}}) << QList<ExampleEntry>{};
        QTest::newRow("a text") << QJsonValue("Hi.") << QList<ExampleEntry>{};
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << QList<ExampleEntry>{};
        // Two of the five elements survive, because an element without English text is dropped.
        // English is trimmed while Chinese keeps its leading space. The numbers 42 and 7 become
        // texts, and null becomes an empty one.
        QTest::newRow("mixed list")
            << QJsonValue(QJsonArray{
                   QJsonObject{{"en", "  I see the river. "},
                               {"cn", " 我看见河。"},
                               {"audio_us", "https://a/us.mp3"}},
                   "a text element",
                   QJsonObject{{"en", "   "}, {"cn", "只有中文"}, {"audio_uk", "https://a/uk.mp3"}},
                   QJsonObject{{"cn", "没有英文"}},
                   QJsonObject{{"en", 42}, {"cn", QJsonValue::Null}, {"audio_uk", 7}}})
            << QList<ExampleEntry>{{"I see the river.", " 我看见河。", "https://a/us.mp3", ""},
                                   {"42", "", "", "7"}};
    }

    void listFrom()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QList<ExampleEntry>, entries);
        QCOMPARE(ExampleEntry::listFrom(value), entries);
    }

    void recordingForAccent_data()
    {
        QTest::addColumn<QString>("us");
        QTest::addColumn<QString>("uk");
        QTest::addColumn<QString>("accent");
        QTest::addColumn<QString>("chosen");
        // A missing recording falls back to the other accent's, so the result is empty only when
        // both are.
        QTest::newRow("British, only American") << "us.mp3"
                                                << ""
                                                << "en-GB"
                                                << "us.mp3";
        QTest::newRow("British, both") << "us.mp3"
                                       << "uk.mp3"
                                       << "en-GB"
                                       << "uk.mp3";
        QTest::newRow("American, only British") << ""
                                                << "uk.mp3"
                                                << "en-US"
                                                << "uk.mp3";
        // The accent is compared exactly: "en-gb" differs from "en-GB" in case alone and still
        // selects the American recording.
        QTest::newRow("any other accent is American") << "us.mp3"
                                                      << "uk.mp3"
                                                      << "en-gb"
                                                      << "us.mp3";
        QTest::newRow("none") << ""
                              << ""
                              << "en-US"
                              << "";
    }

    void recordingForAccent()
    {
        QFETCH(QString, us);
        QFETCH(QString, uk);
        QFETCH(QString, accent);
        QFETCH(QString, chosen);
        // The outer parentheses keep the commas in the braces from being taken as macro arguments.
        QCOMPARE((ExampleEntry{"Hi.", "", us, uk}.audioUrlFor(accent)), chosen);
    }
};

QTEST_GUILESS_MAIN(TestWordMeaningLogic)
#include "test_word_meaning_logic.moc"
