/*
 * Checks that a JsonBody writes its members in the order they were given, and that rewriteJson
 * returns nothing for text it can't take as a JSON record. Rows are built through initializer
 * lists, insert() and nesting, then compared byte for byte with the expected text. That text is
 * also parsed again, so that order and content are checked separately.
 */
#include "services/json_body.h"

#include "support/environment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

// Needed for addColumn and QFETCH, which carry a JsonBody through Qt's meta-type system.
Q_DECLARE_METATYPE(JsonBody)

// The ordered writer behind request bodies and the stored session.
class TestJsonBody : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    void writesMembersInOrder_data()
    {
        QTest::addColumn<JsonBody>("body");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << JsonBody() << QByteArray("{}");
        QTest::newRow("order given") << JsonBody{{"z", 1}, {"a", "x"}, {"m", true}}
                                     << QByteArray(R"({"z":1,"a":"x","m":true})");
        QTest::newRow("escapes and raw UTF-8")
            << JsonBody{{"引\"号", "a\\b\n%1"}, {"n", QJsonValue::Null}}
            << QByteArray("{\"引\\\"号\":\"a\\\\b\\n%1\",\"n\":null}"); // moc misreads \ in raw strings
        // The millisecond value needs more than 32 bits and must appear digit for digit, without
        // an exponent.
        QTest::newRow("large whole numbers") << JsonBody{{"ms", qint64(1'700'000'000'123)}, {"half", 0.5}}
                                             << QByteArray(R"({"ms":1700000000123,"half":0.5})");
        // A QJsonObject sorts its members by name, so b, a comes out as a, b even inside an
        // ordered body.
        QTest::newRow("nested values")
            << JsonBody{{"list", QJsonArray{1, "二"}}, {"o", QJsonValue(QJsonObject{{"b", 1}, {"a", 2}})}}
            << QByteArray(R"({"list":[1,"二"],"o":{"a":2,"b":1}})");
        JsonBody edited{{"a", 1}, {"b", 2}, {"c", 3}};
        edited.insert("a", 9);                     // replaced in place
        edited.insert("b", QJsonValue::Undefined); // removed, as QJsonObject does
        edited.insert("d", 4);
        QTest::newRow("edited") << edited << QByteArray(R"({"a":9,"c":3,"d":4})");
        JsonBody outer{{"z", 1}};
        // Unlike a QJsonObject, a nested JsonBody keeps its own order: b stays before a.
        outer.insert("o", JsonBody{{"b", 1}, {"a", 2}});
        outer.insert("y", 2);
        QTest::newRow("nested in order") << outer << QByteArray(R"({"z":1,"o":{"b":1,"a":2},"y":2})");
        JsonBody replaced = outer;
        // Only the content of "o" changes; its place between z and y stays.
        replaced.insert("o", QJsonValue(QJsonObject{{"b", 1}, {"a", 2}})); // a plain record again: sorted
        QTest::newRow("nested replaced") << replaced << QByteArray(R"({"z":1,"o":{"a":2,"b":1},"y":2})");
        const QList<JsonBody> items{JsonBody{{"word", "hen"}, {"correct", true}}, JsonBody{}};
        QTest::newRow("list in order, given at once")
            << JsonBody{{"n", 2}, {"detail", JsonBody{{"scope", "fresh"}, {"words", items}}}}
            << QByteArray(R"({"n":2,"detail":{"scope":"fresh","words":[{"word":"hen","correct":true},{}]}})");
        JsonBody appended{{"n", 1}};
        appended.insert("words", items);
        QTest::newRow("list in order, inserted")
            << appended << QByteArray(R"({"n":1,"words":[{"word":"hen","correct":true},{}]})");
    }
    void writesMembersInOrder()
    {
        QFETCH(JsonBody, body);
        QFETCH(QByteArray, text);
        // Comparing bytes is what catches a wrong order, since the comparison of QJsonObjects
        // below can't see it.
        QCOMPARE(body.toJson(), text);
        // The same members as a QJsonObject would hold.
        QCOMPARE(QJsonDocument::fromJson(text).object(), body.toObject());
    }

    void rewriteRefusesWhatIsNotJson_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("plain text") << QByteArray("<html>502</html>");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("bare number") << QByteArray("12");
        // The member is complete but the closing brace is absent, so a half-done rewrite must not
        // be handed back.
        QTest::newRow("cut short") << QByteArray(R"({"password":"x")");
    }
    void rewriteRefusesWhatIsNotJson()
    {
        QFETCH(QByteArray, text);
        bool masked = true;
        // The predicate accepts every name, so the empty result comes from the text itself and not
        // from finding no member to mask.
        QCOMPARE(rewriteJson(
                     text, [](QStringView) { return true; }, "***", &masked),
                 std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestJsonBody)
#include "test_json_body.moc"
