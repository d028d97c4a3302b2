/*
 * Steps a pager through lists of page sizes and checks when it calls the list complete. A load
 * begins with startLoad() or startEmpty(), whose number must come back with the first page; after
 * that beginMore() hands out one ticket at a time, returned through applyMore() or moreFailed().
 * Those calls return false for an answer from an earlier load and leave the state alone. No
 * network is involved: each PageInfo is made by the test.
 */
#include "services/paged_list_logic.h"

#include <QTest>

using paged_list::EndRule;
using paged_list::PageInfo;

// Lets the data table carry an EndRule as a column.
Q_DECLARE_METATYPE(EndRule)

class TestPagedListLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Pages of 3 asked for one after the other: the rule decides after which page the list is
    // complete, and the page numbers and offsets follow the entries loaded.
    void endsByItsRule_data()
    {
        QTest::addColumn<EndRule>("rule");
        QTest::addColumn<QList<int>>("counts");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QList<bool>>("hasMore");
        // Several rows list more pages than this number, so a pager that failed to stop would take
        // one too many and be noticed.
        QTest::addColumn<int>("pagesTaken");

        QTest::newRow("flag: ends when the answer says so")
            << EndRule::HasMoreFlag << QList<int>{3, 3, 3} << qint64(0) << QList<bool>{true, false, true}
            << 2;
        QTest::newRow("flag: a full page saying no more ends")
            << EndRule::HasMoreFlag << QList<int>{3} << qint64(0) << QList<bool>{false} << 1;
        QTest::newRow("flag: an empty page ends despite the flag")
            << EndRule::HasMoreFlag << QList<int>{3, 0, 3} << qint64(0) << QList<bool>{true, true, true} << 2;
        // 3 + 3 + 1 reaches the total of 7, so the fourth page is never asked for.
        QTest::newRow("total: ends on reaching it")
            << EndRule::Total << QList<int>{3, 3, 1, 3} << qint64(7) << QList<bool>{} << 3;
        QTest::newRow("total: ends exactly at a page's end")
            << EndRule::Total << QList<int>{3, 3, 3} << qint64(6) << QList<bool>{} << 2;
        // 3 of 50 are loaded when the empty page comes; without this ending the pager would go on
        // asking for entries that don't exist.
        QTest::newRow("total: an overstated total ends on an empty page")
            << EndRule::Total << QList<int>{3, 0, 3} << qint64(50) << QList<bool>{} << 2;
        QTest::newRow("short page: a short page is the last")
            << EndRule::ShortPage << QList<int>{3, 3, 2, 3} << qint64(0) << QList<bool>{} << 3;
        QTest::newRow("short page: an empty page ends after full ones")
            << EndRule::ShortPage << QList<int>{3, 3, 0, 3} << qint64(0) << QList<bool>{} << 3;
        QTest::newRow("short page: an empty first page ends at once")
            << EndRule::ShortPage << QList<int>{0, 3} << qint64(0) << QList<bool>{} << 1;
    }
    void endsByItsRule()
    {
        QFETCH(EndRule, rule);
        QFETCH(QList<int>, counts);
        QFETCH(qint64, total);
        QFETCH(QList<bool>, hasMore);
        QFETCH(int, pagesTaken);

        PagedListLogic pager(rule, 3);
        // value(i) gives false where a row lists no flags, while at(i) needs a page size for each
        // page asked for.
        const auto info = [&](int i) { return PageInfo{counts.at(i), total, hasMore.value(i)}; };
        const int load = pager.startLoad();
        QVERIFY(!pager.beginMore()); // nothing further while the first page is on its way
        QVERIFY(pager.applyFirstPage(load, info(0)));
        int taken = 1;
        int loaded = counts.at(0);
        // Pages count from 1 and offsets from 0: after two pages of 3, the ticket asks for page 3
        // at offset 6.
        while (const auto ticket = pager.beginMore()) {
            QCOMPARE(ticket->page, taken + 1);
            QCOMPARE(ticket->offset, loaded);
            QVERIFY(!pager.beginMore()); // one further page at a time
            QVERIFY(pager.applyMore(*ticket, info(taken)));
            loaded += counts.at(taken);
            ++taken;
        }
        QCOMPARE(taken, pagesTaken);
        QVERIFY(pager.isDone());
        QCOMPARE(pager.loaded(), loaded);
        // An empty list is complete as well but shows no end line, as in the row whose first page
        // is empty.
        QCOMPARE(pager.showsEndLine(), loaded > 0);
    }

    // A page asked for under an earlier load is dropped, whether it arrives or fails; the
    // newer load's own pages go on.
    void aStalePageIsDropped_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("arrives") << false;
        QTest::newRow("fails") << true;
    }
    void aStalePageIsDropped()
    {
        QFETCH(bool, fails);
        PagedListLogic pager(EndRule::Total, 3);
        const int first = pager.startLoad();
        // 3 of 9 entries, so the list is still open and a further page can be asked for.
        QVERIFY(pager.applyFirstPage(first, PageInfo{3, 9}));
        const auto stale = pager.beginMore();
        QVERIFY(stale);

        // Starts a new load with a total known beforehand. The number changes, which is how
        // answers to the first load are recognised, and the loaded count returns to 0.
        const int second = pager.startEmpty(4);
        QVERIFY(second != first);
        QCOMPARE(pager.total(), qint64(4));
        QVERIFY(!pager.applyFirstPage(first, PageInfo{3, 9}));
        QVERIFY(!pager.endLoad(first));
        QCOMPARE(pager.loaded(), 0);
        QVERIFY(pager.applyFirstPage(second, PageInfo{3, std::nullopt}));
        QCOMPARE(pager.total(), qint64(4)); // no total in the answer: the known one stays

        // Both ways must return false; had the old page been counted, loaded() would be 6 and the
        // list complete.
        QVERIFY(fails ? !pager.moreFailed(*stale) : !pager.applyMore(*stale, PageInfo{3, 9}));
        QCOMPARE(pager.loaded(), 3);
        QVERIFY(!pager.isDone());
        const auto fresh = pager.beginMore();
        QVERIFY(fresh);
        // Offset and page follow the 3 entries of the second load, and the ticket is granted
        // because 3 is below the known total of 4.
        QCOMPARE(fresh->offset, 3);
        QCOMPARE(fresh->page, 2);
    }

    // A failed further page leaves the list open: the next request asks for the same page.
    void aFailedPageIsAskedForAgain()
    {
        PagedListLogic pager(EndRule::HasMoreFlag, 3);
        const int load = pager.startLoad();
        QVERIFY(pager.applyFirstPage(load, PageInfo{3, std::nullopt, true}));
        const auto ticket = pager.beginMore();
        QVERIFY(ticket);
        // True means the ticket was current; this also frees the pager for another request.
        QVERIFY(pager.moreFailed(*ticket));
        QVERIFY(!pager.isLoadingMore());
        const auto again = pager.beginMore();
        QVERIFY(again);
        // A failure adds nothing to the loaded count, so the new ticket is again page 2 at offset
        // 3.
        QCOMPARE(again->offset, ticket->offset);
        QCOMPARE(again->page, ticket->page);
    }
};

QTEST_GUILESS_MAIN(TestPagedListLogic)
#include "test_paged_list_logic.moc"
