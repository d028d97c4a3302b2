/*
 * Checks the plain functions that prepare resource items for display, with JSON objects as input
 * and no window, server or event loop. Most tests are tables: a _data() method fills the rows, and
 * the method of the same name runs once for each row and compares one result. The search tests
 * share one constant catalogue and expect positions in it, so its order matters.
 */
#include "pages/library/resource_list_logic.h"

#include "support/environment.h"

#include <QJsonArray>
#include <QTest>

namespace {

// Takes the fields by value, so title and link are added to a copy. An undefined link leaves
// resource_url out altogether, which is a different case from a blank one.
QJsonObject item(const QString &title, const QJsonValue &link, QJsonObject fields = {})
{
    fields.insert("title", title);
    if (!link.isUndefined())
        fields.insert("resource_url", link);
    return fields;
}

// The expected rows are indexes into this list, so new items belong at the end. Items 1 and 2 have
// no usable link, the second one only spaces, one of them full-width. Items 0, 3 and 4 can be
// listed.
const QList<QJsonObject> catalogue{
    item("Little Red Hen", "https://pan.example.com/s/1",
         {{"original_title", "The Little Red Hen"}, {"subtitle", "小红母鸡"}, {"file_formats", "MP3 · PDF"}}),
    item("No Link", QJsonValue::Undefined),
    item("Blank Link", QStringLiteral(" \u3000")),
    item("Sea Day", " https://pan.example.com/s/2 ",
         {{"meta", "共 2 章"}, {"file_formats", QJsonArray{"EPUB"}}}),
    item("Numbers", 12345),
};

} // namespace

// Needs no fixture between tests, because the functions under test get all their input as
// arguments.
class TestResourceListLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    void coverAddress_data()
    {
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<QString>("address");
        QTest::newRow("cover url first")
            << QJsonObject{{"cover", QJsonObject{{"url", "a.png"}}}, {"cover_url", "b.png"}} << "a.png";
        // A null url counts as missing, so cover_url is used in its place.
        QTest::newRow("null cover url")
            << QJsonObject{{"cover", QJsonObject{{"url", QJsonValue()}}}, {"cover_url", "b.png"}} << "b.png";
        QTest::newRow("cover without url")
            << QJsonObject{{"cover", QJsonObject{}}, {"cover_url", "b.png"}} << "b.png";
        QTest::newRow("cover_url only") << QJsonObject{{"cover_url", "b.png"}} << "b.png";
        QTest::newRow("neither") << QJsonObject{} << "";
    }
    void coverAddress()
    {
        QFETCH(QJsonObject, fields);
        QFETCH(QString, address);
        QCOMPARE(resources::coverAddress(fields), address);
    }

    // Only items with a link that is not blank are listed; the query is trimmed (a full-width
    // space too) and matched without regard to case against the title, original title,
    // subtitle, formats and meta.
    void listed_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<int>>("rows");
        QTest::newRow("empty") << "" << QList<int>{0, 3, 4};
        QTest::newRow("blank") << "   " << QList<int>{0, 3, 4};
        // Only the outer spaces are dropped; the space inside "2 章" further down is part of the
        // match.
        QTest::newRow("full-width spaces") << QStringLiteral("\u3000hen\u3000") << QList<int>{0};
        QTest::newRow("capitals") << "LITTLE" << QList<int>{0};
        QTest::newRow("subtitle") << "母鸡" << QList<int>{0};
        // Item 3 gives its formats as an array, while item 0 has them as one string.
        QTest::newRow("formats") << "epub" << QList<int>{3};
        QTest::newRow("meta") << "2 章" << QList<int>{3};
        // The text matches the title of item 1, but an item without a link is left out before the
        // query can help it.
        QTest::newRow("an item without a link") << "no link" << QList<int>{};
        QTest::newRow("nothing") << "zebra" << QList<int>{};
    }
    void listed()
    {
        QFETCH(QString, query);
        QFETCH(QList<int>, rows);
        QCOMPARE(resources::listed(catalogue, query), rows);
        // The line is built from the number of rows found, so three matches give "共 3 项资源" and
        // none gives 0.
        QCOMPARE(resources::countLine(rows.size()), QStringLiteral("共 %1 项资源").arg(rows.size()));
    }

    void link()
    {
        // Handed on as stored, not trimmed; a number in its text form.
        QCOMPARE(resources::link(catalogue.at(3)), QStringLiteral(" https://pan.example.com/s/2 "));
        QCOMPARE(resources::link(catalogue.at(4)), QStringLiteral("12345"));
    }

    // The meta line is hidden when it is empty or only repeats the subtitle. Both sides are
    // compared without 共, 全 and spaces: "共 2 章" becomes "2章", and "全集" becomes "集".
    void showsMeta_data()
    {
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("meta");
        QTest::addColumn<bool>("shown");
        QTest::newRow("differs") << "小红母鸡"
                                 << "3 页 · 20 秒" << true;
        QTest::newRow("only by 共 全 and spaces") << "2章"
                                                  << "共 2 章" << false;
        QTest::newRow("only by 全 and a full-width space") << "全集" << QStringLiteral("集\u3000") << false;
        QTest::newRow("empty meta") << "x"
                                    << "" << false;
        // With no subtitle there is nothing to repeat, so the meta is shown.
        QTest::newRow("no subtitle") << ""
                                     << "20 秒" << true;
    }
    void showsMeta()
    {
        QFETCH(QString, subtitle);
        QFETCH(QString, meta);
        QFETCH(bool, shown);
        QCOMPARE(resources::showsMeta(QJsonObject{{"subtitle", subtitle}, {"meta", meta}}), shown);
    }

    // An absent, a null and an empty value all become a dash, so a detail row is never blank; a
    // number is shown as text.
    void detailValue_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("text") << QJsonValue("86 MB") << "86 MB";
        QTest::newRow("number") << QJsonValue(12) << "12";
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << "—";
        QTest::newRow("null") << QJsonValue() << "—";
        QTest::newRow("empty") << QJsonValue("") << "—";
    }
    void detailValue()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, shown);
        QCOMPARE(resources::detailValue(value), shown);
    }
};

// A QCoreApplication is enough here, so the tests run without a display.
QTEST_GUILESS_MAIN(TestResourceListLogic)
#include "test_resource_list_logic.moc"
