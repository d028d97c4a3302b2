/*
 * Runs the real tag page against a scripted loopback server and checks what a reader would see:
 * tiles, count line, footer and the tag a press opens. Each test scripts the answers for the tags
 * path, builds the view through the registry, then types, scrolls or clicks and waits with QTRY
 * macros, since answers arrive through the event loop. Presses on tiles come back through the
 * context's openTag callback into m_opened, while the server's recorded requests show which pages
 * and keywords were asked for. The script has to be in place before build(), because showing the
 * view starts loading.
 */
#include "pages/poetry/poetry_tags_view.h"

#include "pages/account/auth_fixtures.h"
#include "pages/poetry/poetry_tag_grid.h"
#include "pages/poetry/poetry_theme.h"
#include "pages/poetry/poetry_views.h"
#include "poetry_view_fixtures.h"
#include "support/environment.h"
#include "support/fake_platform.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace authfixtures;
using namespace poetryfixtures;

namespace {

// Used both to script the server and to count its requests, so the two cannot drift apart.
const QString tagsPath = QStringLiteral("/api/v1/poetry/tags");

// Makes a page of tag records numbered from `from`, with the prefix in their names. The callers
// rely on slugs of the form prefix-number, such as 标签-0.
QJsonArray tags(const QString &prefix, int from, int count)
{
    QJsonArray items = records(prefix, from, count, "name");
    for (qsizetype i = 0; i < items.size(); ++i) {
        QJsonObject tag = items.at(i).toObject();
        // Counts start at 1 on each page, whatever `from` is. QJsonArray::at() returns a value, so
        // the changed object has to be written back into the array.
        tag.insert("poem_count", int(i) + 1);
        items[i] = tag;
    }
    return items;
}

// Lists the slugs of the tiles that exist now, which for a long list is fewer than the tags
// loaded.
QStringList tileSlugs(PoetryTagsView *view)
{
    QStringList slugs;
    for (const QAbstractButton *tile : view->grid()->tiles())
        slugs << tile->property("slug").toString();
    return slugs;
}

// Returns the message of the first state widget that would be visible along with the view, or an
// empty string if there is none. Asking isVisibleTo(view) leaves out hidden states that are still
// children of the view.
QString footerState(const QWidget *view)
{
    for (const PoetryState *state : view->findChildren<PoetryState *>())
        if (state->isVisibleTo(view))
            return state->message();
    return {};
}

// Finds a footer button by object name but ignores hidden ones, so a null result also means that
// the button is not offered at the moment. Tests wait for it to be non-null before they click.
QPushButton *footerButton(const QWidget *view, const char *name)
{
    for (QPushButton *button : view->findChildren<QPushButton *>(QLatin1String(name)))
        if (button->isVisibleTo(view))
            return button;
    return nullptr;
}

} // namespace

// The tag grid with its search against a scripted server.
class TestPoetryTagsView : public QObject
{
    Q_OBJECT

    // Sized before it shows: a first page that fits the view asks for the next one at once.
    std::unique_ptr<PoetryTagsView> build(QSize size = QSize(1100, 600))
    {
        PoetryViewContext context;
        context.route = PoetryRoute::of(poetry_route::tags);
        // Records the slug instead of navigating. The callback captures this test object, which
        // outlives the views its tests build.
        context.openTag = [this](const QString &slug) { m_opened << slug; };
        // The registry picks the view by route and returns a general type; the cast has to
        // succeed, as the next step uses the pointer. No parent is given, so the unique_ptr is the
        // sole owner.
        std::unique_ptr<PoetryTagsView> view(
            qobject_cast<PoetryTagsView *>(PoetryViewRegistry::instance().build(context, nullptr)));
        view->resize(size);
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
        m_server = std::make_unique<LoopbackServer>();
        installApi(*m_server);
        // Signing in needs the API already pointed at this test's server, so this comes after
        // installApi().
        QVERIFY(signIn(*m_server));
        // The logger is shared by the whole process, so it is emptied to keep an earlier test's
        // entries out of this one.
        NetworkLogger::instance().clear();
        m_opened.clear();
    }

    void cleanup()
    {
        // Runs after the test function has returned and its view is gone. Connections are dropped
        // while the server still exists, then the server is destroyed.
        dropConnections();
        m_server.reset();
    }

    // 5,000 tags: tiles only for the rows in sight, in the grid's columns; the last is reached
    // by scrolling and a press on it opens its tag.
    void fiveThousandTagsMakeTilesOnlyInSight()
    {
        constexpr int count = 5000;
        // The whole list comes in one reply, so the number of tiles is limited by the rows in
        // sight and not by paging.
        m_server->on("GET", tagsPath, pageReply(tags("标签", 0, count), count));
        const auto view = build();
        QTRY_COMPARE(view->grid()->count(), count);
        QVERIFY(testenv::settleLayouts());
        const qsizetype first = view->grid()->tiles().size();
        QVERIFY(first > 0);
        // 200 is a generous limit, not an exact count; it fails if tiles are made for a large part
        // of the 5,000 tags.
        QVERIFY2(first < 200, qPrintable(QString::number(first)));
        QCOMPARE(tileSlugs(view.get()).constFirst(), QStringLiteral("标签-0"));
        // A tag out of sight has no tile, so tileAt() gives null although the tag is counted in
        // the grid.
        QVERIFY(!view->grid()->tileAt(count - 1));

        // The macro evaluates the whole condition again on each try, so the view is scrolled again
        // if its height has changed since the last try.
        QTRY_VERIFY(scrollToEnd(view.get()) && view->grid()->tileAt(count - 1));
        QVERIFY(testenv::settleLayouts());
        QAbstractButton *last = view->grid()->tileAt(count - 1);
        QVERIFY(inSight(last));
        // Tiles must be given up while scrolling as well; a grid that kept them all would pass the
        // first limit and fail here.
        QVERIFY(view->grid()->tiles().size() < 200);
        // Still a grid: the last tile stands in its column of the last row.
        const int columns = view->grid()->columns();
        QVERIFY(columns > 1);
        // The last index is 4999. With 5 columns, 4999 % 5 is 4, so its tile stands to the right
        // of x = 0; a remainder of 0 would put it at the left edge.
        QCOMPARE(last->x() > 0, (count - 1) % columns != 0);
        QVERIFY(clickThroughWindow(last));
        QCOMPARE(m_opened, QStringList{QStringLiteral("标签-%1").arg(count - 1)});
    }

    void typingPausesBeforeOneSearch()
    {
        // The script answers by keyword: five tags without one, two tags named after the keyword
        // otherwise. The tile count thus tells which answer is on screen.
        m_server->on("GET", tagsPath, [](const RecordedRequest &r) {
            const QString keyword = queryValue(r, "keyword");
            return keyword.isEmpty() ? pageReply(tags("标签", 0, 5), 5) : pageReply(tags(keyword, 0, 2), 2);
        });
        const auto view = build();
        QTRY_COMPARE(view->grid()->tiles().size(), 5);
        QCOMPARE(view->findChild<QLabel *>("poetryTagCount")->text(), QStringLiteral("共 5 个标签"));

        // Three keys, well within the pause.
        for (const QString &key : {QStringLiteral("春"), QStringLiteral("风"), QStringLiteral("里")})
            view->searchField()->insert(key);
        // At once: an empty grid, a count of 0 and the loading line, and no request yet.
        QVERIFY(view->isSearchPending());
        QVERIFY(view->grid()->tiles().isEmpty());
        QCOMPARE(view->findChild<QLabel *>("poetryTagCount")->text(), QStringLiteral("找到 0 个相关标签"));
        QTRY_COMPARE(footerState(view.get()), QStringLiteral("正在加载标签…"));
        // This is still the request sent when the view was shown; the three keys have added none.
        QCOMPARE(m_server->requestsTo("GET", tagsPath).size(), 1);

        QTRY_COMPARE(view->grid()->tiles().size(), 2);
        const QList<RecordedRequest> sent = m_server->requestsTo("GET", tagsPath);
        // The three keys caused one request between them, with the full text 春风里 and starting
        // again at offset 0.
        QCOMPARE(sent.size(), 2);
        QCOMPARE(queryValue(sent.last(), "keyword"), QStringLiteral("春风里"));
        QCOMPARE(offsetOf(sent.last()), 0);
        QVERIFY(!view->isSearchPending());
        QCOMPARE(view->findChild<QLabel *>("poetryTagCount")->text(), QStringLiteral("找到 2 个相关标签"));

        // Blanks after the keyword change nothing; the clear button brings every tag back.
        QTest::keyClicks(view->searchField(), QStringLiteral("  "));
        // The trimmed keyword is the same as before, so no new search is pending.
        QVERIFY(!view->isSearchPending());
        view->findChild<QAction *>("poetryTagSearchClear")->trigger();
        QVERIFY(view->isSearchPending());
        QTRY_COMPARE(view->grid()->tiles().size(), 5);
        // The third request belongs to the clear button. A request for the two blanks would have
        // made it four.
        QCOMPARE(m_server->requestsTo("GET", tagsPath).size(), 3);
        // Without a keyword the parameter is left out of the query altogether, not sent empty.
        QVERIFY(!m_server->requestsTo("GET", tagsPath).last().query.contains("keyword"));
    }

    void anEarlierKeywordsAnswerIsDropped()
    {
        // Each gate holds back the answer to one keyword until it is opened, which lets the test
        // choose the order in which the answers arrive.
        Gate slowSpring;
        Gate slowBreeze;
        m_server->on("GET", tagsPath, [&](const RecordedRequest &r) {
            const QString keyword = queryValue(r, "keyword");
            if (keyword == "春")
                return slowSpring.holding(pageReply(tags("春", 0, 3), 3))(r);
            if (keyword == "春风")
                return slowBreeze.holding(pageReply(tags("春风", 0, 1), 1))(r);
            return pageReply(tags("标签", 0, 5), 5);
        });
        const auto view = build();
        QTRY_COMPARE(view->grid()->tiles().size(), 5);
        view->searchField()->insert(QStringLiteral("春"));
        // Waits until the request for 春 has reached the server. Typing on at once would fall
        // within the pause, and there would be no earlier answer to drop.
        QTRY_COMPARE(m_server->requestsTo("GET", tagsPath).size(), 2);
        view->searchField()->insert(QStringLiteral("风"));
        QTRY_COMPARE(m_server->requestsTo("GET", tagsPath).size(), 3);
        slowSpring.open();
        // Waits for the late answer itself, since an empty grid proves nothing before it has come
        // in. %E6%98%A5 is 春 in UTF-8.
        QTRY_VERIFY(answered(tagsPath + "?offset=0&limit=20&keyword=%E6%98%A5"));
        QVERIFY(view->grid()->tiles().isEmpty());
        QCOMPARE(footerState(view.get()), QStringLiteral("正在加载标签…"));
        slowBreeze.open();
        // The three tags of 春 were neither shown nor mixed in; the one tag of 春风 is all there is.
        QTRY_COMPARE(tileSlugs(view.get()), QStringList{"春风-0"});
        QCOMPARE(view->search().keyword(), QStringLiteral("春风"));
    }

    void pagesByScrollAndButtonAndRetries()
    {
        // Makes just the first request at offset 20 fail. The handler clears the flag, so the
        // retry gets a real page.
        bool failSecond = true;
        m_server->on("GET", tagsPath, [&failSecond](const RecordedRequest &r) {
            const int offset = offsetOf(r);
            if (offset == 20 && failSecond) {
                failSecond = false;
                return Reply::error(500, QStringLiteral("服务器开小差了"));
            }
            // 45 tags come as pages of 20, 20 and 5, at offsets 0, 20 and 40.
            return pageReply(tags("标签", offset, offset < 40 ? 20 : 5), 45);
        });
        const auto view = build(QSize(400, 600)); // two columns: a first page is longer than the view
        QTRY_COMPARE(view->grid()->count(), 20);
        // At two columns, 20 tags take 10 rows, or 10 * 110 + 9 * 12 = 1208 at the base tile
        // height. That is more than the view's 600, so the next page waits for a scroll or this
        // button.
        QTRY_VERIFY(footerButton(view.get(), "poetryTagsMore"));
        footerButton(view.get(), "poetryTagsMore")->click();
        QTRY_VERIFY(footerButton(view.get(), "poetryTagsRetry"));
        QCOMPARE(footerButton(view.get(), "poetryTagsRetry")->text(),
                 QStringLiteral("标签暂时读不到：服务器开小差了，点击重试"));
        QCOMPARE(view->grid()->count(), 20); // the tags shown stay
        footerButton(view.get(), "poetryTagsRetry")->click();
        QTRY_COMPARE(view->grid()->count(), 40);
        // Reaching the end loads the third page without a click. The scroll is repeated with each
        // try until the five tags have arrived.
        QTRY_VERIFY(scrollToEnd(view.get()) && view->grid()->count() == 45);
        QTRY_VERIFY(!footerButton(view.get(), "poetryTagsMore"));
        scrollToEnd(view.get());
        // Offset 20 appears twice, once for the failure and once for the retry. The extra scroll
        // at the end of a complete list sends nothing.
        QCOMPARE(offsetsOf(m_server->requestsTo("GET", tagsPath)), (QList<int>{0, 20, 20, 40}));
        QCOMPARE(footerState(view.get()), QString()); // no end line, no message

        // Index 44 is the last of the 45 tags. It needs a tile before it can be clicked, hence the
        // scroll and the settled layout.
        view->grid()->scrollTo(44);
        QVERIFY(testenv::settleLayouts());
        QVERIFY(view->grid()->tileAt(44));
        QVERIFY(clickThroughWindow(view->grid()->tileAt(44)));
        QCOMPARE(m_opened, QStringList{"标签-44"});
    }

    void emptyResults_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("all tags") << QString() << QStringLiteral("暂无标签");
        QTest::newRow("a keyword") << QStringLiteral("雪")
                                   << QStringLiteral("没有找到相关标签，试试其他关键词");
    }
    void emptyResults()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        m_server->on("GET", tagsPath, pageReply({}, 0));
        const auto view = build();
        // The empty text of the first row leaves the field as it was, so that row checks the
        // message for the full list; the second row runs a search first.
        view->searchField()->insert(typed);
        QTRY_COMPARE(footerState(view.get()), message);
    }

    void aPageWithoutItemsFails()
    {
        // The reply is a success with a total but no list of items. It must be shown as an error
        // with a retry, not as an empty result.
        m_server->on("GET", tagsPath, Reply::data(R"({"total":3})"));
        const auto view = build();
        QTRY_VERIFY(footerButton(view.get(), "poetryTagsRetry"));
        QCOMPARE(footerButton(view.get(), "poetryTagsRetry")->text(),
                 QStringLiteral("标签暂时读不到：列表接口返回格式不正确，点击重试"));
    }

    void theGridFitsItsWidth()
    {
        PoetryTagGrid grid(tags("标签", 0, 7), {});
        // The grid does not pick its own height here, so the test gives it the height it asks for
        // at this width.
        grid.resize(1000, grid.heightForWidth(1000));
        grid.show();
        QCOMPARE(grid.columns(), 5);
        // Seven tags in five columns take two rows: 2 * 110 plus one gap of 12 is 232.
        QCOMPARE(grid.heightForWidth(1000), 2 * 110 + 12);
        // Index 5 opens the second row, at y = 110 + 12 = 122.
        QCOMPARE(grid.tiles().at(5)->geometry().topLeft(), QPoint(0, 122));
        // Four gaps of 12 leave 952 for five tiles. Whole-number division gives 190 each, so the
        // second tile starts at 190 + 12 = 202.
        QCOMPARE(grid.tiles().at(1)->x(), (1000 - 4 * 12) / 5 + 12);
        // Below 280 there is one column, so seven rows and six gaps make 770 + 72 = 842.
        QCOMPARE(grid.heightForWidth(279), 7 * 110 + 6 * 12);
    }

private:
    // Made anew by init() and destroyed by cleanup(), so scripted answers and recorded requests do
    // not carry over between tests.
    std::unique_ptr<LoopbackServer> m_server;
    // Slugs in the order their tiles were pressed.
    QStringList m_opened;
};

QTEST_MAIN(TestPoetryTagsView)
#include "test_poetry_tags_view.moc"
