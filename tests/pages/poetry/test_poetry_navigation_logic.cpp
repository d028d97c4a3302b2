/*
 * Puts the route stack behind the poetry page through scripted moves, and checks the functions
 * that name a route's view, build its key and filter the search history. In the largest table a
 * row holds a start and a list of steps; run() turns each step into a call on the stack, with
 * routeOf() building the routes, and the slot compares the stack's description and the number of
 * exits with the row. The smaller tables hand their values straight to the stack or function under
 * test. Every row builds its own stack or route, so rows can be added or reordered freely.
 */
#include "pages/poetry/poetry_navigation_logic.h"

#include <QTest>

namespace {

// Steps of a script, applied in order to a stack:
//   "push detail a", "push author", "replace quiz-result 7", "pop", "root", "tab quiz",
//   "search 月". "push"/"replace" with a number give a session id, with text a slug (or the
//   query of a search route).
struct Outcome
{
    // Counts the pops that answered Pop::Exit. A pop that removes a route or does nothing adds 0,
    // because the comparison is evaluated before the += in run().
    int exits = 0;
};

// Expects the split step, verb first: "push quiz-play 7" gives session("quiz-play", 7) and "push
// detail a" gives withSlug("detail", "a"). The number is tried before the kind, so a slug or query
// made only of digits can't be written with "push" or "replace"; it would become a session id.
PoetryRoute routeOf(const QStringList &parts)
{
    // value() gives an empty string where at() would assert, so a step without a kind still
    // reaches PoetryRoute::of().
    const QString kind = parts.value(1);
    if (parts.size() < 3)
        return PoetryRoute::of(kind);
    // toLongLong() returns 0 for text such as "a", so the flag, not the value, tells a number from
    // a slug.
    bool isNumber = false;
    const qint64 id = parts.at(2).toLongLong(&isNumber);
    if (isNumber)
        return PoetryRoute::session(kind, id);
    if (kind == poetry_route::search)
        return PoetryRoute::searchFor(parts.at(2));
    return PoetryRoute::withSlug(kind, parts.at(2));
}

// Works on the caller's stack, which afterwards holds the state the row describes; only the exits
// come back as a result. A misspelt verb ends in qFatal(), so a typing error in a row can't pass
// as a step that did nothing.
Outcome run(PoetryRouteStack &stack, const QStringList &steps)
{
    Outcome outcome;
    for (const QString &step : steps) {
        const QStringList parts = step.split(QLatin1Char(' '));
        const QString &verb = parts.at(0);
        // The search text is cut from the whole step with mid(7), the length of "search" and one
        // space, not taken from the split parts. This keeps its blanks: "search  月 " hands over "
        // 月 ", so the trimming is left to the stack.
        if (verb == "push")
            stack.push(routeOf(parts));
        else if (verb == "replace")
            stack.replace(routeOf(parts));
        else if (verb == "pop")
            outcome.exits += stack.pop() == PoetryRouteStack::Pop::Exit;
        else if (verb == "root")
            stack.popToRoot();
        else if (verb == "tab")
            stack.switchTab(parts.at(1));
        else if (verb == "search")
            stack.openSearch(step.mid(7));
        else
            qFatal("unknown step %s", qPrintable(step));
    }
    return outcome;
}

} // namespace

class TestPoetryNavigationLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void routeRules_data()
    {
        QTest::addColumn<QString>("start"); // "", "slug a", "category c", "slug a category c"
        QTest::addColumn<bool>("hasExit");
        QTest::addColumn<QStringList>("steps");
        // Compared with describe(): root first, routes parted by a comma and a space, the slug,
        // query or id in brackets.
        QTest::addColumn<QString>("stack");
        QTest::addColumn<int>("exits");

        // The shell's page.
        QTest::newRow("shell starts at home") << "" << false << QStringList{} << "home" << 0;
        QTest::newRow("open a poem and back")
            << "" << false << QStringList{"push detail a", "pop"} << "home" << 0;
        QTest::newRow("back on home does nothing") << "" << false << QStringList{"pop", "pop"} << "home" << 0;

        // A news entry's poem.
        QTest::newRow("news: back from the poem exits")
            << "slug a" << true << QStringList{"pop"} << "home, detail(a)" << 1;
        // The first pop removes the author, the second meets the opening poem and exits. An exit
        // leaves the stack as it is, which is why detail(a) is still expected.
        QTest::newRow("news: author above the poem, then back twice")
            << "slug a" << true << QStringList{"push author b", "pop", "pop"} << "home, detail(a)" << 1;
        QTest::newRow("news: the selected tab does nothing")
            << "slug a" << true << QStringList{"tab home", "pop"} << "home, detail(a)" << 1;
        // "tab quiz" drops the opening poem and the exit with it. The two pops then remove rank
        // and do nothing on quiz; back on home, detail(b) is pushed and popped like any other
        // route, so the count stays 0.
        QTest::newRow("news: another tab stops the exits")
            << "slug a" << true
            << QStringList{"tab quiz", "push rank", "pop", "pop", "tab home", "push detail b", "pop"}
            << "home" << 0;
        // popToRoot() removes the opening poem too, so a poem opened later in the same place must
        // not inherit its exit.
        QTest::newRow("news: back to the root stops the exits")
            << "slug a" << true << QStringList{"root", "push detail b", "pop"} << "home" << 0;
        QTest::newRow("news: a search keeps the exit below it")
            << "slug a" << true << QStringList{"search 月", "pop", "pop"} << "home, detail(a)" << 1;
        QTest::newRow("a poem without an exit goes back home")
            << "slug a" << false << QStringList{"pop"} << "home" << 0;
        // The exit belongs to an opening poem, not to whatever route the stack starts with: the
        // first pop removes category(c) and the second finds only home.
        QTest::newRow("an exit without a poem never exits")
            << "category c" << true << QStringList{"pop", "pop"} << "home" << 0;

        // The home poetry panel.
        QTest::newRow("category above home")
            << "category bibei" << false << QStringList{} << "home, category(bibei)" << 0;
        QTest::newRow("category, back") << "category bibei" << false << QStringList{"pop"} << "home" << 0;
        // With both given the category is ignored altogether; it isn't stacked below the poem.
        QTest::newRow("a poem wins over a category")
            << "slug a category c" << false << QStringList{} << "home, detail(a)" << 0;

        // Tabs.
        QTest::newRow("tab switch resets to the tab root")
            << "" << false << QStringList{"push detail a", "push author b", "tab mine"} << "mine" << 0;
        QTest::newRow("the selected tab keeps the routes above it")
            << "" << false << QStringList{"tab quiz", "push rank", "tab quiz"} << "quiz, rank" << 0;

        // Searches replace the open search.
        QTest::newRow("search above a poem")
            << "slug a" << false << QStringList{"search  月 "} << "home, detail(a), search(月)" << 0;
        QTest::newRow("second search replaces the first")
            << "slug a" << false << QStringList{"search 月", "search 花"} << "home, detail(a), search(花)"
            << 0;
        // The new search takes the place of the earlier one and of everything above it, so
        // detail(a) goes as well and one pop leads home.
        QTest::newRow("search from a poem opened from a search")
            << "" << false << QStringList{"search 月", "push detail a", "search 花"} << "home, search(花)"
            << 0;
        // mid(7) of this step leaves three blanks, which must neither push a search nor drop the
        // poem.
        QTest::newRow("a blank search does nothing")
            << "" << false << QStringList{"push detail a", "search    "} << "home, detail(a)" << 0;

        // Quizzes.
        QTest::newRow("finishing a quiz shows its result")
            << "" << false << QStringList{"tab quiz", "push quiz-play 7", "replace quiz-result 7"}
            << "quiz, quiz-result(7)" << 0;
        // replace() swaps the top route only. The stack goes from quiz-play(7) to quiz-result(7)
        // to quiz-play(8) with quiz below all along, so playing again never makes the way back
        // longer.
        QTest::newRow("again from a result plays a new session")
            << "" << false
            << QStringList{"tab quiz", "push quiz-play 7", "replace quiz-result 7", "replace quiz-play 8"}
            << "quiz, quiz-play(8)" << 0;
        QTest::newRow("back to the tab from a result")
            << "" << false << QStringList{"tab quiz", "push quiz-records", "push quiz-result 7", "root"}
            << "quiz" << 0;
    }
    void routeRules()
    {
        QFETCH(QString, start);
        QFETCH(bool, hasExit);
        QFETCH(QStringList, steps);
        QFETCH(QString, stack);
        QFETCH(int, exits);

        // Skipping empty parts turns the start "" into no words at all, and both optionals stay
        // unset.
        const QStringList words = start.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        std::optional<QString> slug;
        std::optional<QString> category;
        // Reads the words in pairs: "slug a category c" sets slug to a at i = 0 and category to c
        // at i = 2. A last word without a partner is left out by the bound, and a key other than
        // "slug" counts as the category.
        for (qsizetype i = 0; i + 1 < words.size(); i += 2)
            (words.at(i) == "slug" ? slug : category) = words.at(i + 1);

        PoetryRouteStack routes(slug, category, hasExit);
        const Outcome outcome = run(routes, steps);
        QCOMPARE(describe(routes.routes()), stack);
        QCOMPARE(outcome.exits, exits);
        // Checked for every row, so canGoBack() must agree with the depth of the stack even after
        // an exit, when the poem is still above home.
        QCOMPARE(routes.canGoBack(), routes.routes().size() > 1);
    }

    void selectedTabFollowsTheRoot_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("tab");
        QTest::newRow("home") << "home"
                              << "home";
        QTest::newRow("quiz") << "quiz"
                              << "quiz";
        QTest::newRow("mine") << "mine"
                              << "mine";
        // rank is a kind of route but not a tab, and tab() has to answer with home for it.
        QTest::newRow("unknown") << "rank"
                                 << "home";
    }
    void selectedTabFollowsTheRoot()
    {
        QFETCH(QString, root);
        QFETCH(QString, tab);
        PoetryRouteStack routes;
        routes.switchTab(root);
        // Something has to lie above the root here, or a tab() that looked at the top route would
        // pass as well.
        routes.push(PoetryRoute::withSlug(poetry_route::detail, "a"));
        QCOMPARE(routes.tab(), tab);
    }

    void viewKeys_data()
    {
        QTest::addColumn<QString>("kind");
        // "-" leaves the route's fields untouched, while "" sets an empty slug. The two differ in
        // the key: author without a slug gives "poetry-author-null", category with an empty one
        // gives "poetry-category-".
        QTest::addColumn<QString>("slug"); // "-" for none
        QTest::addColumn<QString>("viewClass");
        QTest::addColumn<QString>("key");
        QTest::newRow("home") << "home"
                              << "-"
                              << "PoetryHomeView"
                              << "poetry-home";
        // A kind that isn't known falls back to the home view and its key, and the slug has no
        // part in it.
        QTest::newRow("unknown kind") << "nonsense"
                                      << "x"
                                      << "PoetryHomeView"
                                      << "poetry-home";
        QTest::newRow("mine") << "mine"
                              << "-"
                              << "PoetryMineView"
                              << "poetry-mine";
        QTest::newRow("quiz") << "quiz"
                              << "-"
                              << "PoetryQuizView"
                              << "poetry-quiz";
        QTest::newRow("quiz-play") << "quiz-play"
                                   << "7"
                                   << "PoetryQuizPlayView"
                                   << "poetry-quiz-play-7";
        QTest::newRow("quiz-result") << "quiz-result"
                                     << "7"
                                     << "PoetryQuizResultView"
                                     << "poetry-quiz-result-7";
        QTest::newRow("quiz-records") << "quiz-records"
                                      << "-"
                                      << "PoetryQuizRecordsView"
                                      << "poetry-quiz-records";
        QTest::newRow("feihualing") << "feihualing"
                                    << "-"
                                    << "PoetryFeihualingView"
                                    << "poetry-feihualing";
        QTest::newRow("rank") << "rank"
                              << "-"
                              << "PoetryRankView"
                              << "poetry-rank";
        QTest::newRow("detail") << "detail"
                                << "a"
                                << "PoemDetailView"
                                << "poetry-detail-a";
        QTest::newRow("author list") << "author"
                                     << "-"
                                     << "PoetryAuthorView"
                                     << "poetry-author-null";
        QTest::newRow("author") << "author"
                                << "li-bai"
                                << "PoetryAuthorView"
                                << "poetry-author-li-bai";
        // The one kind here whose key is empty, although it has a view class of its own.
        QTest::newRow("tags") << "tags"
                              << "-"
                              << "PoetryTagsView"
                              << "";
        QTest::newRow("tag") << "tag"
                             << "t"
                             << "PoetryTagView"
                             << "poetry-tag-t";
        QTest::newRow("category overview") << "category"
                                           << ""
                                           << "PoetryCategoryView"
                                           << "poetry-category-";
        QTest::newRow("category") << "category"
                                  << "bibei"
                                  << "PoetryCategoryView"
                                  << "poetry-category-bibei";
        QTest::newRow("search") << "search"
                                << "明月"
                                << "PoetrySearchView"
                                << "poetry-search-明月";
    }
    void viewKeys()
    {
        QFETCH(QString, kind);
        QFETCH(QString, slug);
        QFETCH(QString, viewClass);
        QFETCH(QString, key);
        PoetryRoute route = PoetryRoute::of(kind);
        // The value goes straight into the field that belongs to the kind, past the factory
        // functions, so the view functions see it exactly as the row has it.
        if (slug != "-") {
            if (kind == poetry_route::search)
                route.query = slug;
            else if (kind == poetry_route::quizPlay || kind == poetry_route::quizResult)
                route.id = slug.toLongLong();
            else
                route.slug = slug;
        }
        QCOMPARE(poetryViewClass(route), viewClass);
        QCOMPARE(poetryViewKey(route), key);
    }

    void historyPanelLists_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("visible");
        const QStringList history{"明月", "明月光", "举头望明月", "李白", "Moon"};
        QTest::newRow("empty text lists everything") << "" << history;
        QTest::newRow("blank text lists everything") << "  " << history;
        // An entry stays when it contains the text without being equal to it, and the order of the
        // history is kept.
        QTest::newRow("equal entry left out, containing ones kept")
            << "明月" << QStringList{"明月光", "举头望明月"};
        QTest::newRow("trimmed before comparing") << " 明月 " << QStringList{"明月光", "举头望明月"};
        QTest::newRow("case-sensitive") << "moon" << QStringList{};
        // The only entry containing this text is the text itself, so the list ends up empty.
        QTest::newRow("nothing left") << "李白" << QStringList{};
    }
    void historyPanelLists()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, visible);
        // Repeats the history of the data function, which isn't in scope here. Both lists have to
        // be changed together, or the rows that expect everything fail.
        QCOMPARE(visibleSearchHistory({"明月", "明月光", "举头望明月", "李白", "Moon"}, text), visible);
    }
};

// No widget is created here, so the main function without a GUI is enough and the tests run
// without a display.
QTEST_GUILESS_MAIN(TestPoetryNavigationLogic)
#include "test_poetry_navigation_logic.moc"
