/*
 * Checks the small text helpers of the poetry pages: turning a JSON value into display text,
 * picking the first visible character as a glyph, and joining a poem's details into a subtitle.
 * Each helper has a data slot whose rows are fed one by one to the slot of the same name. No
 * widgets are involved, so the program runs without a GUI application.
 */
#include "pages/poetry/poetry_text_logic.h"

#include <QJsonArray>
#include <QTest>

class TestPoetryTextLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void textForms_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("text") << QJsonValue("静夜思") << "静夜思";
        // JSON numbers are held as doubles, yet a whole one must be shown as 12 and not 12.0.
        QTest::newRow("whole number") << QJsonValue(12.0) << "12";
        QTest::newRow("fraction") << QJsonValue(89.6) << "89.6";
        QTest::newRow("flag") << QJsonValue(true) << "true";
        // Null and missing values both become empty text, so callers need no check of their own
        // before showing a field.
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << "";
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << "";
        // Lists are written as compact JSON, without spaces or line breaks.
        QTest::newRow("list") << QJsonValue(QJsonArray{1, "a"}) << R"([1,"a"])";
    }
    void textForms()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, text);
        QCOMPARE(poetry_text::of(value), text);
    }

    void glyphs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("glyph");
        // An empty text still gets a glyph, the fallback 诗.
        QTest::newRow("empty") << ""
                               << "诗";
        QTest::newRow("Chinese") << "李白"
                                 << "李";
        // This character takes two QChars. Cutting after the first would leave half a surrogate
        // pair.
        QTest::newRow("outside the basic plane") << QString::fromUtf8("𠀋山") << QString::fromUtf8("𠀋");
        QTest::newRow("emoji with a modifier")
            << QString::fromUtf8("👍🏽好") << QString::fromUtf8("👍🏽");
        // Two emoji bound by a joiner count as one character on screen, so the glyph must keep the
        // whole sequence, as it keeps a skin tone in the row before.
        QTest::newRow("joined emoji")
            << QString::fromUtf8("👩‍👧诗") << QString::fromUtf8("👩‍👧");
    }
    void glyphs()
    {
        QFETCH(QString, text);
        QFETCH(QString, glyph);
        QCOMPARE(poetry_text::glyphFor(text), glyph);
    }

    void poemSubtitles_data()
    {
        QTest::addColumn<QJsonObject>("poem");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("all three") << QJsonObject{{"dynasty_name", "唐"},
                                                  {"author_name", "李白"},
                                                  {"excerpt", "床前明月光"}}
                                   << "唐 · 李白 · 床前明月光";
        // Empty and null parts are left out together with their separator, so no dot stands in
        // front of or behind 李白.
        QTest::newRow("author alone")
            << QJsonObject{{"dynasty_name", ""}, {"author_name", "李白"}, {"excerpt", QJsonValue()}}
            << "李白";
        // The title is no part of the subtitle, so a poem with nothing but a title gets an empty
        // one.
        QTest::newRow("nothing") << QJsonObject{{"title", "静夜思"}} << "";
    }
    void poemSubtitles()
    {
        QFETCH(QJsonObject, poem);
        QFETCH(QString, subtitle);
        QCOMPARE(poetry_text::poemSubtitle(poem), subtitle);
    }
};

QTEST_GUILESS_MAIN(TestPoetryTextLogic)
#include "test_poetry_text_logic.moc"
