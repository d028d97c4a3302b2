/*
 * Checks the author texts and the paging counts of PoemsPager with plain values, without widgets
 * or a server. startReload and beginMore hand out a request that is later given back to
 * applyReload or applyMore with the result, and one overtaken by a newer search is refused.
 */
#include "pages/poetry/poetry_author_logic.h"

#include <QTest>

using poetry_author::PoemsPager;

class TestPoetryAuthorLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void lines()
    {
        // A missing alias takes its separator with it, so no stray dot starts the line.
        QCOMPARE(poetry_author::cardLine(QJsonObject{{"alias", "诗仙"}, {"poem_count", 3}}),
                 QStringLiteral("诗仙 · 3 首作品"));
        QCOMPARE(poetry_author::cardLine(QJsonObject{{"poem_count", 3}}), QStringLiteral("3 首作品"));
        QCOMPARE(poetry_author::metaLine(QJsonObject{{"dynasty_name", "唐"}, {"poem_count", 2}}),
                 QStringLiteral("唐 · 2 首作品"));
        QCOMPARE(poetry_author::listCount(0), QStringLiteral("共 0 位，按作品数排序"));
        QVERIFY(!poetry_author::biographyFolds(3));
        QVERIFY(poetry_author::biographyFolds(4));
    }

    void onlyTheLatestSearchReplacesTheList()
    {
        PoemsPager pager;
        // The text is trimmed when the search starts, so the query sent and the one kept are the
        // same.
        const PoemsPager::Reload first = pager.startReload(QStringLiteral(" 月 "));
        QCOMPARE(first.query, QStringLiteral("月"));
        const PoemsPager::Reload second = pager.startReload(QStringLiteral("春"));
        QVERIFY(pager.applyReload(second, 3, 3));
        QVERIFY(!pager.applyReload(first, 20, 40)); // late: dropped
        QCOMPARE(pager.query(), QStringLiteral("春"));
        QCOMPARE(pager.total(), 3);
        QVERIFY(pager.isDone());
    }

    void furtherPagesAskForTheListShown()
    {
        PoemsPager pager;
        QVERIFY(pager.applyReload(pager.startReload(QStringLiteral("月")), 20, 45));
        const auto more = pager.beginMore();
        QVERIFY(more);
        QCOMPARE(more->query, QStringLiteral("月"));
        QCOMPARE(more->offset, 20);
        // One further page at a time: a second call gives nothing while the first is out.
        QVERIFY(!pager.beginMore());

        // A new search lands first: the page asked for the old list is dropped.
        QVERIFY(pager.applyReload(pager.startReload(QStringLiteral("")), 20, 30));
        QVERIFY(!pager.applyMore(*more, 20, 45));
        QCOMPARE(pager.loaded(), 20);
        const auto next = pager.beginMore();
        QVERIFY(next);
        QCOMPARE(next->query, QString());
        QVERIFY(pager.applyMore(*next, 10, 99)); // the page's own total decides; the count shown stays
        QCOMPARE(pager.total(), 30);
        QVERIFY(!pager.isDone());
        const auto empty = pager.beginMore();
        // An empty page ends the list even though 30 loaded is below its total of 99; otherwise
        // the pager would ask for ever.
        QVERIFY(pager.applyMore(*empty, 0, 99));
        QVERIFY(pager.isDone());
    }

    void aFailedSearchKeepsTheList()
    {
        PoemsPager pager;
        pager.applyReload(pager.startReload(QString()), 5, 5);
        // Starting a search changes nothing that is shown. Query and counts move only when a
        // result is applied.
        pager.startReload(QStringLiteral("雪")); // fails: nothing is applied
        QVERIFY(pager.isDone());
        QCOMPARE(pager.loaded(), 5);
        QCOMPARE(pager.query(), QString());
    }
};

QTEST_GUILESS_MAIN(TestPoetryAuthorLogic)
#include "test_poetry_author_logic.moc"
