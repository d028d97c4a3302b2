/*
 * Checks the helpers that turn pasted text and JSON records into what an import view shows: a
 * share link, texts for each step, a second title line, a cover placeholder, tags and facts. The
 * table-driven tests come in pairs: a `_data` function fills rows, and the function of the same
 * name runs once per row and reads the columns with QFETCH. The helpers are called directly with
 * values and no widget is made.
 */
#include "pages/shelf/shelf_import_logic.h"

#include "support/environment.h"

#include <QJsonArray>
#include <QTest>

using namespace shelfimport;

class TestShelfImportLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    // One http(s) address, in any case, with white space (Unicode spaces too) only around it.
    void shareLink_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("link"); // empty: refused
        const QString link = "https://pan.example.com/s/qc301";
        QTest::newRow("plain") << link << link;
        // The scheme matches in any case, but the link comes back with its capitals kept.
        QTest::newRow("capital scheme") << "HTTPS://pan.example.com/s/A"
                                        << "HTTPS://pan.example.com/s/A";
        QTest::newRow("http") << "http://x.cn/s"
                              << "http://x.cn/s";
        QTest::newRow("spaces and breaks around") << " \n\t" + link + " \r\n" << link;
        QTest::newRow("full-width spaces around")
            << QStringLiteral("\u3000") + link + QStringLiteral("\u3000") << link;
        // An inner space refuses the whole text; the link is not cut out of it.
        QTest::newRow("with an extraction code") << link + " 提取码: ab12"
                                                 << "";
        QTest::newRow("a full-width space inside") << link + QStringLiteral("\u3000提取码") << "";
        QTest::newRow("a line break inside") << link + "\nabc"
                                             << "";
        QTest::newRow("ftp") << "ftp://pan.example.com/s/1"
                             << "";
        QTest::newRow("scheme alone") << "https://"
                                      << "";
        QTest::newRow("text before") << "链接 " + link << "";
        QTest::newRow("blank") << "  "
                               << "";
    }
    void shareLink()
    {
        QFETCH(QString, text);
        QFETCH(QString, link);
        // A refused text gives no value, which value_or() turns into the empty string of the rows.
        // The `shelfimport::` prefix is needed because the test function of the same name hides
        // the helper inside the class.
        QCOMPARE(shelfimport::shareLink(text).value_or(QString()), link);
    }

    void texts_data()
    {
        // The step travels as an int and is cast back to Step in the test, so the table needs no
        // metatype for the enum.
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("status");
        QTest::newRow("link") << int(Step::Link) << "网盘导入"
                              << ""
                              << "";
        QTest::newRow("loading") << int(Step::Loading) << "正在查找资料"
                                 << "请稍候，读取完成后会显示识别到的绘本信息。"
                                 << "正在读取资源资料";
        QTest::newRow("found") << int(Step::Found) << "确认要导入的资料"
                               << "确认后直接加入书架。"
                               << "";
    }
    void texts()
    {
        QFETCH(int, step);
        QFETCH(QString, heading);
        QFETCH(QString, hint);
        QFETCH(QString, status);
        QCOMPARE(shelfimport::heading(Step(step)), heading);
        QCOMPARE(shelfimport::hint(Step(step)), hint);
        QCOMPARE(shelfimport::status(Step(step)), status);
    }

    // `series_name` stands in only when `title_en` is absent or null, not when it is empty.
    void secondTitle_data()
    {
        QTest::addColumn<QJsonObject>("record");
        QTest::addColumn<QString>("line");
        QTest::newRow("english") << QJsonObject{{"title_en", "Sam"}, {"series_name", "S"}} << "Sam";
        // A present but empty string wins, so the line stays empty although the series name is
        // "S".
        QTest::newRow("empty english") << QJsonObject{{"title_en", ""}, {"series_name", "S"}} << "";
        QTest::newRow("null english") << QJsonObject{{"title_en", QJsonValue()}, {"series_name", "S"}} << "S";
        QTest::newRow("absent english") << QJsonObject{{"series_name", "S"}} << "S";
        QTest::newRow("neither") << QJsonObject{} << "";
    }
    void secondTitle()
    {
        QFETCH(QJsonObject, record);
        QFETCH(QString, line);
        QCOMPARE(shelfimport::secondTitle(record), line);
    }

    void record()
    {
        // An empty record gets the fixed text; a series code is shown as it is.
        QCOMPARE(coverPlaceholder({}), QStringLiteral("书库"));
        QCOMPARE(coverPlaceholder({{"series_code", "QCR"}}), QStringLiteral("QCR"));
        const QJsonObject found{{"tags", QJsonArray{QJsonObject{{"text", "已识别"}, {"tone", "ok"}},
                                                    QJsonObject{{"text", "过期"}, {"tone", "warn"}},
                                                    QJsonObject{{"text", "其他"}}}},
                                {"facts", QJsonArray{QJsonObject{{"label", "大小"}, {"value", 86}},
                                                     QJsonObject{{"label", "格式"}}}}};
        const QList<Tag> chips = tags(found);
        QCOMPARE(chips.size(), 3);
        QCOMPARE(chips.at(0).tone, Tone::Ok);
        QCOMPARE(chips.at(1).tone, Tone::Warn);
        // A tag without a tone is kept and becomes neutral.
        QCOMPARE(chips.at(2).tone, Tone::Neutral);
        QCOMPARE(chips.at(2).text, QStringLiteral("其他"));
        const QList<Fact> strip = facts(found);
        QCOMPARE(strip.size(), 2);
        // The JSON number 86 becomes the text "86", without decimals.
        QCOMPARE(strip.at(0).value, QStringLiteral("86"));
        // A fact without a value keeps its place with an empty text, so the strip still has two.
        QCOMPARE(strip.at(1).value, QString());
        QVERIFY(facts({}).isEmpty());
    }
};

// The .moc include after the main is needed because the Q_OBJECT class is declared in a source
// file, not in a header.
QTEST_GUILESS_MAIN(TestShelfImportLogic)
#include "test_shelf_import_logic.moc"
