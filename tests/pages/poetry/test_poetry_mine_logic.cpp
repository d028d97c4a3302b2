/*
 * Checks the fixed table of tabs and the texts made from an overview record, with no view or
 * server. The tabs are compared by position, since their order and the order of their actions are
 * part of what callers rely on. The summary and labels are tried on an empty record, a full one
 * and wrongly typed values.
 */
#include "pages/poetry/poetry_mine_logic.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

// The "我的" tab's tables.
class TestPoetryMineLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void tabsAndSummary()
    {
        using poetry_mine::Call;
        const auto &tabs = poetry_mine::tabs();
        QCOMPARE(tabs.size(), 3);
        QCOMPARE(tabs[0].key, QStringLiteral("favorited"));
        QCOMPARE(tabs[0].actions[1].label, QStringLiteral("取消收藏"));
        // An action's place in this list matters: the view runs actions by index.
        QCOMPARE(int(tabs[0].actions[1].call), int(Call::FavoriteOff));
        QVERIFY(tabs[0].actions[1].muted);
        QCOMPARE(int(tabs[1].actions[0].call), int(Call::Master));
        QCOMPARE(tabs[2].actions.size(), 1);
        QCOMPARE(tabs[2].emptyText, QStringLiteral("还没有标记为掌握的诗"));

        // With no members at all, every text but the glyph falls back to a default.
        const poetry_mine::Summary empty = poetry_mine::summary({});
        QCOMPARE(empty.name, QStringLiteral("诗友"));
        QVERIFY(empty.glyphText.isEmpty());
        QCOMPARE(empty.level, QStringLiteral("知音 · 壹"));
        QCOMPARE(empty.activeDays, QStringLiteral("已相伴读诗 0 天"));
        QCOMPARE(poetry_mine::tabLabel({}, tabs[1]), QStringLiteral("背诵中 0"));

        // Fractions are treated in two ways: active days keep 12.7, while the count 3.9 is cut to
        // 3 in the tab label.
        const QJsonObject overview = parse(
            R"({"nickname":"李白","active_days":12.7,"level":"知音 · 贰","counts":{"favorited":3.9,"mastered":1}})");
        const poetry_mine::Summary full = poetry_mine::summary(overview);
        QCOMPARE(full.name, QStringLiteral("李白"));
        QCOMPARE(full.activeDays, QStringLiteral("已相伴读诗 12.7 天"));
        QCOMPARE(poetry_mine::summary(parse(R"({"active_days":30})")).activeDays,
                 QStringLiteral("已相伴读诗 30 天"));
        // A number sent as a string is not converted; it reads as 0.
        QCOMPARE(poetry_mine::summary(parse(R"({"active_days":"7"})")).activeDays,
                 QStringLiteral("已相伴读诗 0 天"));
        QCOMPARE(full.level, QStringLiteral("知音 · 贰"));
        QCOMPARE(poetry_mine::tabLabel(overview, tabs[0]), QStringLiteral("收藏 3"));
        QCOMPARE(poetry_mine::tabLabel(overview, tabs[2]), QStringLiteral("已掌握 1"));
    }
};

QTEST_GUILESS_MAIN(TestPoetryMineLogic)
#include "test_poetry_mine_logic.moc"
