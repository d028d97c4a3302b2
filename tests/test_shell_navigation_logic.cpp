/*
 * Checks the navigation rules of a default-constructed ShellNavigation through its dedicated
 * calls, such as openReader() and openSeries(). Scripts from the rules table go step by step
 * through run(), and the end state is compared as one line of text plus the highlighted section
 * and page key. Separate tests follow the reader's sidebar mode, sign-out, page identity and the
 * return tracker, where intermediate results matter. Each test builds its own object, so nothing
 * carries over between them.
 */
#include "shell_navigation_logic.h"

#include "support/environment.h"

#include <QTest>

namespace {

// Runs one step of a script: "<operation> [argument] [argument]".
void run(ShellNavigation &nav, const QString &step)
{
    // Empty parts are skipped so that a doubled space cannot shift the arguments: in "reader 9 1"
    // the item is at index 1 and the track at index 2.
    const QStringList parts = step.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // An empty step gives an empty operation, which reaches the QFAIL at the end instead of
    // reading past the list.
    const QString op = parts.value(0);
    // toLongLong() gives 0 for text that is not a number or an absent argument, so a mistyped row
    // opens identifier 0.
    const auto number = [&](int i) { return parts.value(i).toLongLong(); };
    // The results of the navigation calls are not checked step by step; a wrong move is caught
    // when the row's final state is compared.
    if (op == QLatin1String("go"))
        nav.go(parts.value(1));
    else if (op == QLatin1String("reader"))
        nav.openReader(number(1), parts.size() > 2 ? std::optional<qint64>(number(2)) : std::nullopt);
    else if (op == QLatin1String("series"))
        nav.openSeries(number(1));
    else if (op == QLatin1String("level"))
        nav.setSeriesLevel(number(1));
    else if (op == QLatin1String("news"))
        nav.openNews(number(1));
    else if (op == QLatin1String("wordbook"))
        nav.openWordbookDetail(number(1));
    else if (op == QLatin1String("resources"))
        nav.openResources();
    else if (op == QLatin1String("back"))
        nav.goBackFrom(parts.value(1));
    else if (op == QLatin1String("signout"))
        nav.sessionChanged(false);
    else if (op == QLatin1String("refresh"))
        nav.sessionChanged(true);
    else if (op == QLatin1String("shelfreload"))
        nav.raiseShelfReload();
    else if (op == QLatin1String("ebook"))
        QVERIFY(nav.applyReaderMode(nav.readerItemId(), true));
    else
        QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
}

// The route and every identifier that is set, in one line.
QString summary(const ShellNavigation &nav)
{
    // Parts are joined in a fixed order, route first and news last, and rows must list their
    // identifiers in that order to match.
    QStringList out{QStringLiteral("route=") + nav.route()};
    // Unset identifiers are left out, so the comparison also proves that a value was forgotten.
    const auto add = [&](const char *name, std::optional<qint64> v) {
        if (v)
            out << QString::fromLatin1(name) + QLatin1Char('=') + QString::number(*v);
    };
    // Identifiers are reported whatever route is showing, which lets rows tell kept values from
    // dropped ones after a switch.
    add("item", nav.readerItemId());
    add("track", nav.readerTrackId());
    add("series", nav.seriesId());
    add("level", nav.seriesLevelId());
    add("wordbook", nav.wordbookDetailId());
    add("news", nav.newsId());
    return out.join(QLatin1Char(' '));
}

} // namespace

// Private slots are run by Qt Test; rules() is called once for each row made by rules_data().
class TestShellNavigation : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    // The columns are fetched by name in rules(), so renaming one here means renaming it there
    // too.
    void rules_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("highlighted");
        QTest::addColumn<QString>("pageKey");

        QTest::newRow("start") << QStringList{} << "route=home"
                               << "home"
                               << "";
        // Back from the reader returns to series 5 with level 7 intact, and item 42 is gone from
        // the state.
        QTest::newRow("reader back to its series with the level")
            << QStringList{"go shelf", "series 5", "level 7", "reader 42", "back reader"}
            << "route=series track=- series=5 level=7"
            << "shelf"
            << "series-5";
        // The key names item 42 but leaves out track 3, so a change of track alone keeps the same
        // key.
        QTest::newRow("series page key and reader key without track")
            << QStringList{"series 5", "reader 42 3"} << "route=reader item=42 track=3 series=5"
            << "shelf"
            << "reader-42";
        // Reader 1 is opened from home and reader 2 from the shelf; the newer origin is the one
        // used.
        QTest::newRow("reader back to the shelf after a switch")
            << QStringList{"reader 1", "go shelf", "reader 2", "back reader"} << "route=shelf track=-"
            << "shelf"
            << "shelf-0";
        QTest::newRow("reader back to home when nothing was recorded")
            << QStringList{"reader 1", "back reader"} << "route=home track=-"
            << "home"
            << "";
        // Opening the reader from a news entry must leave identifier 9 set, or there would be no
        // entry to go back to.
        QTest::newRow("reader back from a news entry keeps it")
            << QStringList{"news 9", "reader 4", "back reader"} << "route=news track=- news=9"
            << "news"
            << "";
        QTest::newRow("reader back from a wordbook keeps it")
            << QStringList{"go words", "wordbook 8", "reader 4", "back reader"}
            << "route=wordbook-detail track=- wordbook=8"
            << "words"
            << "wordbook-8";
        // The origins are series, home and rank in turn. Back uses rank, the latest.
        QTest::newRow("each opening of the reader records its origin afresh")
            << QStringList{"series 5", "reader 1", "go home",    "reader 2",
                           "go rank",  "reader 3", "back reader"}
            << "route=rank track=-"
            << "rank"
            << "";
        // The origin of reader 2 is series, but going to rank forgets which series. With none to
        // show, back lands on home.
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
        QTest::newRow("resources highlight the shelf") << QStringList{"resources"} << "route=resources"
                                                       << "shelf"
                                                       << "";
        QTest::newRow("library back to its origin")
            << QStringList{"go rank", "go library", "back library"} << "route=rank"
            << "rank"
            << "";
        // The library does not clear series 5 or level 2, so its origin can still be shown on the
        // way back.
        QTest::newRow("library keeps the series; back to it")
            << QStringList{"series 5", "level 2", "go library", "back library"}
            << "route=series series=5 level=2"
            << "shelf"
            << "series-5";
        // The origins run me, then library, then reader: returning to the library counts as
        // entering it from the reader. The last back therefore opens item 3 and not me.
        QTest::newRow("back to library records the route being left")
            << QStringList{"go me", "go library", "reader 3", "back reader", "back library"}
            << "route=reader item=3 track=-"
            << "shelf"
            << "reader-3";
        QTest::newRow("poetry keeps the series identifier")
            << QStringList{"series 5", "level 2", "go poetry"} << "route=poetry series=5 level=2"
            << "poetry"
            << "";
        // Item, track and news all survive this switch, while the move to me in a row below drops
        // the item.
        QTest::newRow("word roots keep every identifier")
            << QStringList{"news 3", "reader 9 1", "go word-roots"}
            << "route=word-roots item=9 track=1 news=3"
            << "word-roots"
            << "";
        QTest::newRow("home forgets the series")
            << QStringList{"series 5", "level 2", "go home"} << "route=home"
            << "home"
            << "";
        // Item 9 is forgotten but track 1 stays set after the switch.
        QTest::newRow("section switch keeps the track")
            << QStringList{"reader 9 1", "go me"} << "route=me track=1"
            << "me"
            << "";
        // Level 2 survives a detour through poetry as long as the same series is opened again; the
        // next row opens series 6 and loses it.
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
        // The expected value is the route's own key, so an entry lights up no other section.
        QTest::newRow("news highlights none") << QStringList{"news 3"} << "route=news news=3"
                                              << "news"
                                              << "";
        QTest::newRow("wordbook highlights words")
            << QStringList{"wordbook 8"} << "route=wordbook-detail wordbook=8"
            << "words"
            << "wordbook-8";
        // Raising the reload counter once changes the key from shelf-0 to shelf-1 without changing
        // the route.
        QTest::newRow("shelf key follows its reload counter")
            << QStringList{"go shelf", "shelfreload"} << "route=shelf"
            << "shelf"
            << "shelf-1";
        // The unknown key is stored as the route and returned as the highlight. The pageIdentity()
        // test shows that its identity still equals that of home.
        QTest::newRow("unknown key shows home") << QStringList{"go nowhere"} << "route=nowhere"
                                                << "nowhere"
                                                << "";
        // The item is dropped, but track 2 and series 5 stay. Sign-out thus clears less than going
        // home, which forgets the series.
        QTest::newRow("sign-out in the reader lands on home")
            << QStringList{"series 5", "reader 4 2", "signout"} << "route=home track=2 series=5"
            << "home"
            << "";
        // Reporting a signed-in session while the reader is open must leave the page and its
        // identifiers untouched.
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

        // Built per row, so a script's result depends on its own steps alone.
        ShellNavigation nav;
        for (const QString &step : script) {
            run(nav, step);
            // The macros in run() return from that helper and not from here, so the loop has to
            // stop itself after a failed step.
            if (QTest::currentTestFailed())
                return;
        }
        // "track=-" in a row means: no track.
        QString expected = state;
        // Removes the reader's hint before comparing: "route=rank track=-" becomes "route=rank",
        // which matches when no track is set.
        expected.remove(QStringLiteral(" track=-"));
        QCOMPARE(summary(nav), expected);
        QCOMPARE(nav.highlightedSection(), highlighted);
        QCOMPARE(nav.pageKey(), pageKey);
    }

    void readerModeIdentity()
    {
        // Reader mode answers are matched by item identifier, and the return value says whether
        // the answer changed the state.
        ShellNavigation nav;
        nav.openReader(1);
        // Kept so that it can be replayed later as an answer that arrives after item 2 has been
        // opened.
        const auto firstReader = nav.readerItemId();
        QVERIFY(nav.applyReaderMode(firstReader, true));
        QVERIFY(nav.immersive());
        QVERIFY(!nav.sidebarVisible());
        // The same answer again changes nothing.
        QVERIFY(!nav.applyReaderMode(firstReader, true));

        // Another item starts with the sidebar until it is known to be an ebook.
        nav.openReader(2);
        // Hiding the sidebar for item 1 must not affect item 2, whose kind is not yet known.
        QVERIFY(!nav.immersive());
        QVERIFY(nav.sidebarVisible());
        // A late answer from the first reader is ignored.
        QVERIFY(!nav.applyReaderMode(firstReader, true));
        // Confirms that the rejected answer left the state alone, not merely that it returned
        // false.
        QVERIFY(!nav.immersive());

        QVERIFY(nav.applyReaderMode(nav.readerItemId(), true));
        // Left for a section: the reader's answer no longer applies, and the sidebar is back.
        const auto second = nav.readerItemId();
        // From here the saved identifier of item 2 belongs to a page that is no longer showing.
        nav.go(routes::poetry);
        QVERIFY(nav.sidebarVisible());
        // The answer differs from the one applied before, so it is turned down because the reader
        // has been left and not because it repeats a known value.
        QVERIFY(!nav.applyReaderMode(second, false));
    }

    void immersiveFlagReturnsWithTheReader()
    {
        // The immersive flag outlives a visit to the library: the sidebar shows there and hides
        // again on return to item 5, with no second applyReaderMode() call.
        ShellNavigation nav;
        nav.go(routes::shelf);
        nav.openReader(5);
        QVERIFY(nav.applyReaderMode(nav.readerItemId(), true));
        nav.go(routes::library);
        QVERIFY(nav.sidebarVisible());
        nav.goBackFrom(routes::library);
        QCOMPARE(nav.route(), routes::reader);
        QVERIFY(!nav.sidebarVisible());
        QCOMPARE(nav.pageKey(), QStringLiteral("reader-5"));
    }

    void signOutThenSignInLandsOnHome()
    {
        // Sign-out moves to home, and signing in does not reopen the wordbook even though
        // identifier 3 is still held.
        ShellNavigation nav;
        nav.go(routes::words);
        nav.openWordbookDetail(3);
        nav.toggleDebugPanel();
        nav.sessionChanged(false);
        QCOMPARE(nav.route(), routes::home);
        nav.sessionChanged(true);
        QCOMPARE(nav.route(), routes::home);
        // What survives a sign-out.
        QCOMPARE(nav.wordbookDetailId(), std::optional<qint64>(3));
        // The debug panel is toggled once before sign-out and has to stay open through both
        // session changes.
        QVERIFY(nav.debugPanel());
    }

    void pageIdentity()
    {
        // Two states with equal identity count as the same page, so this test fixes which changes
        // matter.
        ShellNavigation nav;
        const QString home = nav.pageIdentity();
        nav.go(QStringLiteral("nowhere"));
        // An unknown route has the same identity as home, although route() returns the unknown
        // key.
        QCOMPARE(nav.pageIdentity(), home);

        nav.openNews(1);
        const QString news1 = nav.pageIdentity();
        nav.openNews(2);
        // The entry number is part of the identity, so entries 1 and 2 are different pages.
        QVERIFY(nav.pageIdentity() != news1);

        nav.openReader(7, 1);
        const QString reader = nav.pageIdentity();
        nav.openReader(7, 2);
        // Moving from track 1 to track 2 of item 7 keeps the page; moving to item 8 below does
        // not.
        QCOMPARE(nav.pageIdentity(), reader);
        nav.openReader(8);
        QVERIFY(nav.pageIdentity() != reader);
    }

    void returnTracker()
    {
        // With nothing recorded, backFrom() answers home. The predicate decides whether a recorded
        // origin may be used.
        NavReturnTracker tracker;
        const auto all = [](const QString &) { return true; };
        QCOMPARE(tracker.backFrom(routes::reader, all), routes::home);
        tracker.remember(routes::reader, routes::reader);
        // Recording the reader as its own origin has no effect, which keeps back from returning to
        // the same page.
        QCOMPARE(tracker.backFrom(routes::reader, all), routes::home);
        tracker.remember(routes::shelf, routes::reader);
        tracker.remember(routes::series, routes::reader);
        // Two origins were recorded for the reader, and the second, series, has replaced shelf.
        QCOMPARE(tracker.backFrom(routes::reader, all), routes::series);
        // A rejected origin gives home, yet looking it up does not remove it, so it is used again
        // once the predicate accepts it.
        QCOMPARE(tracker.backFrom(routes::reader, [](const QString &) { return false; }), routes::home);
        // The entry stays.
        QCOMPARE(tracker.backFrom(routes::reader, all), routes::series);
    }
};

// Runs without a GUI application object. The generated moc code is included below it because the
// test class with Q_OBJECT lives in this source file.
QTEST_GUILESS_MAIN(TestShellNavigation)
#include "test_shell_navigation_logic.moc"
