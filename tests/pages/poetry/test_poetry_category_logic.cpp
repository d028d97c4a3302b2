/*
 * Checks the lookup and the display texts of the poem category tree on a small JSON tree, with no
 * widgets or server. One data-driven test looks slugs up and compares the names that come back;
 * another feeds nodes of the same tree to the text helpers. The tree is parsed anew on each call,
 * so no test can change it for another.
 */
#include "pages/poetry/poetry_category_logic.h"

#include <QJsonDocument>
#include <QTest>

class TestPoetryCategoryLogic : public QObject
{
    Q_OBJECT

    static QJsonArray tree()
    {
        // The slug "ticai" occurs twice with different names, first as a child and then at the top
        // level, so the name returned shows the search order.
        return QJsonDocument::fromJson(R"([
            {"slug":"chaodai","name":"按朝代","children":[{"slug":"tang","name":"唐诗"},
                {"slug":"ticai","name":"题材（子）","children":[{"slug":"deep","name":"第三层"}]}]},
            {"slug":"ticai","name":"按题材","subtitle":"山水、边塞与乡愁","poem_count":9},
            {"slug":"keben","name":"按课本","children":null}
        ])")
            .array();
    }

private Q_SLOTS:
    void findsTwoLevelsInTreeOrder_data()
    {
        QTest::addColumn<QString>("slug");
        QTest::addColumn<QString>("name");
        QTest::newRow("top level") << "chaodai"
                                   << "按朝代";
        QTest::newRow("a child") << "tang"
                                 << "唐诗";
        QTest::newRow("a child before a later top-level node") << "ticai"
                                                               << "题材（子）";
        QTest::newRow("third level is never found") << "deep"
                                                    << "";
        QTest::newRow("unknown") << "nothing"
                                 << "";
    }
    void findsTwoLevelsInTreeOrder()
    {
        QFETCH(QString, slug);
        QFETCH(QString, name);
        const std::optional<QJsonObject> node = poetry_category::find(tree(), slug);
        // A missing node becomes an empty string, which is what the last two rows expect.
        QCOMPARE(node ? node->value("name").toString() : QString(), name);
    }

    void texts()
    {
        const QJsonArray nodes = tree();
        QCOMPARE(poetry_category::countLink(nodes.at(1).toObject()), QStringLiteral("9 首 ›"));
        QCOMPARE(poetry_category::chipLabel(QJsonObject{{"name", "唐诗"}, {"poem_count", 8}}),
                 QStringLiteral("唐诗 · 8"));
        // This node has "children":null, which must read as no children, just like an absent key.
        QVERIFY(poetry_category::children(nodes.at(2).toObject()).isEmpty());
        QCOMPARE(poetry_category::listTitle(std::nullopt), QStringLiteral("分类"));
        QCOMPARE(poetry_category::listCaption(std::nullopt, 0), QStringLiteral("共 0 首"));
        QCOMPARE(poetry_category::listCaption(nodes.at(1).toObject(), 45),
                 QStringLiteral("山水、边塞与乡愁 · 共 45 首"));
    }
};

QTEST_GUILESS_MAIN(TestPoetryCategoryLogic)
#include "test_poetry_category_logic.moc"
