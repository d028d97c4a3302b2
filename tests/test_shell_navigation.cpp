/*
 * Drives ShellNavigation without a window and checks where each navigation leads, using the routes
 * held by the application's RouteRegistry. The table-driven rules test feeds short text scripts
 * through run(), then compares the line built by summary(), the highlighted section and the page
 * key with the row's values. A second table makes a row from each registered route, so a newly
 * added route is tested from its own registration data. The remaining tests call the navigation
 * and NavReturnTracker directly, for cases that depend on earlier identities or return values.
 * Every test starts from its own fresh object, so the order of tests carries no navigation state.
 */
#include "shell_navigation_logic.h"

#include "pages/home/home_routes_model.h"
#include "pages/library/library_routes_model.h"
#include "pages/news/news_routes_model.h"
#include "pages/poetry/poetry_routes_model.h"
#include "pages/profile/profile_routes_model.h"
#include "pages/rank/rank_routes_model.h"
#include "pages/reader/reader_routes_model.h"
#include "pages/route_registry.h"
#include "pages/shelf/shelf_routes_model.h"
#include "pages/vocabulary/vocabulary_routes_model.h"
#include "pages/word_roots/word_roots_routes_model.h"
#include "support/environment.h"

#include <QRegularExpression>
#include <QTest>

#include <algorithm>

namespace {

// Short names for parameters that the script runner and summary() pass along with the route that
// owns them.
const QString &item = routes::itemParam;
const QString &track = routes::trackParam;
const QString &level = routes::levelParam;

// Runs one step of a script: "<operation> [argument] [argument]".
void run(ShellNavigation &nav, const QString &step)
{
    // Dropping empty parts keeps argument positions stable if a step has extra spaces: "reader 42
    // 3" gives reader, 42 and 3 at indexes 0, 1 and 2.
    const QStringList parts = step.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // value() yields an empty string past the end of the list, so an empty step matches no
    // operation and ends in the QFAIL below.
    const QString op = parts.value(0);
    // An absent or non-numeric argument becomes 0 here instead of failing, so a typo in a row
    // shows up as a wrong identifier.
    const auto number = [&](int i) { return parts.value(i).toLongLong(); };
    // A failed QVERIFY returns from run() alone, not from the test that called it. The caller
    // therefore has to check for failure after each step.
    if (op == QLatin1String("go"))
        QVERIFY(nav.go(parts.value(1)));
    else if (op == QLatin1String("refused")) {
        // The expected warning has to be announced before the call that logs it. Qt Test also
        // fails the test if no matching warning arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refused")));
        QVERIFY(!nav.go(parts.value(1)));
    } else if (op == QLatin1String("reader"))
        QVERIFY(nav.open(
            routes::reader,
            routes::readerOn(number(1), parts.size() > 2 ? std::optional<qint64>(number(2)) : std::nullopt)));
    else if (op == QLatin1String("series"))
        QVERIFY(nav.open(routes::series, routes::seriesOf(number(1))));
    else if (op == QLatin1String("level"))
        nav.remember(routes::series, level, number(1));
    else if (op == QLatin1String("news"))
        QVERIFY(nav.open(routes::news, routes::newsEntry(number(1))));
    else if (op == QLatin1String("wordbook"))
        QVERIFY(nav.open(routes::wordbookDetail, routes::wordbookOf(number(1))));
    else if (op == QLatin1String("resources"))
        QVERIFY(nav.open(routes::resources));
    else if (op == QLatin1String("back"))
        nav.goBackFrom(parts.value(1));
    else if (op == QLatin1String("signout"))
        nav.sessionChanged(false);
    else if (op == QLatin1String("refresh"))
        nav.sessionChanged(true);
    else if (op == QLatin1String("shelfreload"))
        nav.rebuild(routes::shelf);
    else if (op == QLatin1String("ebook"))
        QVERIFY(nav.applySidebarHidden(nav.pageIdentity(), true));
    else
        QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
}

// The route and every identifier that is set, in one line.
QString summary(const ShellNavigation &nav)
{
    // The order of the parts is fixed as route, item, track, series, level, wordbook, news.
    // Expected states in the rows must follow it, because the comparison is on the whole string.
    QStringList out{QStringLiteral("route=") + nav.route()};
    // An identifier that is not set adds nothing, so one that should have been forgotten but was
    // kept makes the comparison fail.
    const auto add = [&](const char *name, std::optional<qint64> v) {
        if (v)
            out << QString::fromLatin1(name) + QLatin1Char('=') + QString::number(*v);
    };
    // Values are read under the route that owns them, whichever route is showing. That is how a
    // row can see series=5 while the route is poetry.
    add("item", nav.value(routes::reader, item));
    add("track", nav.value(routes::reader, track));
    add("series", nav.value(routes::series, routes::seriesParam));
    add("level", nav.value(routes::series, level));
    add("wordbook", nav.value(routes::wordbookDetail, routes::wordbookParam));
    add("news", nav.value(routes::news, routes::newsParam));
    return out.join(QLatin1Char(' '));
}

// The navigation objects in these tests share this one table; their own state is separate.
const RouteTable &appRoutes()
{
    return RouteRegistry::instance();
}

} // namespace

// Qt Test runs the private slots as tests and pairs a slot with the one of the same name ending in
// _data, which supplies its rows.
class TestShellNavigation : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    // Column names must match the QFETCH names in rules(), and the values of a row must be
    // streamed in the order the columns are added.
    void rules_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("highlighted");
        QTest::addColumn<QString>("pageKey");

        QTest::newRow("start") << QStringList{} << "route=home"
                               << "home"
                               << "";
        // Opening the reader records series as its origin. Going back restores series 5 with level
        // 7 and drops item 42.
        QTest::newRow("reader back to its series with the level")
            << QStringList{"go shelf", "series 5", "level 7", "reader 42", "back reader"}
            << "route=series track=- series=5 level=7"
            << "shelf"
            << "series-5";
        // The track shows in the state but not in the page key, so changing the track of item 42
        // leaves the key at reader-42.
        QTest::newRow("series page key and reader key without track")
            << QStringList{"series 5", "reader 42 3"} << "route=reader item=42 track=3 series=5"
            << "shelf"
            << "reader-42";
        // The second opening replaces the origin recorded by the first, so back leads to the shelf
        // and not to home.
        QTest::newRow("reader back to the shelf after a switch")
            << QStringList{"reader 1", "go shelf", "reader 2", "back reader"} << "route=shelf track=-"
            << "shelf"
            << "shelf-0";
        QTest::newRow("reader back to home when nothing was recorded")
            << QStringList{"reader 1", "back reader"} << "route=home track=-"
            << "home"
            << "";
        QTest::newRow("reader back from a news entry keeps it")
            << QStringList{"news 9", "reader 4", "back reader"} << "route=news track=- news=9"
            << "news"
            << "";
        QTest::newRow("reader back from a wordbook keeps it")
            << QStringList{"go words", "wordbook 8", "reader 4", "back reader"}
            << "route=wordbook-detail track=- wordbook=8"
            << "words"
            << "wordbook-8";
        // The reader is opened from series, home and rank in turn, and back follows the last of
        // them. The visit to home has already dropped series 5.
        QTest::newRow("each opening of the reader records its origin afresh")
            << QStringList{"series 5", "reader 1", "go home",    "reader 2",
                           "go rank",  "reader 3", "back reader"}
            << "route=rank track=-"
            << "rank"
            << "";
        // Reader 2 records series as its origin, but the switch to rank drops the series
        // identifier. Back finds an origin that cannot be shown without one and falls back to
        // home.
        QTest::newRow("reader origin that cannot be shown any more goes home")
            << QStringList{"series 5", "reader 1", "go me", "series 6", "reader 2", "go rank", "back reader"}
            << "route=home track=-"
            << "home"
            << "";
        QTest::newRow("resources back to the shelf")
            << QStringList{"go shelf", "resources", "back resources"} << "route=shelf"
            << "shelf"
            << "shelf-0";
        QTest::newRow("resources back to home")
            << QStringList{"go home", "resources", "back resources"} << "route=home"
            << "home"
            << "";
        // A route without its own sidebar button can light up another section's, even when that
        // section was not visited before.
        QTest::newRow("resources highlight the shelf") << QStringList{"resources"} << "route=resources"
                                                       << "shelf"
                                                       << "";
        QTest::newRow("library back to its origin")
            << QStringList{"go rank", "go library", "back library"} << "route=rank"
            << "rank"
            << "";
        // Unlike home, the library leaves the series and level in place, which is what lets back
        // show series 5 again.
        QTest::newRow("library keeps the series; back to it")
            << QStringList{"series 5", "level 2", "go library", "back library"}
            << "route=series series=5 level=2"
            << "shelf"
            << "series-5";
        // Back from the reader enters the library and records the reader as its origin, replacing
        // me. The library keeps item 3, so the second back can show the reader again.
        QTest::newRow("back to library records the route being left")
            << QStringList{"go me", "go library", "reader 3", "back reader", "back library"}
            << "route=reader item=3 track=-"
            << "shelf"
            << "reader-3";
        QTest::newRow("poetry keeps the series identifier")
            << QStringList{"series 5", "level 2", "go poetry"} << "route=poetry series=5 level=2"
            << "poetry"
            << "";
        QTest::newRow("word roots keep every identifier")
            << QStringList{"news 3", "reader 9 1", "go word-roots"}
            << "route=word-roots item=9 track=1 news=3"
            << "word-roots"
            << "";
        QTest::newRow("home forgets the series")
            << QStringList{"series 5", "level 2", "go home"} << "route=home"
            << "home"
            << "";
        // Moving to me drops item 9 but leaves track 1 set, so a track can be present without an
        // item.
        QTest::newRow("section switch keeps the track")
            << QStringList{"reader 9 1", "go me"} << "route=me track=1"
            << "me"
            << "";
        // The level belongs to one series: reopening series 5 keeps level 2, while opening series
        // 6 in the next row clears it.
        QTest::newRow("same series keeps its level")
            << QStringList{"series 5", "level 2", "go poetry", "series 5"} << "route=series series=5 level=2"
            << "shelf"
            << "series-5";
        QTest::newRow("another series forgets the level")
            << QStringList{"series 5", "level 2", "go poetry", "series 6"} << "route=series series=6"
            << "shelf"
            << "series-6";
        QTest::newRow("series back button goes to the shelf and forgets it")
            << QStringList{"series 5", "go shelf"} << "route=shelf"
            << "shelf"
            << "shelf-0";
        // The expected highlight is the route's own key, news, and not an empty string.
        QTest::newRow("news highlights none") << QStringList{"news 3"} << "route=news news=3"
                                              << "news"
                                              << "";
        QTest::newRow("wordbook highlights words")
            << QStringList{"wordbook 8"} << "route=wordbook-detail wordbook=8"
            << "words"
            << "wordbook-8";
        // The number in the shelf key counts rebuilds. One rebuild turns shelf-0 into shelf-1
        // while the route stays the same.
        QTest::newRow("shelf key follows its reload counter")
            << QStringList{"go shelf", "shelfreload"} << "route=shelf"
            << "shelf"
            << "shelf-1";
        // A refused go() returns false and leaves the route, highlight and page key as they were.
        QTest::newRow("unknown key is refused") << QStringList{"go shelf", "refused nowhere"} << "route=shelf"
                                                << "shelf"
                                                << "shelf-0";
        // Going home drops news identifier 3, so a plain go() to news has no entry to show and is
        // refused.
        QTest::newRow("a detail route is not gone to without its identifier")
            << QStringList{"news 3", "go home", "refused news"} << "route=home"
            << "home"
            << "";
        // Sign-out drops the item but keeps track 2 and series 5, whereas choosing home by hand
        // forgets the series.
        QTest::newRow("sign-out in the reader lands on home")
            << QStringList{"series 5", "reader 4 2", "signout"} << "route=home track=2 series=5"
            << "home"
            << "";
        // A session change that reports signed in must not move a user who is in the middle of
        // reading.
        QTest::newRow("token refresh changes nothing")
            << QStringList{"series 5", "reader 4 2", "refresh"} << "route=reader item=4 track=2 series=5"
            << "shelf"
            << "reader-4";
    }

    void rules()
    {
        QFETCH(QStringList, script);
        QFETCH(QString, state);
        QFETCH(QString, highlighted);
        QFETCH(QString, pageKey);

        // A new object per row keeps identifiers and recorded origins from leaking into the next
        // script.
        ShellNavigation nav(appRoutes());
        for (const QString &step : script) {
            run(nav, step);
            // Stops at the first failed step, since later steps would run from a wrong state and
            // hide the real cause.
            if (QTest::currentTestFailed())
                return;
        }
        // "track=-" in a row means: no track.
        QString expected = state;
        // The marker is only for readers of the table: "route=home track=-" is compared as
        // "route=home". A track that is still set would appear in the summary and fail the row.
        expected.remove(QStringLiteral(" track=-"));
        QCOMPARE(summary(nav), expected);
        QCOMPARE(nav.highlightedSection(), highlighted);
        QCOMPARE(nav.pageKey(), pageKey);
    }

    // One row per registered route, from its own registration: the rules above hold for a route
    // whatever section adds it.
    void everyRegisteredRoute_data()
    {
        QTest::addColumn<QString>("key");
        QList<const Route *> routes = appRoutes().routes();
        // Sorting this local list of pointers by key gives the rows a steady order, whatever order
        // the routes were registered in.
        std::sort(routes.begin(), routes.end(),
                  [](const Route *a, const Route *b) { return a->key < b->key; });
        for (const Route *route : routes)
            QTest::newRow(qPrintable(route->key)) << route->key;
    }

    void everyRegisteredRoute()
    {
        QFETCH(QString, key);
        // The pointer can be dereferenced because the key was taken from this same table when the
        // rows were built.
        const Route &route = *appRoutes().route(key);
        const QString start = appRoutes().startRoute();
        QVERIFY(!start.isEmpty());
        ShellNavigation nav(appRoutes());
        // Taken before any navigation, so it stands for the start page in the comparison below.
        const QString startIdentity = nav.pageIdentity();

        // Entered the way pages enter it: a route with an identifier is opened on one.
        const std::optional<QString> id = route.identifierName();
        // The number 7 is arbitrary. A route that needs an identifier is opened with one, and the
        // others must accept a plain go().
        QVERIFY(id ? nav.open(key, {{*id, 7}}) : nav.go(key));
        QCOMPARE(nav.route(), key);
        QVERIFY(nav.canRender(key));
        if (key != start)
            QVERIFY2(nav.pageIdentity() != startIdentity, qPrintable(nav.pageIdentity()));

        // It highlights its own button, or the section it belongs to, never one nobody registered.
        const QString highlighted = nav.highlightedSection();
        // A route with neither a button nor a section to highlight is not checked here.
        if (route.sidebar)
            QCOMPARE(highlighted, key);
        else if (!route.highlights.isEmpty())
            QVERIFY(appRoutes().route(highlighted) && appRoutes().route(highlighted)->sidebar);

        // Another identifier is another page.
        if (id) {
            // Identifiers 7 and 8 on the same route must give different identities, or a switch
            // between two items would look like no change.
            const QString first = nav.pageIdentity();
            QVERIFY(nav.open(key, {{*id, 8}}));
            QVERIFY(nav.pageIdentity() != first);
        }

        // Back from it, opened from the start route, lands on a route that can be shown.
        nav.goBackFrom(key);
        // The condition groups as (backToOrigin or empty backTo). Both cases expect the start
        // route, since the page was opened from there; otherwise the fixed backTo wins. Reopening
        // with identifier 8 must not have made the route its own origin.
        const QString expected = route.backToOrigin || route.backTo.isEmpty() ? start : route.backTo;
        QCOMPARE(nav.route(), expected);
        QVERIFY(nav.canRender(nav.route()));
    }

    void readerModeIdentity()
    {
        // An answer about hiding the sidebar carries the identity of the page it was asked for.
        // The return value tells whether it changed something.
        ShellNavigation nav(appRoutes());
        nav.open(routes::reader, routes::readerOn(1));
        const QString firstReader = nav.pageIdentity();
        QVERIFY(nav.applySidebarHidden(firstReader, true));
        QVERIFY(nav.immersive());
        QVERIFY(!nav.sidebarVisible());
        // The same answer again changes nothing.
        QVERIFY(!nav.applySidebarHidden(firstReader, true));

        // Another item starts with the sidebar until it is known to be an ebook.
        nav.open(routes::reader, routes::readerOn(2));
        // The hidden state set for item 1 must not carry over to item 2.
        QVERIFY(!nav.immersive());
        QVERIFY(nav.sidebarVisible());
        // A late answer from the first reader is ignored.
        QVERIFY(!nav.applySidebarHidden(firstReader, true));
        // Checked as well as the return value, so that a late answer can neither report nor make a
        // change.
        QVERIFY(!nav.immersive());

        // Saved before leaving the reader, because pageIdentity() describes the page showing at
        // the time of the call.
        const QString second = nav.pageIdentity();
        QVERIFY(nav.applySidebarHidden(second, true));
        // Left for a section: the reader's answer no longer applies, and the sidebar is back.
        nav.go(routes::poetry);
        QVERIFY(nav.sidebarVisible());
        // Even an answer that would show the sidebar is turned down once its page is no longer
        // showing.
        QVERIFY(!nav.applySidebarHidden(second, false));
    }

    void immersiveFlagReturnsWithTheReader()
    {
        // Leaving for the library shows the sidebar without clearing the reader's own flag. Back
        // to item 5 hides it again with no new answer.
        ShellNavigation nav(appRoutes());
        nav.go(routes::shelf);
        nav.open(routes::reader, routes::readerOn(5));
        QVERIFY(nav.applySidebarHidden(nav.pageIdentity(), true));
        nav.go(routes::library);
        QVERIFY(nav.sidebarVisible());
        nav.goBackFrom(routes::library);
        QCOMPARE(nav.route(), routes::reader);
        QVERIFY(!nav.sidebarVisible());
        QCOMPARE(nav.pageKey(), QStringLiteral("reader-5"));
    }

    void signOutThenSignInLandsOnHome()
    {
        // Signing in again stays on home and does not reopen the wordbook, although its identifier
        // is still stored.
        ShellNavigation nav(appRoutes());
        nav.go(routes::words);
        nav.open(routes::wordbookDetail, routes::wordbookOf(3));
        nav.toggleDebugPanel();
        nav.sessionChanged(false);
        QCOMPARE(nav.route(), routes::home);
        nav.sessionChanged(true);
        QCOMPARE(nav.route(), routes::home);
        // What survives a sign-out.
        QCOMPARE(nav.value(routes::wordbookDetail, routes::wordbookParam), std::optional<qint64>(3));
        QVERIFY(nav.debugPanel());
    }

    void pageIdentity()
    {
        // Identity changes with the page and its main identifier, not with details such as the
        // track.
        ShellNavigation nav(appRoutes());
        const QString home = nav.pageIdentity();
        // The pattern also requires the refused key in the warning, so the log tells which route
        // was asked for.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refused.*nowhere")));
        QVERIFY(!nav.go(QStringLiteral("nowhere")));
        QCOMPARE(nav.pageIdentity(), home);

        nav.open(routes::news, routes::newsEntry(1));
        const QString news1 = nav.pageIdentity();
        nav.open(routes::news, routes::newsEntry(2));
        QVERIFY(nav.pageIdentity() != news1);

        nav.open(routes::reader, routes::readerOn(7, 1));
        const QString reader = nav.pageIdentity();
        nav.open(routes::reader, routes::readerOn(7, 2));
        // Tracks 1 and 2 of item 7 are the same page; item 8 below is another.
        QCOMPARE(nav.pageIdentity(), reader);
        nav.open(routes::reader, routes::readerOn(8));
        QVERIFY(nav.pageIdentity() != reader);
    }

    void returnTracker()
    {
        // The tracker stores an origin per target. backFrom() returns it if the predicate accepts
        // it, and the given fallback otherwise.
        NavReturnTracker tracker;
        const auto all = [](const QString &) { return true; };
        QCOMPARE(tracker.backFrom(routes::reader, all, routes::home), routes::home);
        tracker.remember(routes::reader, routes::reader);
        // A route recorded as its own origin is ignored, or back would lead to the page being
        // left.
        QCOMPARE(tracker.backFrom(routes::reader, all, routes::home), routes::home);
        tracker.remember(routes::shelf, routes::reader);
        tracker.remember(routes::series, routes::reader);
        // The later remember() replaces the earlier one, so series wins over shelf.
        QCOMPARE(tracker.backFrom(routes::reader, all, routes::home), routes::series);
        // A predicate that rejects the origin gives the fallback but does not erase the entry, as
        // the next check shows.
        QCOMPARE(tracker.backFrom(
                     routes::reader, [](const QString &) { return false; }, routes::home),
                 routes::home);
        // The entry stays.
        QCOMPARE(tracker.backFrom(routes::reader, all, routes::home), routes::series);
    }
};

// No window system is needed for these tests. The moc include after it is required because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestShellNavigation)
#include "test_shell_navigation.moc"
