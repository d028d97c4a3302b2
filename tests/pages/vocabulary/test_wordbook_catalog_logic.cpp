/*
 * Tests the paged wordbook catalogue against a loopback HTTP server: the slots install replies,
 * drive a WordbookCatalog through its public calls, then compare the state it shows and the exact
 * query strings it sent. A load asks for the categories while none are held and then for a page of
 * books, and the tests wait on the loading flag with QTRY because answers arrive through the event
 * loop. The slots share one fixture that init sets up and cleanup tears down. Where timing
 * matters, a handler blocks on a promise until the test has changed the filter. Small formatting
 * and layout rules are checked directly, without the server.
 */
#include "pages/vocabulary/wordbook_catalog_logic.h"

#include "services/api_test_support.h"
#include "support/environment.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <atomic>
#include <future>

using namespace apitest;
using namespace wordbookcatalog;

namespace {

const QString kCatalog = QStringLiteral("/api/v1/study/wordbook-catalog");
const QString kCategories = QStringLiteral("/api/v1/study/wordbook-catalog/categories");
const QString kBooks = QStringLiteral("/api/v1/study/wordbooks");

// Series 12 has two levels and series 13 has no levels key at all, so one list serves both a
// filter that offers levels and one whose activeLevels must be empty.
const QJsonArray kCategoryList{
    QJsonObject{{"series_id", 12},
                {"name", "分级阅读"},
                {"levels", QJsonArray{QJsonObject{{"level_id", 121}, {"name", "Level 1"}},
                                      QJsonObject{{"level_id", 122}, {"name", "Level 2"}}}}},
    QJsonObject{{"series_id", 13}, {"name", "自然拼读"}},
};

// A catalogue of `total` books; the page asked for, or `served` entries at most when the
// server's total overstates what it has.
Reply pageOf(const RecordedRequest &request, int total, int served = -1, const QString &prefix = "book")
{
    // Offset and limit come from the request itself, so a wrong query shows up as wrong entries.
    // For offset=40&limit=20 and a total of 45 the loop runs from 40 to 44 and gives five books.
    // With served at 20, offset 20 gives an empty list while the full total is still reported.
    const QUrlQuery query(request.query);
    const int offset = query.queryItemValue("offset").toInt();
    const int limit = query.queryItemValue("limit").toInt();
    const int available = served < 0 ? total : served;
    QJsonArray items;
    // The id is 300 plus the position, so "book 1" carries id 301, the number addMarksTheEntry
    // expects in the posted body.
    for (int i = offset; i < std::min(offset + limit, available); ++i)
        items.append(
            QJsonObject{{"content_item_id", 300 + i}, {"title", QStringLiteral("%1 %2").arg(prefix).arg(i)}});
    return Reply::data(compact(QJsonObject{{"items", items}, {"total", total}}));
}

QStringList titles(const WordbookCatalog &catalog)
{
    QStringList out;
    for (const QJsonObject &entry : catalog.entries())
        out << entry.value("title").toString();
    return out;
}

// Returns the query strings still encoded, so comparing the whole list checks parameter order,
// escaping and the number of requests at once.
QStringList catalogQueries(LoopbackServer &server)
{
    QStringList out;
    for (const RecordedRequest &r : server.requestsTo("GET", kCatalog))
        out << r.query;
    return out;
}

} // namespace

class TestWordbookCatalogLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    // Categories get a working default because a load asks for them ahead of its page and stops
    // when they fail. A slot that needs another answer calls on() again for the same path, which
    // replaces this one.
    void init()
    {
        m_fx.setUp();
        m_fx.signIn();
        m_fx.server->on("GET", kCategories, Reply::data(compact(QJsonObject{{"items", kCategoryList}})));
    }

    void cleanup() { m_fx.tearDown(); }

    void rules()
    {
        // The steps lie at 760 and 1140, which are two and three times 380. Width 0 still gives
        // one column, and 5000 gives no more than three.
        QCOMPARE(columnsFor(1140), 3);
        QCOMPARE(columnsFor(1139), 2);
        QCOMPARE(columnsFor(760), 2);
        QCOMPARE(columnsFor(759), 1);
        QCOMPARE(columnsFor(0), 1);
        QCOMPARE(columnsFor(5000), 3);

        // The separator hangs on the level name alone: an empty or missing level drops it, while a
        // missing series name still leaves it in front.
        QCOMPARE(seriesLine({{"series_name", "分级阅读"}, {"level_name", "Level 1"}}),
                 QStringLiteral("分级阅读 · Level 1"));
        QCOMPARE(seriesLine({{"series_name", "分级阅读"}, {"level_name", ""}}), QStringLiteral("分级阅读"));
        QCOMPARE(seriesLine({{"series_name", "分级阅读"}}), QStringLiteral("分级阅读"));
        QCOMPARE(seriesLine({{"level_name", "Level 1"}}), QStringLiteral(" · Level 1"));

        QCOMPARE(coverLabel({}), QStringLiteral("BOOK"));
        QCOMPARE(coverLabel({{"content_type", "ebook"}}), QStringLiteral("EBOOK"));

        // The bodies are compared as bytes, so key order counts: name, source_type, then the id. A
        // fractional id is cut, 301.7 to 301, and a missing title leaves name out instead of
        // sending it empty.
        QCOMPARE(addBody({{"title", "Hen"}, {"content_item_id", 301.7}})->toJson(),
                 QByteArray(R"({"name":"Hen","source_type":"book","source_content_item_id":301})"));
        QCOMPARE(addBody({{"content_item_id", 302}})->toJson(),
                 QByteArray(R"({"source_type":"book","source_content_item_id":302})"));
        // An id held as a string is not converted, even when it reads as a number: addBody gives
        // back nothing.
        QVERIFY(!addBody({{"title", "Hen"}, {"content_item_id", "301"}}));
    }

    void pagesOfTwentyUntilTheTotal()
    {
        m_fx.server->on("GET", kCatalog, [](const RecordedRequest &r) { return pageOf(r, 45); });
        WordbookCatalog catalog;
        catalog.enter();
        QTRY_VERIFY(catalog.isLoaded() && !catalog.isLoading());
        QCOMPARE(catalog.entries().size(), 20);
        QVERIFY(catalog.hasMore());
        // loadNextPage has to raise isLoading before it returns. Otherwise the wait below would
        // pass at once with the list still at 20 entries.
        catalog.loadNextPage();
        // A second ask while the page is in flight is dropped.
        catalog.loadNextPage();
        QTRY_VERIFY(!catalog.isLoading());
        QCOMPARE(catalog.entries().size(), 40);
        catalog.loadNextPage();
        QTRY_VERIFY(!catalog.isLoading());
        // The last page is short: offset 40 gives five books, the list reaches the total of 45 and
        // hasMore turns false, so the next loadNextPage sends nothing.
        QCOMPARE(catalog.entries().size(), 45);
        QVERIFY(!catalog.hasMore());
        catalog.loadNextPage();
        catalog.enter(); // loaded before: nothing asked
        QCOMPARE(catalogQueries(*m_fx.server),
                 (QStringList{"offset=0&limit=20", "offset=20&limit=20", "offset=40&limit=20"}));
        // Categories once received are kept, so three page requests go with a single category
        // request.
        QCOMPARE(m_fx.server->requestsTo("GET", kCategories).size(), 1);
        QCOMPARE(catalog.categories().size(), 2);
        QCOMPARE(catalog.total(), 45);
    }

    void filtersAndSearchAreSentInOrder()
    {
        m_fx.server->on("GET", kCatalog, [](const RecordedRequest &r) { return pageOf(r, 3); });
        WordbookCatalog catalog;
        // Each step waits for its load to end before the next change. A filter changed during a
        // load is asked for only after the running answer, which would alter the sequence compared
        // at the end.
        const auto settle = [&] { QTRY_VERIFY(!catalog.isLoading()); };
        catalog.enter();
        settle();
        catalog.selectSeries(12);
        settle();
        QCOMPARE(catalog.activeLevels().size(), 2);
        QVERIFY(!catalog.selectedLevel());
        catalog.selectLevel(122);
        settle();
        // Sent as they are, the & and = would split the query into other parameters. They must
        // arrive as %26 and %3D, with each space as a plus sign.
        catalog.setSearchText("Hen & Fox=1");
        QCOMPARE(m_fx.server->requestsTo("GET", kCatalog).size(), 3); // typing loads nothing
        catalog.submitSearch();
        settle();
        // Two spaces are a search text like any other: they are not trimmed and go out as q=++. An
        // empty text leaves q out.
        catalog.setSearchText("  ");
        catalog.submitSearch();
        settle();
        catalog.selectSeries(13); // clears the level; this series has no levels
        settle();
        QVERIFY(catalog.activeLevels().isEmpty());
        // The empty text is not submitted, yet the request made by selectSeries carries no q: a
        // filter change uses the text as it stands at that moment.
        catalog.setSearchText("");
        catalog.selectSeries(std::nullopt);
        settle();
        QVERIFY(catalog.activeLevels().isEmpty());
        QCOMPARE(catalogQueries(*m_fx.server),
                 (QStringList{
                     "offset=0&limit=20",
                     "series_id=12&offset=0&limit=20",
                     "series_id=12&level_id=122&offset=0&limit=20",
                     "series_id=12&level_id=122&q=Hen+%26+Fox%3D1&offset=0&limit=20",
                     "series_id=12&level_id=122&q=++&offset=0&limit=20",
                     "series_id=13&q=++&offset=0&limit=20",
                     "offset=0&limit=20",
                 }));
    }

    void filterChangedDuringLoadEndsWithItsEntries()
    {
        // Two promises let the test decide when each answer leaves. The handler blocks on them
        // while the test goes on, so it must run on another thread, hence the atomic counter. It
        // captures by value; the shared_ptr keeps one counter for all copies of the lambda.
        std::promise<void> releaseFirst;
        std::promise<void> releaseSecond;
        std::shared_future<void> first = releaseFirst.get_future().share();
        std::shared_future<void> second = releaseSecond.get_future().share();
        auto calls = std::make_shared<std::atomic<int>>(0);
        m_fx.server->on("GET", kCatalog, [=](const RecordedRequest &r) {
            if (++*calls == 1) {
                first.wait();
                return pageOf(r, 5, -1, "all");
            }
            second.wait();
            // The series in the query becomes the title prefix, so the title "13 0" can only come
            // from a request that carried series_id=13.
            return pageOf(r, 2, -1, QUrlQuery(r.query).queryItemValue("series_id"));
        });
        WordbookCatalog catalog;
        catalog.enter();
        QTRY_COMPARE(m_fx.server->requestsTo("GET", kCatalog).size(), 1);
        // The new filter is selected at once, although the answer for the old one is still held
        // back and the load is not over.
        catalog.selectSeries(13);
        QCOMPARE(catalog.selectedSeries(), std::optional<qint64>(13));
        QVERIFY(catalog.isLoading());

        // The answer for the old filter arrives: set aside, and the new filter is asked for.
        releaseFirst.set_value();
        QTRY_COMPARE(m_fx.server->requestsTo("GET", kCatalog).size(), 2);
        // The old answer brought five books and none of them may show. Loading stays true because
        // the second answer is still held.
        QVERIFY(catalog.entries().isEmpty());
        QVERIFY(catalog.isLoading());
        QCOMPARE(catalogQueries(*m_fx.server).last(), QStringLiteral("series_id=13&offset=0&limit=20"));

        releaseSecond.set_value();
        QTRY_VERIFY(!catalog.isLoading());
        QCOMPARE(titles(catalog), (QStringList{"13 0", "13 1"}));
        QCOMPARE(catalog.total(), 2);
    }

    void nextPageAnsweredAfterFilterChangeIsSetAside()
    {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        // Offset 20 alone is held back. The first page and the series page both start at offset 0
        // and pass without waiting.
        m_fx.server->on("GET", kCatalog, [=](const RecordedRequest &r) {
            const QUrlQuery query(r.query);
            if (query.queryItemValue("offset") == "20")
                released.wait();
            return pageOf(r, 30, -1, query.hasQueryItem("series_id") ? "series" : "all");
        });
        WordbookCatalog catalog;
        catalog.enter();
        QTRY_VERIFY(catalog.isLoaded() && !catalog.isLoading());
        catalog.loadNextPage();
        // Waiting until the second request has reached the server makes sure the filter changes
        // while that page is in flight.
        QTRY_COMPARE(m_fx.server->requestsTo("GET", kCatalog).size(), 2);
        catalog.selectSeries(12);
        release.set_value();
        QTRY_COMPARE(m_fx.server->requestsTo("GET", kCatalog).size(), 3);
        QTRY_VERIFY(!catalog.isLoading());
        // Had the late page been appended, its ten "all" books, 20 to 29, would be in the list.
        // Twenty entries that begin with "series 0" are the new filter's first page alone.
        QCOMPARE(catalog.entries().size(), 20);
        QCOMPARE(titles(catalog).first(), QStringLiteral("series 0"));
    }

    void emptyPageEndsPaging()
    {
        // The total claims 100 books but 20 exist. The second request, at offset 20, gets an empty
        // list, and hasMore must then turn false although 20 is less than 100. Without that rule,
        // paging would ask for the same empty page again and again.
        m_fx.server->on("GET", kCatalog, [](const RecordedRequest &r) { return pageOf(r, 100, 20); });
        WordbookCatalog catalog;
        catalog.enter();
        QTRY_VERIFY(catalog.isLoaded() && !catalog.isLoading());
        QVERIFY(catalog.hasMore());
        catalog.loadNextPage();
        QTRY_VERIFY(!catalog.isLoading());
        QCOMPARE(catalog.entries().size(), 20);
        QVERIFY(!catalog.hasMore());
        catalog.loadNextPage();
        QCOMPARE(m_fx.server->requestsTo("GET", kCatalog).size(), 2);
        // A new filter starts paging again.
        catalog.selectSeries(12);
        QTRY_VERIFY(!catalog.isLoading());
        QVERIFY(catalog.hasMore());
    }

    void failuresKeepWhatIsShownAndRetryOnEntering()
    {
        m_fx.server->on("GET", kCatalog, Reply::error(500, "坏了"));
        WordbookCatalog catalog;
        catalog.enter();
        QTRY_COMPARE(m_fx.server->requestsTo("GET", kCatalog).size(), 1);
        QTRY_VERIFY(!catalog.isLoading());
        // A failed first load leaves isLoaded false, and the next enter asks again. After a
        // successful load enter sends nothing.
        QVERIFY(!catalog.isLoaded());
        QVERIFY(catalog.entries().isEmpty());
        m_fx.server->on("GET", kCatalog, [](const RecordedRequest &r) { return pageOf(r, 25); });
        catalog.enter();
        QTRY_VERIFY(catalog.isLoaded() && !catalog.isLoading());
        QCOMPARE(catalog.entries().size(), 20);

        // A failed next page leaves the entries, and the next ask tries again.
        m_fx.server->on("GET", kCatalog, Reply::error(500, "坏了"));
        catalog.loadNextPage();
        // Three requests by now: the failed first page, its retry and the failed second page. With
        // 20 of 25 books held, hasMore stays true.
        QTRY_COMPARE(m_fx.server->requestsTo("GET", kCatalog).size(), 3);
        QTRY_VERIFY(!catalog.isLoading());
        QCOMPARE(catalog.entries().size(), 20);
        QVERIFY(catalog.hasMore());
    }

    void categoriesAreAskedUntilThereAreSome()
    {
        // An empty list counts as having no categories, so the search asks for them again ahead of
        // its page, which makes two requests on each path.
        m_fx.server->on("GET", kCategories, Reply::data("[]"));
        m_fx.server->on("GET", kCatalog, [](const RecordedRequest &r) { return pageOf(r, 2); });
        WordbookCatalog catalog;
        catalog.enter();
        QTRY_VERIFY(catalog.isLoaded() && !catalog.isLoading());
        catalog.submitSearch();
        QTRY_COMPARE(m_fx.server->requestsTo("GET", kCatalog).size(), 2);
        QTRY_VERIFY(!catalog.isLoading());
        QCOMPARE(m_fx.server->requestsTo("GET", kCategories).size(), 2);

        // A failing category request ends the chain before the page request.
        m_fx.server->on("GET", kCategories, Reply::error(500, "坏了"));
        catalog.submitSearch();
        QTRY_COMPARE(m_fx.server->requestsTo("GET", kCategories).size(), 3);
        QTRY_VERIFY(!catalog.isLoading());
        // The page count is still two, and the two books from the earlier load stay in place.
        QCOMPARE(m_fx.server->requestsTo("GET", kCatalog).size(), 2);
        QCOMPARE(catalog.entries().size(), 2);
    }

    void addMarksTheEntry()
    {
        m_fx.server->on("GET", kCatalog, [](const RecordedRequest &r) { return pageOf(r, 3); });
        WordbookCatalog catalog;
        catalog.enter();
        QTRY_VERIFY(catalog.isLoaded() && !catalog.isLoading());

        m_fx.server->on("POST", kBooks, Reply::data(R"({"id":77})"));
        // This entry is a copy, so the mark is looked for in the catalogue's own list below. The
        // entry at index 0 must not even gain the key.
        const QJsonObject entry = catalog.entries().at(1);
        QCOMPARE(wait(catalog.add(entry)), std::nullopt);
        const auto posts = m_fx.server->requestsTo("POST", kBooks);
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts.first().body,
                 QByteArray(R"({"name":"book 1","source_type":"book","source_content_item_id":301})"));
        QCOMPARE(catalog.entries().at(1).value("is_added"), QJsonValue(true));
        QVERIFY(!catalog.entries().at(0).contains("is_added"));
    }

    void addFailures()
    {
        // Adding works on a catalogue that was never entered. The server's message follows a fixed
        // prefix, while an entry without an id is refused before anything is sent, so the POST
        // count stays at one.
        WordbookCatalog catalog;
        m_fx.server->on("POST", kBooks, Reply::error(409, "已经导入过了"));
        QCOMPARE(wait(catalog.add({{"title", "Hen"}, {"content_item_id", 301}})),
                 std::optional<QString>("导入失败: 已经导入过了"));
        QCOMPARE(wait(catalog.add({{"title", "Hen"}})),
                 std::optional<QString>("导入失败: 词库条目缺少书籍编号"));
        QCOMPARE(m_fx.server->requestsTo("POST", kBooks).size(), 1);
    }

private:
    Fixture m_fx;
};

QTEST_GUILESS_MAIN(TestWordbookCatalogLogic)
#include "test_wordbook_catalog_logic.moc"
