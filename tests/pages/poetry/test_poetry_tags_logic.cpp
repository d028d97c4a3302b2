/*
 * Checks the rules behind the tag page without creating a widget: how many columns fit, how tall a
 * tile is, and how a search moves between loading, failed, empty and done. A PoetryTagSearch
 * changes its keyword in typed(), hands out a request from beginLoad(), and settles that request
 * in applyPage() or fail(). The request goes back in with its answer, which is how an answer to an
 * older keyword can be told apart and refused.
 */
#include "pages/poetry/poetry_tags_logic.h"

#include <QTest>

class TestPoetryTagsLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void columns_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<int>("columns");
        // One unit of width decides between one column and two: 279 gives 1 and 280 gives 2.
        QTest::newRow("narrow") << 279.0 << 1;
        QTest::newRow("raised to two") << 280.0 << 2;
        QTest::newRow("five") << 1000.0 << 5;
        QTest::newRow("cut to six") << 1400.0 << 6;
    }
    void columns()
    {
        QFETCH(qreal, width);
        QFETCH(int, columns);
        QCOMPARE(poetry_tags::gridColumns(width), columns);
    }

    void tileHeights_data()
    {
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<qreal>("height");
        // The base height is 110, so a scale of 1.5 gives 165. A scale of 3 would give 330 but
        // stops at 220, and a scale below 1 keeps 110.
        QTest::newRow("1.5") << 1.5 << 165.0;
        QTest::newRow("capped") << 3.0 << 220.0;
        QTest::newRow("never below") << 0.8 << 110.0;
    }
    void tileHeights()
    {
        QFETCH(qreal, scale);
        QFETCH(qreal, height);
        QCOMPARE(poetry_tags::tileHeight(scale), height);
    }

    void blanksAreNoKeyword()
    {
        PoetryTagSearch search;
        QVERIFY(!search.typed(QStringLiteral("   ")));
        // The generation stays at 0 because three blanks trim to the empty keyword the search
        // already has. typed() returns true just when the trimmed keyword differs.
        QCOMPARE(search.generation(), 0);
        QVERIFY(search.typed(QStringLiteral(" 春 ")));
        QCOMPARE(search.keyword(), QStringLiteral("春"));
        QVERIFY(!search.typed(QStringLiteral("春 ")));
        // Deleted again before the pause ends: a new generation all the same.
        QVERIFY(search.typed(QString()));
        // Two real changes were counted, to 春 and back to empty. The two refused inputs left the
        // number alone.
        QCOMPARE(search.generation(), 2);
        QVERIFY(search.isLoading());
    }

    void anOlderKeywordChangesNothing()
    {
        PoetryTagSearch search;
        search.typed(QStringLiteral("春"));
        // Passing true starts the load although the keyword has just changed; without it,
        // beginLoad() refuses until the pause is over.
        const auto spring = search.beginLoad(true);
        QVERIFY(spring);
        QVERIFY(search.typed(QStringLiteral("春风")));
        QVERIFY(!search.beginLoad()); // waits for its pause
        // The request for 春 is now outdated, so neither its page nor its failure may touch the
        // state of 春风.
        QVERIFY(!search.applyPage(*spring, 3, 3));
        QVERIFY(!search.fail(*spring, QStringLiteral("x")));
        QVERIFY(search.isLoading()); // still the later keyword's
        const auto breeze = search.beginLoad(true);
        QCOMPARE(breeze->keyword, QStringLiteral("春风"));
        QCOMPARE(breeze->offset, 0);
        QVERIFY(search.applyPage(*breeze, 0, 0));
        QVERIFY(search.showsEmpty());
        QCOMPARE(poetry_tags::emptyText(search.keyword()),
                 QStringLiteral("没有找到相关标签，试试其他关键词"));
        QCOMPARE(poetry_tags::countLine(search.keyword(), 0), QStringLiteral("找到 0 个相关标签"));
    }

    void pagesAndRetries()
    {
        PoetryTagSearch search;
        const auto first = search.beginLoad();
        // A request is still open, so a second one is refused; otherwise the same offset could be
        // loaded twice.
        QVERIFY(!search.beginLoad());
        QVERIFY(search.applyPage(*first, 20, 30));
        QVERIFY(search.offersLoadMore());
        const auto second = search.beginLoad();
        // The next offset is the number of tags received so far: 20 of 30 have arrived, so loading
        // goes on at 20.
        QCOMPARE(second->offset, 20);
        QVERIFY(search.fail(*second, QStringLiteral("网络连接失败")));
        QCOMPARE(poetry_tags::retryText(search.error()),
                 QStringLiteral("标签暂时读不到：网络连接失败，点击重试"));
        QVERIFY(!search.offersLoadMore());
        const auto again = search.beginLoad();
        // A failed page does not move the offset, so the retry asks for 20 again. Starting it also
        // clears the error.
        QCOMPARE(again->offset, 20);
        QVERIFY(search.error().isEmpty());
        QVERIFY(search.applyPage(*again, 10, 30));
        // 20 and 10 tags make up the total of 30, so the search is done and beginLoad() has
        // nothing more to hand out.
        QVERIFY(search.isDone());
        QVERIFY(!search.showsEmpty());
        QCOMPARE(poetry_tags::countLine(QString(), 30), QStringLiteral("共 30 个标签"));
        QVERIFY(!search.beginLoad());
    }
};

QTEST_GUILESS_MAIN(TestPoetryTagsLogic)
#include "test_poetry_tags_logic.moc"
