/*
 * Checks the pure functions behind the weekly rank: who stands on the podium, who goes into the
 * list below, and how the texts are worded. Entries are generated or parsed from short JSON
 * literals and passed straight in, so neither a server nor a widget is involved.
 */
#include "pages/poetry/poetry_rank_logic.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

// Text that does not parse gives an empty object and no error, so a mistyped literal would act
// like an answer without fields.
QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// Ranks start at 1 and the entries are already in order: entries(2) holds 诗友1 and 诗友2.
QJsonArray entries(int n)
{
    QJsonArray list;
    for (int i = 0; i < n; ++i)
        list.append(QJsonObject{{"rank", i + 1}, {"nickname", QStringLiteral("诗友%1").arg(i + 1)}});
    return list;
}

} // namespace

// The weekly rank's podium, list and texts.
class TestPoetryRankLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Columns: number of entries, podium names from left to right, rows left for the list, and the
    // text for an empty list.
    void podiumAndList_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("podium");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("emptyText");
        QTest::newRow("none") << 0 << QStringList{} << 0
                              << QStringLiteral("本周还没有人上榜，去测一次就能占个位");
        QTest::newRow("one") << 1 << QStringList{"诗友1"} << 0
                             << QStringLiteral("前三之外还没有人，快去多答几题");
        // The podium order puts second place before first, so the winner is not at the front of
        // the list.
        QTest::newRow("two") << 2 << QStringList{"诗友2", "诗友1"} << 0
                             << QStringLiteral("前三之外还没有人，快去多答几题");
        // Three of the four stand on the podium, so 4 - 3 = 1 row remains and the empty text is
        // blank.
        QTest::newRow("four") << 4 << QStringList{"诗友2", "诗友1", "诗友3"} << 1 << QString();
    }
    void podiumAndList()
    {
        QFETCH(int, count);
        QFETCH(QStringList, podium);
        QFETCH(int, rows);
        QFETCH(QString, emptyText);
        QStringList names;
        for (const QJsonObject &entry : poetry_rank::podium(entries(count)))
            names << entry.value("nickname").toString();
        QCOMPARE(names, podium);
        QCOMPARE(poetry_rank::listRows(entries(count)).size(), rows);
        QCOMPARE(poetry_rank::emptyListText(entries(count)), emptyText);
    }

    void rankTexts()
    {
        QCOMPARE(poetry_rank::subtitle(parse(R"({"week_start":"2025-03-03","week_end":"2025-03-09"})")),
                 QStringLiteral("2025-03-03 ~ 2025-03-09 · 本周一 00:00 更新"));
        QCOMPARE(poetry_rank::totalText(parse(R"({"total":12})")), QStringLiteral("共 12 位上榜"));
        // An answer without `total` counts as nobody ranked.
        QCOMPARE(poetry_rank::totalText({}), QStringLiteral("共 0 位上榜"));
        // Rank 0 stands for no place and is drawn as a dash, not as a number.
        QCOMPARE(poetry_rank::placeText(parse(R"({"rank":0})")), QStringLiteral("—"));
        QCOMPARE(poetry_rank::placeText(parse(R"({"rank":4})")), QStringLiteral("4"));
        // The argument is the place, counted from 1; the plinth gets lower from first to third.
        QCOMPARE(poetry_rank::podiumStyle(1).plinthHeight, 34);
        QCOMPARE(poetry_rank::podiumStyle(2).plinthHeight, 26);
        QCOMPARE(poetry_rank::podiumStyle(3).plinthHeight, 20);
        QCOMPARE(poetry_rank::podiumStyle(1).glyphSize, 60);

        // Without a rank the `detail` is ignored: "x" does not appear in the text.
        QCOMPARE(poetry_rank::situation(parse(R"({"rank":0,"detail":"x"})")),
                 QStringLiteral("答一场测试或对一局飞花令就能上榜"));
        // First place has nobody ahead, so `behind` is not needed here. Further down the list, 0
        // reads as a tie and 7 as the points still missing.
        QCOMPARE(poetry_rank::situation(parse(R"({"ranked":true,"rank":1,"detail":"本周 30 分"})")),
                 QStringLiteral("本周 30 分 · 已在榜首"));
        QCOMPARE(
            poetry_rank::situation(parse(R"({"ranked":true,"rank":2,"behind":0,"detail":"本周 30 分"})")),
            QStringLiteral("本周 30 分 · 与上一名同分"));
        QCOMPARE(
            poetry_rank::situation(parse(R"({"ranked":true,"rank":2,"behind":7,"detail":"本周 30 分"})")),
            QStringLiteral("本周 30 分 · 距上一名还差 7 分"));
    }
};

// A core application is enough, since no test here creates a window.
QTEST_GUILESS_MAIN(TestPoetryRankLogic)
#include "test_poetry_rank_logic.moc"
