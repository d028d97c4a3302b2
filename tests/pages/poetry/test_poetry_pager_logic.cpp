/*
 * Plays through the bookkeeping of a list loaded page by page, with plain counts in place of data.
 * startLoad() hands out a number for a first page and beginMore() a ticket for a further one; an
 * answer counts only if its number or ticket still belongs to the latest load. The caller must
 * therefore keep what it was given and return it with the answer, and a false result tells it to
 * drop that page.
 */
#include "pages/poetry/poetry_pager_logic.h"

#include <QTest>

class TestPoetryPagerLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pagesUntilTheTotal()
    {
        PoetryPager pager;
        const int load = pager.startLoad();
        QVERIFY(pager.isLoading());
        // No further page can be asked for until the first has arrived, as its offset isn't known
        // yet.
        QVERIFY(!pager.beginMore());
        QVERIFY(pager.applyFirstPage(load, 20, 45));
        QVERIFY(!pager.isDone());

        QList<int> offsets;
        // With 20 entries from the first page, these bring the list to 40 and then to 45, the
        // total. The offsets asked for are the counts before each page: 20 and 40.
        const QList<int> pages{20, 5};
        for (const int count : pages) {
            const auto ticket = pager.beginMore();
            QVERIFY(ticket);
            QVERIFY(!pager.beginMore()); // one further page at a time
            offsets << ticket->offset;
            QVERIFY(pager.applyMore(*ticket, count, 45));
        }
        QCOMPARE(offsets, (QList<int>{20, 40}));
        QVERIFY(pager.isDone());
        QVERIFY(pager.showsEndLine());
        QVERIFY(!pager.beginMore());
    }

    void completeWhen_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<bool>("done");
        QTest::addColumn<bool>("endLine");
        // A total of 0 next to 20 entries counts as reached. The end line shows because there are
        // entries above it; the two empty lists below are done without one.
        QTest::newRow("total missing") << 20 << qint64(0) << true << true;
        QTest::newRow("empty list") << 0 << qint64(0) << true << false;
        QTest::newRow("empty page though the total promises more") << 0 << qint64(12) << true << false;
        QTest::newRow("more to come") << 20 << qint64(21) << false << false;
        QTest::newRow("exactly the total") << 20 << qint64(20) << true << true;
    }
    void completeWhen()
    {
        QFETCH(int, first);
        QFETCH(qint64, total);
        QFETCH(bool, done);
        QFETCH(bool, endLine);
        PoetryPager pager;
        QVERIFY(pager.applyFirstPage(pager.startLoad(), first, total));
        QCOMPARE(pager.isDone(), done);
        QCOMPARE(pager.showsEndLine(), endLine);
    }

    void anEmptyFurtherPageEndsTheList()
    {
        PoetryPager pager;
        pager.applyFirstPage(pager.startLoad(), 20, 100);
        const auto ticket = pager.beginMore();
        // The total still promises 80 more, but an empty page ends the list; otherwise the same
        // offset would be asked for again and again.
        QVERIFY(pager.applyMore(*ticket, 0, 100));
        QVERIFY(pager.isDone());
        QCOMPARE(pager.loaded(), 20);
    }

    void aFailedPageIsAskedForAgain()
    {
        PoetryPager pager;
        pager.applyFirstPage(pager.startLoad(), 20, 45);
        const auto first = pager.beginMore();
        // A failure frees the pager for another try without moving on, so the next ticket has
        // offset 20 again.
        QVERIFY(pager.moreFailed(*first));
        QVERIFY(!pager.isDone());
        const auto again = pager.beginMore();
        QVERIFY(again);
        QCOMPARE(again->offset, 20);
    }

    void aReloadDropsThePageOfTheOldList()
    {
        PoetryPager pager;
        pager.applyFirstPage(pager.startLoad(), 20, 45);
        const auto stale = pager.beginMore();
        // From here on the ticket belongs to the old list. Its page and its failure are both
        // refused, and the count restarts with the 3 entries of the reload.
        const int reload = pager.startLoad();
        QVERIFY(!pager.applyMore(*stale, 20, 45));
        QVERIFY(!pager.moreFailed(*stale));
        QVERIFY(pager.applyFirstPage(reload, 3, 3));
        QCOMPARE(pager.loaded(), 3);
        QVERIFY(pager.isDone());

        // An overtaken first page changes nothing either.
        const int older = pager.startLoad();
        const int newer = pager.startLoad();
        QVERIFY(!pager.applyFirstPage(older, 20, 45));
        // The end of an overtaken load must not clear the loading state, since the newer one is
        // still under way.
        QVERIFY(!pager.endLoad(older));
        QVERIFY(pager.isLoading());
        QVERIFY(pager.endLoad(newer));
        QVERIFY(!pager.isLoading());
    }

    void nearTheEnd_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<bool>("near");
        QTest::newRow("far") << 0 << 1000 << false;
        // 320 are left to the end here and 319 in the next row, so the list counts as near its end
        // only below 320.
        QTest::newRow("just outside") << 680 << 1000 << false;
        QTest::newRow("just inside") << 681 << 1000 << true;
        // A list too short to scroll has 0 left from the start, so it's near its end at once.
        QTest::newRow("short list") << 0 << 0 << true;
    }
    void nearTheEnd()
    {
        QFETCH(int, position);
        QFETCH(int, maximum);
        QFETCH(bool, near);
        QCOMPARE(PoetryPager::isNearEnd(position, maximum), near);
    }
};

QTEST_GUILESS_MAIN(TestPoetryPagerLogic)
#include "test_poetry_pager_logic.moc"
