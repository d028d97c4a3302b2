/*
 * Exercises the state behind the series page without any widget: wording helpers, loading of
 * series and shelf, paging of a level's items, level switches and the shelf toggle. Each test sets
 * answers on a loopback server, creates a SeriesState for series 12, waits for loadSeries() and
 * then checks both the state and the requests the server recorded. Items arrive after loadSeries()
 * has finished, so they are awaited separately. Gates hold chosen answers back to fix the order in
 * which replies arrive.
 */
#include "pages/library/series_logic.h"

#include "services/async.h"
#include "services/json.h"
#include "services/network_logger.h"
#include "support/environment.h"
#include "support/fake_platform.h"
#include "support/task_wait.h"
#include "pages/account/auth_fixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <memory>

using namespace authfixtures;

namespace {

const QString seriesPath = QStringLiteral("/api/v1/content/series/12");
const QString itemsPath = QStringLiteral("/api/v1/content/series/12/items");
const QString shelfPath = QStringLiteral("/api/v1/study/shelf");

// Anything that is not an array goes through toObject(), so a plain value would come out as an
// empty object rather than fail.
QByteArray encoded(const QJsonValue &value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

QJsonObject level(qint64 id, const QString &name, qint64 count)
{
    return {{"id", id}, {"name", name}, {"item_count", count}};
}

// The id agrees with the 12 in the paths. The total of 65 is fixed and does not follow from the
// levels passed in.
QJsonObject seriesRecord(const QString &type, const QJsonArray &levels)
{
    return {
        {"id", 12}, {"name", "晴川分级阅读"}, {"series_type", type}, {"total_items", 65}, {"levels", levels}};
}

// Items answered from a level of `count` items named "<level>-<n>", honouring offset and limit.
Reply pageOf(const RecordedRequest &request, qint64 count, bool withTotal = true)
{
    // The page is cut from the query. For level 131 with count 45, offset 40 and limit 20, the
    // loop runs from 40 to min(45, 60), giving five items from id 131040, titled "131-40", to id
    // 131044.
    const QUrlQuery query(request.query);
    const qint64 levelId = query.queryItemValue("level_id").toLongLong();
    const int offset = query.queryItemValue("offset").toInt();
    const int limit = query.queryItemValue("limit").toInt();
    QJsonArray items;
    // The template argument is needed because count is a qint64 and the sum an int. An offset at
    // or past the count gives an empty page.
    for (int i = offset; i < std::min<qint64>(count, offset + limit); ++i)
        items.append(
            QJsonObject{{"id", levelId * 1000 + i}, {"title", QStringLiteral("%1-%2").arg(levelId).arg(i)}});
    QJsonObject page{{"items", items}};
    // Leaving the total out lets a test see what the state falls back on.
    if (withTotal)
        page.insert("total", count);
    return Reply::data(encoded(page));
}

QStringList titles(const SeriesState &state)
{
    QStringList out;
    for (const QJsonObject &item : state.items())
        out << item.value("title").toString();
    return out;
}

} // namespace

class TestSeriesLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    void init()
    {
        installFakePlatform();
        // answered() reads the records of this logger, so it has to be installed before the test
        // sends its requests.
        ServiceRegistry::instance().install(std::make_unique<NetworkLogger>());
        m_server = std::make_unique<LoopbackServer>();
        installApi(*m_server);
        QVERIFY(signIn(*m_server));
        // loadSeries() asks for the shelf as well and fails without a usable list, so an empty
        // shelf is the default. Registering the same path again replaces the answer.
        m_server->on("GET", shelfPath, Reply::data("[]"));
    }

    void cleanup()
    {
        // The states are locals of the test functions and already gone at this point; what is left
        // are open connections, which are dropped while their server still exists.
        dropConnections();
        m_server.reset();
    }

    void wordsByType_data()
    {
        QTest::addColumn<bool>("reading");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("reading") << true
                                 << QStringList{
                                        "本", "个级别",          "本书", "书籍目录", "选择级别查看书籍",
                                        "本", "本级别已全部加载"};
        QTest::newRow("course")
            << false << QStringList{"课",      "册课程",        "个 Lesson", "课程目录", "选择册次查看课程",
                                    "LESSONS", "本册已全部加载"};
    }
    void wordsByType()
    {
        QFETCH(bool, reading);
        QFETCH(QStringList, words);
        const series::Words w = series::wordsFor(reading);
        // The order of the fields here has to match the order of the words in the rows above.
        QCOMPARE((QStringList{w.itemUnit, w.levelWord, w.itemWord, w.columnTitle, w.columnHint, w.badgeUnit,
                              w.allLoaded}),
                 words);
    }

    void cardAndCoverTexts()
    {
        // The argument counts from 0 and the number from 1, padded to two digits: 8 gives "09".
        // Longer numbers are not cut, so 119 gives "120".
        QCOMPARE(series::lessonNumber(0), QStringLiteral("01"));
        QCOMPARE(series::lessonNumber(8), QStringLiteral("09"));
        QCOMPARE(series::lessonNumber(9), QStringLiteral("10"));
        QCOMPARE(series::lessonNumber(119), QStringLiteral("120"));
        QCOMPARE(series::lessonTitle({{"title", "Hello"}}, 0), QStringLiteral("Hello"));
        // The fallback is built from the position, 2 + 1 = 3, and not from the id 5.
        QCOMPARE(series::lessonTitle({{"id", 5}}, 2), QStringLiteral("Lesson 3"));

        // The original name is preferred over the name. A double space and a tab each count as one
        // separator, and the third word is dropped.
        QCOMPARE(series::placeholderLines(
                     {{"name", "晴川 分级 阅读"}, {"original_name", "Qingchuan  Graded\tReaders"}}),
                 (QStringList{"Qingchuan", "Graded"}));
        // Without an original name the name is used, and here its two words stay on one line.
        QCOMPARE(series::placeholderLines({{"name", "Phonics Start"}}), QStringList{"Phonics Start"});
        QCOMPARE(series::placeholderLines({{"name", "拼读"}, {"original_name", ""}}), QStringList{"拼读"});
        // An empty record still gives one line, an empty one, so a caller can rely on there being
        // a first line.
        QCOMPARE(series::placeholderLines({}), QStringList{QString()});
    }

    // The series and the shelf come together; the level remembered is shown first and reported.
    void loadsSeriesShelfAndTheRememberedLevel_data()
    {
        // An invalid QVariant stands for no remembered level; the test turns it into an empty
        // optional.
        QTest::addColumn<QVariant>("initial");
        QTest::addColumn<qint64>("shownLevel");
        QTest::newRow("no level remembered") << QVariant() << qint64(121);
        QTest::newRow("remembered second level") << QVariant(qint64(122)) << qint64(122);
        QTest::newRow("remembered level is gone") << QVariant(qint64(999)) << qint64(121);
    }
    void loadsSeriesShelfAndTheRememberedLevel()
    {
        QFETCH(QVariant, initial);
        QFETCH(qint64, shownLevel);
        m_server->on("GET", seriesPath,
                     Reply::data(encoded(
                         seriesRecord("reading", {level(121, "Level 1", 2), level(122, "Level 2", 3)}))));
        // Both entries carry series id 12, but the first one is an item from the series. The entry
        // of type "series" is the one that stands for the series itself.
        m_server->on("GET", shelfPath,
                     Reply::data(encoded(QJsonArray{
                         QJsonObject{{"id", 901}, {"ref_type", "item"}, {"content_series_id", 12}},
                         QJsonObject{{"id", 902}, {"ref_type", "series"}, {"content_series_id", 12}}})));
        m_server->on("GET", itemsPath, [](const RecordedRequest &r) { return pageOf(r, 3); });

        std::optional<qint64> remembered;
        if (initial.isValid())
            remembered = initial.toLongLong();
        SeriesState state(12, remembered);
        QList<qint64> reported;
        // Set before loading, because the level shown first is reported as well and would
        // otherwise be missed.
        state.setOnLevelChanged([&reported](qint64 id) { reported << id; });
        testenv::waitTask(state.loadSeries());
        QVERIFY(state.isLoaded());
        QVERIFY(state.inShelf());
        QVERIFY(state.isReading());
        QCOMPARE(m_server->requestsTo("GET", seriesPath).size(), 1);
        QCOMPARE(m_server->requestsTo("GET", shelfPath).size(), 1);
        // Both conditions are needed: before the fetch begins the state is not loading either, but
        // it has no items yet.
        QTRY_VERIFY(!state.isLoadingItems() && !state.items().isEmpty());
        // One report per load. For the vanished level 999 it names the first level, 121, and not
        // the id that was asked for.
        QCOMPARE(reported, QList<qint64>{shownLevel});
        QCOMPARE(json::integer(state.activeLevel(), QLatin1String("id")), shownLevel);
        const QList<RecordedRequest> pages = m_server->requestsTo("GET", itemsPath);
        // A single request shows that the first level is not fetched on the way to the remembered
        // one.
        QCOMPARE(pages.size(), 1);
        QCOMPARE(pages.first().query, QStringLiteral("level_id=%1&offset=0&limit=20").arg(shownLevel));
    }

    // 45 items: pages at 0, 20 and 40, then nothing more however close the end comes.
    void pagesTwentyAtATimeUntilAllAreIn()
    {
        m_server->on("GET", seriesPath,
                     Reply::data(encoded(seriesRecord("course", {level(131, "第一册", 45)}))));
        m_server->on("GET", itemsPath, [](const RecordedRequest &r) { return pageOf(r, 45); });
        SeriesState state(12, std::nullopt);
        testenv::waitTask(state.loadSeries());
        QTRY_COMPARE(state.items().size(), 20);
        QVERIFY(state.hasMore());

        state.checkNearEnd(std::nullopt);                 // not on screen: nothing
        state.checkNearEnd(SeriesState::nearEndDistance); // not near enough
        QCOMPARE(m_server->requestsTo("GET", itemsPath).size(), 1);
        // The distance just tried, equal to nearEndDistance, asked for nothing, while 399 does:
        // the limit itself does not count as near.
        state.checkNearEnd(399);
        state.checkNearEnd(0); // a page is on its way: nothing more
        QTRY_COMPARE(state.items().size(), 40);
        state.checkNearEnd(0);
        QTRY_COMPARE(state.items().size(), 45);
        QVERIFY(!state.hasMore());
        state.checkNearEnd(0);
        // One turn of the event loop, so that a request started by mistake has a chance to go out
        // before the offsets are collected.
        QTest::qWait(0);
        QStringList offsets;
        for (const RecordedRequest &request : m_server->requestsTo("GET", itemsPath))
            offsets << QUrlQuery(request.query).queryItemValue("offset");
        // Each offset equals the number of items held when the page was asked for. A repeated or
        // skipped page would show up here.
        QCOMPARE(offsets, (QStringList{"0", "20", "40"}));
        QCOMPARE(titles(state).first(), QStringLiteral("131-0"));
        QCOMPARE(titles(state).last(), QStringLiteral("131-44"));
        QVERIFY(!state.isReading());
    }

    // A page that comes back empty while the total promises more ends the list; an answer
    // without a total keeps the level's count.
    void anEmptyPageEndsTheList()
    {
        // The level announces 30 items, while the server below gives out just 20 of them.
        m_server->on("GET", seriesPath,
                     Reply::data(encoded(seriesRecord("course", {level(131, "第一册", 30)}))));
        m_server->on("GET", itemsPath, [](const RecordedRequest &r) {
            // This page has no total, so the 30 checked further down can only come from the
            // level's item_count.
            if (QUrlQuery(r.query).queryItemValue("offset") == "0")
                return pageOf(r, 20, false);
            // By the numbers there is more to come, since 20 is less than 30. If an empty page did
            // not end the list, nearing the end would ask for offset 20 over and over.
            return Reply::data(R"({"items":[],"total":30})");
        });
        SeriesState state(12, std::nullopt);
        testenv::waitTask(state.loadSeries());
        QTRY_COMPARE(state.items().size(), 20);
        QCOMPARE(state.total(), 30);
        state.checkNearEnd(0);
        QTRY_VERIFY(!state.isLoadingItems() && !state.hasMore());
        QCOMPARE(state.items().size(), 20);
        state.checkNearEnd(0);
        QTest::qWait(0);
        QCOMPARE(m_server->requestsTo("GET", itemsPath).size(), 2);
    }

    // A level chosen while the previous level's page is still on its way shows only its own
    // items, from the first on.
    void aLevelSwitchDuringASlowFetchShowsTheNewLevel()
    {
        m_server->on("GET", seriesPath,
                     Reply::data(encoded(
                         seriesRecord("reading", {level(121, "Level 1", 5), level(122, "Level 2", 3)}))));
        Gate slow;
        // The handler keeps its own copy of the future because it is stored in the server, which
        // outlives the local gate. Waiting blocks the handler for level 121 while the request for
        // level 122 is still answered.
        m_server->on("GET", itemsPath, [future = slow.future()](const RecordedRequest &r) {
            if (QUrlQuery(r.query).queryItemValue("level_id") == "121")
                future.wait();
            return pageOf(r, QUrlQuery(r.query).queryItemValue("level_id") == "121" ? 5 : 3);
        });
        SeriesState state(12, std::nullopt);
        testenv::waitTask(state.loadSeries());
        // The request for the first level must be out before the switch, or there would be no late
        // answer to ignore.
        QTRY_COMPARE(m_server->requestsTo("GET", itemsPath).size(), 1);
        QVERIFY(state.isLoadingItems());

        // The argument is a position in the list of levels, so 1 means level 122. The task ends
        // once that level's items are in, which is why they are compared without polling.
        testenv::waitTask(state.selectLevel(1));
        QCOMPARE(titles(state), (QStringList{"122-0", "122-1", "122-2"}));
        slow.open();
        // Waits until the logger has the late answer as completed, then lets the event loop
        // deliver it. Without these two steps the checks below could pass before the stale page
        // had reached the state.
        QTRY_VERIFY(answered(QStringLiteral("level_id=121")));
        QCoreApplication::processEvents();
        QCOMPARE(titles(state), (QStringList{"122-0", "122-1", "122-2"}));
        QCOMPARE(state.levelIndex(), 1);
        // The total belongs to the new level too; the late answer would have made it 5.
        QCOMPARE(state.total(), 3);
        QVERIFY(!state.isLoadingItems());

        // Choosing the active level again reloads it from the start.
        testenv::waitTask(state.selectLevel(1));
        // One request for level 121 and two for level 122.
        QCOMPARE(m_server->requestsTo("GET", itemsPath).size(), 3);
        // Three and not six: a reload replaces the items instead of appending to them.
        QCOMPARE(titles(state).size(), 3);
    }

    void aSeriesWithoutLevelsAsksForNoItems()
    {
        m_server->on("GET", seriesPath, Reply::data(R"({"id":12,"name":"空系列"})"));
        SeriesState state(12, std::nullopt);
        testenv::waitTask(state.loadSeries());
        // Called directly, with no level to ask about, the fetch must still finish, and do so
        // without a request.
        testenv::waitTask(state.fetchItems(0));
        QVERIFY(state.levels().isEmpty());
        QCOMPARE(state.total(), 0);
        QVERIFY(!state.hasMore());
        QVERIFY(state.activeLevel().isEmpty());
        QVERIFY(m_server->requestsTo("GET", itemsPath).isEmpty());
    }

    void loadFailures_data()
    {
        QTest::addColumn<QString>("failingPath");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // An error status passes on the server's message. A 200 whose data has the wrong shape has
        // no message to show, so the general text is used.
        QTest::newRow("series: API error")
            << seriesPath << QByteArray(R"({"error":{"message":"系列不存在"}})") << 404 << "系列不存在";
        QTest::newRow("series: no object")
            << seriesPath << QByteArray(R"({"data":[1,2]})") << 200 << "加载失败，请重试";
        QTest::newRow("shelf: API error")
            << shelfPath << QByteArray(R"({"error":{"message":"书架暂不可用"}})") << 500 << "书架暂不可用";
        QTest::newRow("shelf: no list")
            << shelfPath << QByteArray(R"({"data":"shelf"})") << 200 << "加载失败，请重试";
    }
    void loadFailures()
    {
        QFETCH(QString, failingPath);
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(QString, message);
        m_server->on("GET", seriesPath,
                     Reply::data(encoded(seriesRecord("reading", {level(121, "Level 1", 2)}))));
        // Registered after the good series answer on purpose: in the series rows the path is the
        // same and this one has to win.
        m_server->on("GET", failingPath, Reply::json(answer, status));
        SeriesState state(12, std::nullopt);
        testenv::waitTask(state.loadSeries());
        QVERIFY(!state.isLoading());
        QCOMPARE(state.error().value_or(QString()), message);
        // One failed half is enough to hold the items back, even in the shelf rows, where the
        // series itself was answered properly.
        QVERIFY(m_server->requestsTo("GET", itemsPath).isEmpty());

        // Loading again clears the failure.
        m_server->on("GET", seriesPath,
                     Reply::data(encoded(seriesRecord("reading", {level(121, "Level 1", 2)}))));
        m_server->on("GET", shelfPath, Reply::data("[]"));
        m_server->on("GET", itemsPath, [](const RecordedRequest &r) { return pageOf(r, 2); });
        testenv::waitTask(state.loadSeries());
        QVERIFY(!state.error());
        QTRY_COMPARE(state.items().size(), 2);
    }

    // Adding posts the series and changes the state once the server agreed; removing deletes the
    // first matching entry of a fresh shelf list, or nothing when the shelf no longer holds it.
    void shelfButton()
    {
        // A series without levels keeps item requests out of the way, so the counts below concern
        // the shelf alone.
        m_server->on("GET", seriesPath, Reply::data(encoded(seriesRecord("reading", {}))));
        Gate post;
        m_server->on("POST", shelfPath,
                     post.holding(Reply::data(R"({"id":950,"ref_type":"series","content_series_id":12})")));
        m_server->on("DELETE", shelfPath + "/950", Reply::data("{}"));
        SeriesState state(12, std::nullopt);
        testenv::waitTask(state.loadSeries());
        QVERIFY(!state.inShelf());

        QSignalSpy changes(&state, &SeriesState::shelfChanged);
        // Started without waiting, since the answer is held. The busy flag is already set when the
        // call returns, and that is what turns the second toggle into nothing.
        runDetached(state.toggleShelf(), "test add");
        QVERIFY(state.isShelfBusy());
        runDetached(state.toggleShelf(), "test add again"); // busy: nothing
        QTRY_COMPARE(m_server->requestsTo("POST", shelfPath).size(), 1);
        // The request has reached the server but is unanswered, so the state must still say that
        // the series is not in the shelf.
        QVERIFY(!state.inShelf());
        post.open();
        QTRY_VERIFY(!state.isShelfBusy());
        QVERIFY(state.inShelf());
        QCOMPARE(body(m_server->requestsTo("POST", shelfPath).first()),
                 (QJsonObject{{"ref_type", "series"}, {"content_series_id", 12}}));
        // Counted again after the answer, when a second add would have had time to go out.
        QCOMPARE(m_server->requestsTo("POST", shelfPath).size(), 1);

        // The shelf holds it twice: the first entry goes.
        m_server->on("GET", shelfPath,
                     Reply::data(encoded(QJsonArray{
                         QJsonObject{{"id", 950}, {"ref_type", "series"}, {"content_series_id", 12}},
                         QJsonObject{{"id", 951}, {"ref_type", "series"}, {"content_series_id", 12}}})));
        testenv::waitTask(state.toggleShelf());
        QVERIFY(!state.inShelf());
        QCOMPARE(m_server->requestsTo("DELETE", shelfPath + "/950").size(), 1);

        // Removed elsewhere meanwhile: no DELETE, and the button offers adding again.
        m_server->on("POST", shelfPath, Reply::data(R"({"id":960})"));
        testenv::waitTask(state.toggleShelf());
        QVERIFY(state.inShelf());
        // This shelf comes as an object with "items" instead of a bare array, and both forms are
        // read. Its one entry belongs to series 13, so nothing matches.
        m_server->on("GET", shelfPath,
                     Reply::data(R"({"items":[{"id":3,"ref_type":"series","content_series_id":13}]})"));
        // The counts below should cover the next toggle alone: one request in total, the GET,
        // leaves no room for a DELETE.
        m_server->clearRequests();
        testenv::waitTask(state.toggleShelf());
        QVERIFY(!state.inShelf());
        QCOMPARE(m_server->requestsTo("GET", shelfPath).size(), 1);
        QCOMPARE(m_server->requestCount(), 1);
        QVERIFY(!state.isShelfBusy());
        // Four toggles took effect since the spy was attached, so six or more signals mean that
        // one toggle can signal more than once. The exact number is left open.
        QVERIFY(changes.size() >= 6);
    }

    // A failed add or remove is silent and leaves the state as it was.
    void shelfFailuresChangeNothing()
    {
        m_server->on("GET", seriesPath, Reply::data(encoded(seriesRecord("reading", {}))));
        m_server->on("POST", shelfPath, Reply::error(500, QStringLiteral("失败")));
        SeriesState state(12, std::nullopt);
        testenv::waitTask(state.loadSeries());
        testenv::waitTask(state.toggleShelf());
        QVERIFY(!state.inShelf());
        QVERIFY(!state.isShelfBusy());

        // The shelf is read twice from here on: by the second loadSeries(), which makes inShelf()
        // true, and by the removal, which looks up entry 4 before its DELETE fails.
        m_server->on("GET", shelfPath,
                     Reply::data(encoded(QJsonArray{
                         QJsonObject{{"id", 4}, {"ref_type", "series"}, {"content_series_id", 12}}})));
        testenv::waitTask(state.loadSeries());
        QVERIFY(state.inShelf());
        m_server->on("DELETE", shelfPath + "/4", Reply::error(500, QStringLiteral("失败")));
        testenv::waitTask(state.toggleShelf());
        QVERIFY(state.inShelf());
        QVERIFY(!state.isShelfBusy());
    }

private:
    // Tells whether a request whose path contains the given text has been completed, by the
    // logger's account. The path in a record includes the query, which is what lets a test tell
    // levels apart.
    bool answered(const QString &query) const
    {
        for (const NetworkRecordPtr &record : NetworkLogger::instance().records())
            if (record->path().contains(query) && record->isCompleted())
                return true;
        return false;
    }

    std::unique_ptr<LoopbackServer> m_server;
};

// No widget is created in these tests, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(TestSeriesLogic)
#include "test_series_logic.moc"
