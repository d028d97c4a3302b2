/*
 * Runs the real search view against a local server whose replies each test scripts, and reads the
 * outcome from the visible widgets and the recorded requests. The view is built through the
 * registry with callbacks that note what was opened or searched, so a press can be followed from
 * the widget to the slug or text it hands on. Requests finish in later turns of the event loop,
 * hence the waiting QTRY checks; gates hold a reply back so that a newer one can overtake it.
 * Server and sign-in are set up anew for each test, so request counts start from nothing.
 */
#include "pages/poetry/poetry_search_view.h"

#include "pages/account/auth_fixtures.h"
#include "pages/poetry/poetry_chip_flow.h"
#include "pages/poetry/poetry_theme.h"
#include "pages/poetry/poetry_views.h"
#include "poetry_view_fixtures.h"
#include "support/environment.h"
#include "services/async.h"
#include "support/fake_platform.h"
#include "support/task_wait.h"
#include "widgets/lazy_rows.h"

#include <QAbstractButton>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <algorithm>

using namespace authfixtures;
using namespace poetryfixtures;

namespace {

const QString searchPath = QStringLiteral("/api/v1/poetry/search");
const QString historyPath = QStringLiteral("/api/v1/poetry/search/history");
const QString trendingPath = QStringLiteral("/api/v1/poetry/search/trending");

// The slug joins kind and title, such as "poem-静夜思", so a test can name the row it expects.
// Snippet and subtitle are left out when empty, which makes the field absent from the answer
// instead of blank.
QJsonObject result(const QString &kind, const QString &title, const QString &snippet = {},
                   const QString &subtitle = {})
{
    QJsonObject object{
        {"kind", kind}, {"slug", kind + "-" + title}, {"title", title}, {"glyph", title.left(1)}};
    if (!snippet.isEmpty())
        object.insert("snippet", snippet);
    if (!subtitle.isEmpty())
        object.insert("subtitle", subtitle);
    return object;
}

// The numbering starts at the offset, so a second page of poems begins with the slug "poem-poem
// 20" and can't be confused with the first.
QJsonArray results(const QString &kind, int from, int count)
{
    QJsonArray items;
    for (int i = from; i < from + count; ++i)
        items.append(result(kind, QStringLiteral("%1 %2").arg(kind).arg(i)));
    return items;
}

// Without per-kind totals the field is missing altogether, as opposed to being an empty object.
Reply answer(const QJsonArray &items, qint64 total, const QJsonObject &totals = {})
{
    QJsonObject data{{"items", items}, {"total", total}};
    if (!totals.isEmpty())
        data.insert("totals", totals);
    return Reply::data(json(data));
}

// The slugs of the result rows shown, in order.
QStringList shown(const QWidget *view)
{
    // Visibility is judged relative to the view, so rows that are hidden but not yet deleted do
    // not count.
    QStringList slugs;
    for (const PoetryCard *card : view->findChildren<PoetryCard *>("searchResult"))
        if (card->isVisibleTo(view))
            slugs << card->property("slug").toString();
    return slugs;
}

// Gives the first visible message, or an empty string if no state is on show, so a waiting
// comparison can keep asking while the view changes.
QString stateMessage(const QWidget *view)
{
    for (const PoetryState *state : view->findChildren<PoetryState *>())
        if (state->isVisibleTo(view))
            return state->message();
    return {};
}

// Returns null when no such button is visible. The tests ask again after a reload instead of
// keeping the pointer, since an earlier button may have been hidden or replaced.
QPushButton *shownButton(const QWidget *view, const QString &name)
{
    for (QPushButton *button : view->findChildren<QPushButton *>(name))
        if (button->isVisibleTo(view))
            return button;
    return nullptr;
}

// The escaped text is 月 in UTF-8, the default query of build(), so this prefix fits only tests
// that search for it.
QString searchPrefix(const QString &type)
{
    return searchPath + QStringLiteral("?q=%E6%9C%88&type=") + type;
}

} // namespace

// The search view against a scripted server.
class TestPoetrySearchView : public QObject
{
    Q_OBJECT

    struct Opened
    {
        QStringList poems, authors, tags, searches;
    };

    // The view as the poetry page builds it for a search route.
    std::unique_ptr<QWidget> build(Opened &opened, const QString &query = QStringLiteral("月"))
    {
        // The callbacks hold a reference to the caller's record, so each test declares that record
        // before the view and the view is destroyed first.
        PoetryViewContext context;
        context.route = PoetryRoute::searchFor(query);
        context.openPoem = [&opened](const QString &slug) { opened.poems << slug; };
        context.openAuthor = [&opened](const QString &slug) { opened.authors << slug; };
        context.openTag = [&opened](const QString &slug) { opened.tags << slug; };
        context.search = [&opened](const QString &text) { opened.searches << text; };
        // There is no parent widget, so the returned pointer is the sole owner and the view goes
        // away at the end of the test.
        std::unique_ptr<QWidget> view(PoetryViewRegistry::instance().build(context, nullptr));
        // Size and visibility matter here: layouts, elided text and the number of rows in sight
        // all depend on them.
        view->resize(900, 700);
        view->show();
        return view;
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        installFakePlatform();
    }

    void init()
    {
        // The API has to point at the new server before sign-in can talk to it. Clearing the log
        // afterwards leaves only what the test itself causes.
        m_server = std::make_unique<LoopbackServer>();
        installApi(*m_server);
        QVERIFY(signIn(*m_server));
        NetworkLogger::instance().clear();
        // Two history entries and two trending words make the four chips several tests count. A
        // test that needs other data registers its own reply for the same path.
        m_server->on("GET", historyPath, Reply::data(R"(["明月","月"])"));
        m_server->on("GET", trendingPath,
                     Reply::data(R"([{"rank":1,"keyword":"李白"},{"rank":2,"keyword":"春"}])"));
    }

    void cleanup()
    {
        // Connections are dropped while the server still exists; the views are local to the tests
        // and are already gone by now.
        dropConnections();
        m_server.reset();
    }

    void aLateKindNeverReplacesTheChosenOne()
    {
        Gate slowPoems;
        // Poems wait at the gate while authors are answered at once, which puts the replies in the
        // opposite order to the clicks.
        m_server->on("GET", searchPath, [&slowPoems](const RecordedRequest &r) {
            const QString type = queryValue(r, "type");
            if (type == "poem")
                return slowPoems.holding(answer(results("poem", 0, 3), 3))(r);
            if (type == "author")
                return answer(results("author", 0, 2), 2);
            return answer(QJsonArray{result("poem", "静夜思"), result("author", "李白")}, 2);
        });
        Opened opened;
        const auto view = build(opened);
        QCOMPARE(view->objectName(), QStringLiteral("PoetrySearchView"));
        QTRY_COMPARE(shown(view.get()), (QStringList{"poem-静夜思", "author-李白"}));
        QCOMPARE(queryValue(m_server->requestsTo("GET", searchPath).at(0), "type"), QStringLiteral("all"));

        view->findChild<QAbstractButton *>("searchKind_poem")->click();
        // The poem request must have reached the server before the next click, or there would be
        // no late reply to test.
        QTRY_COMPARE(m_server->requestsTo("GET", searchPath).size(), 2);
        QTRY_COMPARE(stateMessage(view.get()), QStringLiteral("正在检索…"));
        view->findChild<QAbstractButton *>("searchKind_author")->click();
        QTRY_COMPARE(shown(view.get()), (QStringList{"author-author 0", "author-author 1"}));
        slowPoems.open();
        // Waits until the late poem reply has come in. Without this the next comparison could pass
        // merely because nothing had arrived yet.
        QTRY_VERIFY(answered(searchPrefix("poem")));
        QCOMPARE(shown(view.get()), (QStringList{"author-author 0", "author-author 1"}));
        auto *view_ = static_cast<PoetrySearchView *>(view.get());
        QCOMPARE(view_->model().type(), QStringLiteral("author"));
        QVERIFY(!view_->model().isLoading());

        // Tapping a row opens what it shows; a kind the view does not know opens nothing.
        QTest::mouseClick(view->findChildren<PoetryCard *>("searchResult").at(1), Qt::LeftButton);
        QCOMPARE(opened.authors, QStringList{"author-author 1"});
    }

    void moreDuringASwitchAppendsNothing()
    {
        // The kinds run from all to poem, then to the second page of poems, which is held, and
        // then to tag while that page is still pending.
        Gate slowSecondPage;
        m_server->on("GET", searchPath, [&slowSecondPage](const RecordedRequest &r) {
            const QString type = queryValue(r, "type");
            const int offset = offsetOf(r);
            if (type == "poem" && offset == 0)
                return answer(results("poem", 0, 20), 45);
            if (type == "poem")
                return slowSecondPage.holding(answer(results("poem", offset, 20), 45))(r);
            if (type == "tag")
                return answer(results("tag", 0, 1), 1);
            QJsonArray items = results("poem", 0, 3);
            items.append(result("author", "李白"));
            items.append(result("author", "杜甫"));
            // The answer shows 3 of 45 poems and 2 of 2 authors, and has no entry for tags.
            return answer(items, 5, QJsonObject{{"poem", 45}, {"author", 2}});
        });
        Opened opened;
        const auto view = build(opened);
        QTRY_VERIFY(shownButton(view.get(), "searchMore_poem"));
        // Every author is shown and the answer counts no tags: only poems offer more.
        QVERIFY(!shownButton(view.get(), "searchMore_author"));
        QVERIFY(!shownButton(view.get(), "searchMore_tag"));
        QCOMPARE(shownButton(view.get(), "searchMore_poem")->text(),
                 QStringLiteral("显示更多诗词（共 45 项）"));
        // In the view of all kinds this button switches to poems and starts that kind from offset
        // 0; it does not append to the mixed list.
        shownButton(view.get(), "searchMore_poem")->click();
        QTRY_COMPARE(listedRows(view.get(), QStringLiteral("searchResults")), 20);
        QCOMPARE(offsetOf(m_server->requestsTo("GET", searchPath).last()), 0);

        QTRY_VERIFY(shownButton(view.get(), "searchMore"));
        QPushButton *more = shownButton(view.get(), "searchMore");
        more->click();
        QTRY_COMPARE(m_server->requestsTo("GET", searchPath).size(), 3);
        QTRY_VERIFY(shownButton(view.get(), "searchMore"));
        // Looked up afresh, so the checks read the button now on show and not the one pressed
        // above.
        more = shownButton(view.get(), "searchMore");
        QCOMPARE(more->text(), QStringLiteral("正在加载…"));
        QVERIFY(!more->isEnabled());
        auto *searchView = static_cast<PoetrySearchView *>(view.get());
        // A disabled button ignores click(), so the method is called directly to show that the
        // view itself refuses a second page while one is pending.
        runDetached(searchView->loadMore(), "test"); // a second press sends nothing
        QCOMPARE(offsetOf(m_server->requestsTo("GET", searchPath).last()), 20);

        view->findChild<QAbstractButton *>("searchKind_tag")->click();
        QTRY_COMPARE(shown(view.get()), QStringList{"tag-tag 0"});
        slowSecondPage.open();
        // The held page has to arrive after the tag results are up; only then does the unchanged
        // list prove that it was dropped.
        QTRY_VERIFY(answered(searchPrefix("poem") + "&offset=20"));
        QCOMPARE(shown(view.get()), QStringList{"tag-tag 0"});
        // Four requests in all: every kind, poems at 0, poems at 20, and tags. The refused press
        // added none.
        QCOMPARE(m_server->requestsTo("GET", searchPath).size(), 4);
    }

    void pagesByTheButtonUntilTheTotal()
    {
        // The reply depends on the offset alone, so the opening search of all kinds gets the same
        // first 20 poems as the poem search.
        m_server->on("GET", searchPath, [](const RecordedRequest &r) {
            const int offset = offsetOf(r);
            if (offset == 0)
                return answer(results("poem", 0, 20), 45);
            if (offset == 20)
                return Reply::data(
                    json(QJsonObject{{"items", results("poem", 20, 20)}})); // no total: 45 stays
            return answer(results("poem", 40, 5), 45);
        });
        Opened opened;
        const auto view = build(opened);
        QTRY_VERIFY(view->findChild<QAbstractButton *>("searchKind_poem"));
        view->findChild<QAbstractButton *>("searchKind_poem")->click();
        // Each round waits for the rows, then presses for more: 20, 40 and finally 45, where the
        // total is reached and no press follows.
        for (const int loaded : {20, 40, 45}) {
            QTRY_COMPARE(listedRows(view.get(), QStringLiteral("searchResults")), loaded);
            // The button is disabled while a page loads, and a click would then be lost and the
            // next count never reached.
            if (loaded < 45)
                QTRY_VERIFY(shownButton(view.get(), "searchMore") &&
                            shownButton(view.get(), "searchMore")->isEnabled());
            if (loaded < 45)
                shownButton(view.get(), "searchMore")->click();
        }
        QVERIFY(!shownButton(view.get(), "searchMore"));
        // The first 0 is the search of all kinds and the second the switch to poems; the two
        // presses ask at 20 and 40.
        QCOMPARE(offsetsOf(m_server->requestsTo("GET", searchPath)), (QList<int>{0, 0, 20, 40}));
        QCOMPARE(view->findChild<QLabel *>("searchCountLine")->text(), QStringLiteral("搜索结果 · 共 45 项"));
    }

    void theExactTitleOptionTravelsWithEveryKind()
    {
        m_server->on("GET", searchPath, answer(QJsonArray{result("poem", "静夜思")}, 1));
        Opened opened;
        const auto view = build(opened, QStringLiteral("静夜思"));
        QTRY_COMPARE(shown(view.get()).size(), 1);
        // An option that is off is left out of the request, so its absence is the normal case.
        QVERIFY(queryValue(m_server->requestsTo("GET", searchPath).last(), "exact_title_first").isEmpty());
        auto *option = view->findChild<QAbstractButton *>("searchExactTitle");
        QVERIFY(option->isVisibleTo(view.get()));
        // Changing the option alters the order of the results, so the search starts over at offset
        // 0 instead of continuing the list.
        option->click();
        QTRY_COMPARE(m_server->requestsTo("GET", searchPath).size(), 2);
        RecordedRequest last = m_server->requestsTo("GET", searchPath).last();
        QCOMPARE(queryValue(last, "exact_title_first"), QStringLiteral("1"));
        QCOMPARE(offsetOf(last), 0);

        view->findChild<QAbstractButton *>("searchKind_author")->click();
        QTRY_COMPARE(m_server->requestsTo("GET", searchPath).size(), 3);
        // The option is hidden for authors but still sent, so the choice survives a visit to a
        // kind that does not offer it.
        QVERIFY(!option->isVisibleTo(view.get()));
        last = m_server->requestsTo("GET", searchPath).last();
        QCOMPARE(queryValue(last, "type"), QStringLiteral("author"));
        QCOMPARE(queryValue(last, "exact_title_first"), QStringLiteral("1"));
    }

    void rowsHighlightTheTextAndShowTheirNotes()
    {
        // The three rows cover a snippet with a subtitle, a subtitle alone, and a kind the view
        // does not know.
        m_server->on(
            "GET", searchPath,
            answer(QJsonArray{result("poem", "静夜思", "床前明月光", "唐 · 李白"),
                              result("tag", "月亮", {}, "5 首相关诗词"), result("dynasty", "唐月", "月")},
                   3));
        Opened opened;
        const auto view = build(opened);
        QTRY_COMPARE(shown(view.get()).size(), 3);
        const QList<PoetryCard *> cards = view->findChildren<PoetryCard *>("searchResult");

        const OneLineText *line = cards.at(0)->findChild<OneLineText *>("searchResultLine");
        // 床前明月光 is split around the match into 床前明, 月 and 光, so the middle run has the link colour
        // and the one before it the ordinary secondary colour.
        QCOMPARE(line->runs().size(), 3);
        QCOMPARE(line->runs().at(1).text, QStringLiteral("月"));
        QCOMPARE(line->runs().at(1).style.color, QColor(poetry_colors::link));
        QCOMPARE(line->runs().at(0).style.color, QColor(poetry_colors::secondary));
        QCOMPARE(cards.at(0)->findChild<OneLineText *>("searchResultNote")->text(),
                 QStringLiteral("唐 · 李白"));
        // Only a subtitle: it is the second line, with nothing at the right.
        QCOMPARE(cards.at(1)->findChild<OneLineText *>("searchResultLine")->text(),
                 QStringLiteral("5 首相关诗词"));
        QVERIFY(!cards.at(1)->findChild<OneLineText *>("searchResultNote"));
        QCOMPARE(cards.at(1)->findChild<QLabel *>("searchKindLabel")->text(), QStringLiteral("标签"));
        // The unknown kind borrows the poem label, yet the press below shows that it is not opened
        // as a poem.
        QCOMPARE(cards.at(2)->findChild<QLabel *>("searchKindLabel")->text(), QStringLiteral("诗词"));

        // The unknown row is pressed first and the tag second, so the single recorded tag also
        // shows that presses do arrive.
        QTest::mouseClick(cards.at(2), Qt::LeftButton);
        QTest::mouseClick(cards.at(1), Qt::LeftButton);
        QVERIFY(opened.poems.isEmpty() && opened.authors.isEmpty());
        QCOMPARE(opened.tags, QStringList{"tag-月亮"});
    }

    void historyAndTrendingSearchAgain()
    {
        m_server->on("GET", searchPath, answer({}, 0));
        Opened opened;
        const auto view = build(opened);
        // Two history chips come first and two trending chips after them, which fixes the indexes
        // used below.
        QTRY_COMPARE(view->findChildren<PoetryChip *>().size(), 4);
        // Nothing found: the message names the text, the chips still follow.
        QCOMPARE(stateMessage(view.get()), QStringLiteral("没有找到“月”相关内容"));
        QList<PoetryChip *> chips = view->findChildren<PoetryChip *>();
        QCOMPARE(chips.at(3)->label(), QStringLiteral("2. 春"));
        chips.at(0)->click();
        chips.at(3)->click();
        // The trending chip reads "2. 春" but searches for the bare keyword, without its rank.
        QCOMPARE(opened.searches, (QStringList{"明月", "春"}));

        // A failing clear keeps the chips; one that works empties the history.
        m_server->on("DELETE", historyPath, Reply::error(500, QStringLiteral("稍后再试")));
        auto *searchView = static_cast<PoetrySearchView *>(view.get());
        // Waits for the whole task, so the history is compared after the failure has been handled
        // and not while the request is pending.
        testenv::waitTask(searchView->clearHistory());
        QCOMPARE(searchView->history(), (QStringList{"明月", "月"}));
        m_server->on("DELETE", historyPath, Reply::data("null"));
        // Section heads without an action are passed over, so the test need not know where the
        // history head stands.
        for (const PoetrySectionHead *head : view->findChildren<PoetrySectionHead *>())
            if (head->action())
                head->action()->click(); // "清空"
        QTRY_VERIFY(searchView->history().isEmpty());
        // The two trending chips remain; clearing touches the history alone.
        QTRY_COMPARE(view->findChildren<PoetryChip *>().size(), 2);
    }

    // Thousands of results, history entries or trending searches: widgets only for what is in
    // sight, the last one reached by scrolling, and a press on it does what it always did.
    void longListsMakeOnlyWhatIsInSight_data()
    {
        // The value is the object name of the list, used both to find the widget and to choose the
        // data.
        QTest::addColumn<QString>("list");
        QTest::newRow("results") << QStringLiteral("searchResults");
        QTest::newRow("history") << QStringLiteral("searchHistory");
        QTest::newRow("trending") << QStringLiteral("searchTrending");
    }

    void longListsMakeOnlyWhatIsInSight()
    {
        QFETCH(QString, list);
        constexpr int count = 5000;
        // The list tried is the last on the page, so that its end is the page's end.
        const bool results = list == QLatin1String("searchResults");
        const bool withTrending = list == QLatin1String("searchTrending");
        QJsonArray history;
        QJsonArray trending;
        // For results the loop does not run and both chip lists stay empty. For history only the
        // trending list is empty. For trending both are filled, so two long lists have to stay
        // within the same widget limit.
        for (int i = 0; i < count && !results; ++i) {
            history.append(QStringLiteral("明月 %1").arg(i));
            if (withTrending)
                trending.append(QJsonObject{{"rank", i + 1}, {"keyword", QStringLiteral("春风 %1").arg(i)}});
        }
        m_server->on("GET", historyPath, Reply::data(QJsonDocument(history).toJson()));
        m_server->on("GET", trendingPath, Reply::data(QJsonDocument(trending).toJson()));
        // The leading :: is needed because the local flag hides the function of the same name.
        m_server->on("GET", searchPath, results ? answer(::results("poem", 0, count), count) : answer({}, 0));
        Opened opened;
        const auto view = build(opened);
        QTRY_VERIFY(answered(trendingPath));
        // Shown on a later turn of the event loop than it is made: its layout settles after that.
        QTRY_VERIFY(view->findChild<QWidget *>(list) && view->findChild<QWidget *>(list)->isVisible());
        QVERIFY(testenv::settleLayouts());
        // Gives null as long as the last entry has no widget, which is how the test tells whether
        // it has been made. Rows and chips sit in different containers and so are asked for
        // differently.
        const auto last = [&]() -> QWidget * {
            if (results)
                return view->findChild<LazyRows *>(list)->widgetAt(count - 1);
            return view->findChild<PoetryChipFlow *>(list)->chipAt(count - 1);
        };
        // Cards and chips are counted together, so widgets made for the other lists on the page
        // count against the limit too.
        const auto made = [&] {
            return view->findChildren<PoetryCard *>("searchResult").size() +
                   view->findChildren<PoetryChip *>().size();
        };
        // The lower bound rules out an empty page, which would meet the upper bound without
        // proving anything.
        QVERIFY(made() > 0);
        QVERIFY2(made() < 300, qPrintable(QString::number(made())));
        QVERIFY(!last());

        // Each retry scrolls again, since the end of the page can move while entries are being
        // made on the way down.
        QTRY_VERIFY(scrollToEnd(view.get()) && last());
        QVERIFY(testenv::settleLayouts());
        QVERIFY(inSight(last()));
        // Counted again after the scroll: going through 5000 entries must not leave their widgets
        // behind.
        QVERIFY2(made() < 300, qPrintable(QString::number(made())));
        // A result row is a wrapper around its card, whereas a chip is itself what gets pressed.
        QWidget *target = results ? last()->findChild<PoetryCard *>("searchResult") : last();
        QVERIFY(clickThroughWindow(target));
        if (results)
            QCOMPARE(opened.poems, QStringList{QStringLiteral("poem-poem %1").arg(count - 1)});
        else if (list == QLatin1String("searchHistory"))
            QCOMPARE(opened.searches, QStringList{QStringLiteral("明月 %1").arg(count - 1)});
        else
            QCOMPARE(opened.searches, QStringList{QStringLiteral("春风 %1").arg(count - 1)});
    }

    // What the user typed comes back in the not-found line, a history chip and a trending chip;
    // however long, and whatever its script, each stays inside the column (the line wraps, a
    // chip is cut with an ellipsis) and keeps the whole text.
    void typedTextStaysInsideTheColumn_data()
    {
        // The first text is 405 letters with no space to break at, the second has many. The emoji
        // include a joined family sequence, and the mixed text contains a right-to-left script.
        // The last is short enough to need no cutting.
        QTest::addColumn<QString>("query");
        QTest::newRow("one long word") << QStringLiteral("moonlight").repeated(45);
        QTest::newRow("long with spaces") << QStringLiteral("床前明月光 bright moon ").repeated(25);
        QTest::newRow("emoji") << QStringLiteral("🌙✨👩‍👩‍👧").repeated(60);
        QTest::newRow("mixed scripts") << QStringLiteral("月光moonlightЛунаالقمر").repeated(20);
        QTest::newRow("short") << QStringLiteral("月");
    }

    void typedTextStaysInsideTheColumn()
    {
        QFETCH(QString, query);
        m_server->on("GET", searchPath, answer({}, 0));
        // The query is the first of two history entries and the only trending keyword, which gives
        // three chips: the query, 明月, and the query with its rank.
        m_server->on("GET", historyPath, Reply::data(QJsonDocument(QJsonArray{query, "明月"}).toJson()));
        m_server->on(
            "GET", trendingPath,
            Reply::data(QJsonDocument(QJsonArray{QJsonObject{{"rank", 1}, {"keyword", query}}}).toJson()));
        Opened opened;
        const auto view = build(opened, query);
        QTRY_COMPARE(view->findChildren<PoetryChip *>().size(), 3);
        // The layout shows what it was given on its next turn.
        QTRY_VERIFY(std::ranges::all_of(view->findChildren<PoetryChip *>(),
                                        [](const PoetryChip *chip) { return chip->isVisible(); }));
        QVERIFY(testenv::settleLayouts());
        // The state returns the unbroken message, even where its label shows it over several
        // lines.
        QCOMPARE(stateMessage(view.get()), QStringLiteral("没有找到“") + query + QStringLiteral("”相关内容"));

        const QScrollArea *scroll = view->findChild<QScrollArea *>();
        QVERIFY(scroll);
        // The viewport is mapped into the view's coordinates, so the column and the widgets inside
        // it can be compared directly.
        const QRect column(scroll->viewport()->mapTo(view.get(), QPoint(0, 0)), scroll->viewport()->size());
        // Content wider than the viewport would have to be scrolled sideways.
        QVERIFY(scroll->widget()->width() <= scroll->viewport()->width());
        const auto within = [&](const QWidget *shown) {
            // The right edge of a QRect is its last pixel, so a box 900 wide at 0 ends at 899.
            // Both sides of the comparison count this way.
            const QRect box(shown->mapTo(view.get(), QPoint(0, 0)), shown->size());
            return box.left() >= column.left() && box.right() <= column.right();
        };
        for (const PoetryState *state : view->findChildren<PoetryState *>()) {
            for (const QLabel *label : state->findChildren<QLabel *>()) {
                QVERIFY(within(label));
                const QFontMetrics metrics(label->font());
                // Each stretch between line breaks is measured at full width, so the breaks must
                // already be in the label's text; a long stretch would fail here even if the label
                // could wrap it.
                for (const QString &line : label->text().split(QLatin1Char('\n')))
                    QVERIFY(metrics.horizontalAdvance(line) <= label->contentsRect().width());
            }
        }
        const QList<PoetryChip *> chips = view->findChildren<PoetryChip *>();
        QCOMPARE(chips.at(0)->label(), query);
        QCOMPARE(chips.at(2)->label(), QStringLiteral("1. ") + query);
        for (const PoetryChip *chip : chips) {
            QVERIFY(within(chip));
            // The tooltip goes with the cut: a chip that shows its full text has none.
            QCOMPARE(chip->isElided(), !chip->toolTip().isEmpty());
        }
        // The size hint is the width the chip would like to have, so it is cut exactly when that
        // exceeds the column.
        QCOMPARE(chips.at(0)->isElided(), chips.at(0)->sizeHint().width() > column.width());
        // The chip still searches for the whole text.
        chips.at(0)->click();
        QCOMPARE(opened.searches, QStringList{query});
    }

    void failuresShowTheirTextAndRetry_data()
    {
        // One case is an error status with its own message, the other a success status whose items
        // have the wrong shape. Both end in the same failed state with the same prefix.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("server") << 500 << QByteArray(R"({"error":{"message":"服务器开小差了"}})")
                                << QStringLiteral("检索失败：服务器开小差了");
        QTest::newRow("items not a list") << 200 << QByteArray(R"({"data":{"items":{"poem":1}}})")
                                          << QStringLiteral("检索失败：列表接口返回格式不正确");
    }
    void failuresShowTheirTextAndRetry()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        m_server->on("GET", searchPath, Reply::json(body, status));
        Opened opened;
        const auto view = build(opened);
        QTRY_COMPARE(stateMessage(view.get()), message);
        // History and trending come only after a search that worked.
        QVERIFY(m_server->requestsTo("GET", historyPath).isEmpty());
        // The good reply is in place before the retry is pressed, so that the new request can't
        // meet the failing one.
        m_server->on("GET", searchPath, answer(QJsonArray{result("poem", "静夜思")}, 1));
        view->findChild<PoetryState *>()->retryButton()->click();
        QTRY_COMPARE(shown(view.get()), QStringList{"poem-静夜思"});
        // The four chips appear now that a search has worked, so the retry also brings in history
        // and trending.
        QTRY_COMPARE(view->findChildren<PoetryChip *>().size(), 4);
    }

private:
    std::unique_ptr<LoopbackServer> m_server;
};

// Widgets need a full application object, unlike the tests of the logic alone.
QTEST_MAIN(TestPoetrySearchView)
#include "test_poetry_search_view.moc"
