/*
 * Checks the functions that decide where a home page entry leads, what the continue card shows and
 * how many columns the quick entries take. Each call gets literal input and its return value is
 * compared, so no server, event loop or state shared between tests is involved. jumpPaths() runs
 * once for each row of jumpPaths_data(), while the other tests keep their cases inline.
 */
#include "pages/home/home_logic.h"

#include "pages/poetry/poetry_routes_model.h"
#include "pages/rank/rank_routes_model.h"
#include "pages/shelf/shelf_routes_model.h"
#include "pages/word_roots/word_roots_routes_model.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using Kind = home::Jump::Kind;

class TestHomeLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A route is expected only for Go and an id only for News, Series and Reader; the other rows
    // expect an empty route and 0, so a stray value in an unused field fails as well.
    void jumpPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("route");
        QTest::addColumn<qint64>("id");
        QTest::newRow("route") << "rank" << int(Kind::Go) << routes::rank << qint64(0);
        QTest::newRow("poetry") << "poetry" << int(Kind::Go) << routes::poetry << qint64(0);
        QTest::newRow("word roots") << "word-roots" << int(Kind::Go) << routes::wordRoots << qint64(0);
        // Route names must match exactly: neither a leading slash nor a query is accepted,
        // although /resources and /series/ below do allow slashes.
        QTest::newRow("route with slash") << "/rank" << int(Kind::None) << QString() << qint64(0);
        QTest::newRow("route with query") << "rank?tab=1" << int(Kind::None) << QString() << qint64(0);
        QTest::newRow("library is no target") << "library" << int(Kind::None) << QString() << qint64(0);
        QTest::newRow("web") << "https://qingchuan.example/a" << int(Kind::Browser) << QString() << qint64(0);
        // The scheme is compared with its case: the https row gives Browser, while HTTPS, file,
        // javascript and a custom scheme all give None.
        QTest::newRow("upper-case scheme")
            << "HTTPS://qingchuan.example" << int(Kind::None) << QString() << qint64(0);
        QTest::newRow("file") << "file:///etc/passwd" << int(Kind::None) << QString() << qint64(0);
        QTest::newRow("script") << "javascript:alert(1)" << int(Kind::None) << QString() << qint64(0);
        QTest::newRow("custom scheme") << "qingchuan://x" << int(Kind::None) << QString() << qint64(0);
        QTest::newRow("resources") << "/resources" << int(Kind::Resources) << QString() << qint64(0);
        QTest::newRow("article") << "article?id=12" << int(Kind::News) << QString() << qint64(12);
        // An id must be a number above zero. Neither 0 nor abc counts as one, and the whole jump
        // then becomes None instead of a News jump without a target.
        QTest::newRow("article 0") << "/article?id=0" << int(Kind::None) << QString() << qint64(0);
        QTest::newRow("article abc") << "/article?id=abc" << int(Kind::None) << QString() << qint64(0);
        // Each target reads its own key: id for an article, series_id for a series and item_id for
        // the player. Without its key the path leads nowhere.
        QTest::newRow("series") << "series?series_id=3" << int(Kind::Series) << QString() << qint64(3);
        QTest::newRow("series slashes")
            << "/series/?series_id=3" << int(Kind::Series) << QString() << qint64(3);
        QTest::newRow("series without id") << "/series" << int(Kind::None) << QString() << qint64(0);
        QTest::newRow("player") << "player?item_id=7" << int(Kind::Reader) << QString() << qint64(7);
        QTest::newRow("player alone") << "player" << int(Kind::None) << QString() << qint64(0);
        // The key id is the one articles use, so this row shows that the path has to be known as
        // well.
        QTest::newRow("unknown key") << "/somewhere?id=1" << int(Kind::None) << QString() << qint64(0);
    }
    void jumpPaths()
    {
        QFETCH(QString, path);
        QFETCH(int, kind);
        QFETCH(QString, route);
        QFETCH(qint64, id);
        const home::Jump jump = home::jumpForPath(path);
        QCOMPARE(int(jump.kind), kind);
        QCOMPARE(jump.route, route);
        QCOMPARE(jump.id, id);
        // Only a Browser jump carries an address, and it must equal the path unchanged, so the
        // table needs no column for it.
        if (jump.kind == Kind::Browser)
            QCOMPARE(jump.url, QUrl(path));
    }

    void jumpObjects()
    {
        const auto object = [](const char *json) { return QJsonDocument::fromJson(json).object(); };
        // Spaces around the path are trimmed before it is matched, so "  poetry " finds the route
        // and a path of spaces alone, two lines down, counts as empty.
        QCOMPARE(home::jumpForObject(object(R"({"jump":{"path":"  poetry "}})")).route, routes::poetry);
        // The jump has to be an object with a path in it; the bare string is refused even though
        // its text names a route.
        QCOMPARE(int(home::jumpForObject(object(R"({"jump":"poetry"})")).kind), int(Kind::None));
        QCOMPARE(int(home::jumpForObject(object(R"({"jump":{"path":"   "}})")).kind), int(Kind::None));
        QCOMPARE(int(home::jumpForObject(object(R"({})")).kind), int(Kind::None));
        // hasJump() asks only whether there is a jump object, not whether it leads anywhere: null
        // does not count, an empty object does.
        QVERIFY(!home::hasJump(object(R"({"jump":null})")));
        QVERIFY(home::hasJump(object(R"({"jump":{}})")));

        // A usable jump_path wins over the recommendation's own id, so the result is item 7 and
        // not 3.
        const home::Jump viaPath =
            home::jumpForRecommendation(object(R"({"id":3,"jump_path":"player?item_id=7"})"));
        QCOMPARE(int(viaPath.kind), int(Kind::Reader));
        QCOMPARE(viaPath.id, qint64(7));
        // With an empty jump_path the recommendation opens itself in the reader. Its id is cut to
        // a whole number: 3.9 gives 3, where rounding would give 4.
        const home::Jump own = home::jumpForRecommendation(object(R"({"id":3.9,"jump_path":""})"));
        QCOMPARE(int(own.kind), int(Kind::Reader));
        QCOMPARE(own.id, qint64(3));
        QCOMPARE(home::jumpForRecommendation(object(R"({"jump_path":"shelf"})")).route, routes::shelf);
    }

    void continueCard()
    {
        const QJsonArray recommendations =
            QJsonDocument::fromJson(R"([{"id": 9, "title": "推荐一"}, {"id": 10, "title": "推荐二"}])")
                .array();

        // Without a reading record the first recommendation fills the card, with its title and id
        // 9, no reading line and no track.
        const home::ContinueCard none = home::continueCard(std::nullopt, recommendations);
        QCOMPARE(none.title, QStringLiteral("推荐一"));
        QVERIFY(!none.readingLine);
        QCOMPARE(none.progress, 0.0);
        QCOMPARE(none.caption, QStringLiteral("从书架挑一本开始吧"));
        QCOMPARE(none.itemId, qint64(9));
        QVERIFY(!none.trackId);

        // With neither a record nor recommendations the card stays empty with id 0; an empty list
        // must not be an error.
        const home::ContinueCard nothing = home::continueCard(std::nullopt, {});
        QVERIFY(nothing.title.isEmpty());
        QCOMPARE(nothing.itemId, qint64(0));

        // The page index appears as stored, so 0 reads as page 0 and not 1. The percentage is
        // rounded only for the caption: 37.6 becomes 38% there, while the bar keeps 0.376.
        const home::ContinueCard record = home::continueCard(
            QJsonDocument::fromJson(R"({"content_item_id": 4, "media_track_id": 8, "title": "小红母鸡",
                                        "last_page_index": 0, "progress_percent": 37.6})")
                .object(),
            recommendations);
        QCOMPARE(record.title, QStringLiteral("小红母鸡"));
        QCOMPARE(*record.readingLine, QStringLiteral("上次读到 · 第 0 页"));
        QCOMPARE(record.caption, QStringLiteral("已完成 38%"));
        QCOMPARE(record.progress, 0.376);
        QCOMPARE(record.itemId, qint64(4));
        QCOMPARE(record.trackId, std::optional<qint64>(8));

        // Above 100 the caption still tells the stored 130%, but the bar stops at 1.0. The missing
        // title and id each come from the first recommendation.
        const home::ContinueCard over = home::continueCard(
            QJsonDocument::fromJson(R"({"progress_percent": 130})").object(), recommendations);
        QCOMPARE(over.caption, QStringLiteral("已完成 130%"));
        QCOMPARE(over.progress, 1.0);
        QCOMPARE(over.title, QStringLiteral("推荐一")); // a record without a title
        QCOMPARE(over.itemId, qint64(9));
    }

    // Three entries get three columns, but six get only five, so the count does not simply follow
    // the number of entries.
    void quickEntryColumns()
    {
        QCOMPARE(home::quickEntryColumns(3), 3);
        QCOMPARE(home::quickEntryColumns(6), 5);
    }
};

QTEST_GUILESS_MAIN(TestHomeLogic)
#include "test_home_logic.moc"
