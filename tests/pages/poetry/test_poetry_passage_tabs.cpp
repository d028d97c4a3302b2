/*
 * Builds tab strips from (key, label) pairs, a wanted key and a tap callback, then checks the
 * starting tab, the reported taps and the geometry. The expected indexes follow the order of the
 * shared label list, so reordering it changes the results. The platform fakes are set up once,
 * before the first strip exists.
 */
#include "pages/poetry/poetry_passage_tabs.h"

#include "support/environment.h"
#include "support/fake_platform.h"

#include <QTest>

// The tab strip over a poem's passages.
class TestPoetryPassageTabs : public QObject
{
    Q_OBJECT

    static const PoetryPassageTabs::Labels &all()
    {
        static const PoetryPassageTabs::Labels labels{
            {"translation", "译文"}, {"annotation", "注释"}, {"appreciation", "赏析"}};
        return labels;
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        installFakePlatform();
    }

    void selection_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("index");
        QTest::newRow("given key") << "appreciation" << 2;
        QTest::newRow("unknown key selects the first") << "notes" << 0;
        QTest::newRow("empty key selects the first") << "" << 0;
    }

    void selection()
    {
        QFETCH(QString, selected);
        QFETCH(int, index);
        // For "notes" no label matches, so index 0 is expected and currentKey() gives
        // "translation", not the key that was passed in.
        PoetryPassageTabs tabs(all(), selected, {});
        QCOMPARE(tabs.currentIndex(), index);
        QCOMPARE(tabs.currentKey(), all().at(index).first);
    }

    void tapSelectsAndReports()
    {
        QStringList reported;
        PoetryPassageTabs tabs(all(), "translation", [&](const QString &key) { reported << key; });
        tabs.resize(360, tabs.sizeHint().height());
        tabs.show();
        QCOMPARE(tabs.height(), 46);
        // Three tabs share the width of 360 evenly: 360 / 3 = 120, so tab 1 starts at x = 120.
        QCOMPARE(tabs.tabRect(1), QRect(120, 0, 120, 46));
        QTest::mouseClick(&tabs, Qt::LeftButton, {}, tabs.tabRect(2).center());
        QTest::mouseClick(&tabs, Qt::LeftButton, {}, tabs.tabRect(1).center());
        // Two taps give two reports: the starting selection is not passed to the callback.
        QCOMPARE(reported, (QStringList{"appreciation", "annotation"}));
        QCOMPARE(tabs.currentKey(), QStringLiteral("annotation"));
    }

    void singlePassage()
    {
        // The wanted key is not among the labels, so the lone tab is selected.
        PoetryPassageTabs tabs({{"appreciation", "赏析"}}, "translation", {});
        QCOMPARE(tabs.keys(), QStringList{"appreciation"});
        QCOMPARE(tabs.accessibleName(), QStringLiteral("赏析"));
        QCOMPARE(tabs.currentIndex(), 0);
    }

    void noPassagesDrawNothing()
    {
        PoetryPassageTabs tabs({}, "translation", {});
        QCOMPARE(tabs.sizeHint(), QSize(0, 0));
        tabs.show();
        QCOMPARE(tabs.size(), QSize(0, 0));
        QVERIFY(tabs.keys().isEmpty());
    }
};

QTEST_MAIN(TestPoetryPassageTabs)
#include "test_poetry_passage_tabs.moc"
