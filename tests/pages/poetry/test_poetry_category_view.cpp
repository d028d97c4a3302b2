/*
 * Drives the category browser against a loopback server that replies with a fixed tree and pages
 * of poems. Each test gets a new server, signs in, scripts the replies it needs and then builds
 * the view, which starts loading by itself. With a slug the view lists that category's poems page
 * by page; without one it shows the whole tree as heads and chips. Navigation goes through
 * callbacks that append slugs to two lists, so the tests check clicks without opening another
 * page.
 */
#include "pages/poetry/poetry_category_view.h"

#include "pages/account/auth_fixtures.h"
#include "pages/poetry/poetry_theme.h"
#include "pages/poetry/poetry_views.h"
#include "poetry_view_fixtures.h"
#include "support/environment.h"
#include "support/fake_platform.h"

#include <QLabel>
#include <QTest>

using namespace authfixtures;
using namespace poetryfixtures;

namespace {

const QString treePath = QStringLiteral("/api/v1/poetry/categories");
const QString poemsPath = QStringLiteral("/api/v1/poetry/categories/bibei/poems");

// "bibei" is a child node, so the view has to look below the top level for its title and subtitle.
// The last node has neither children nor a count.
const QByteArray tree = R"([
    {"slug":"chaodai","name":"按朝代","subtitle":"从唐诗宋词到元曲","poem_count":11,
     "children":[{"slug":"tang","name":"唐诗","poem_count":8}]},
    {"slug":"keben","name":"按课本","poem_count":9,
     "children":[{"slug":"bibei","name":"小学必背","subtitle":"小学阶段必背古诗","poem_count":45}]},
    {"slug":"empty","name":"没有孩子"}
])";

// Returns the first label of that name that would be visible if the view itself were shown, or
// null when none is. Finding the object alone would not do, as a hidden footer label may exist
// too.
QLabel *shownLabel(const QWidget *view, const QString &name)
{
    for (QLabel *label : view->findChildren<QLabel *>(name))
        if (label->isVisibleTo(view))
            return label;
    return nullptr;
}

} // namespace

// The category browser against a scripted server.
class TestPoetryCategoryView : public QObject
{
    Q_OBJECT

    std::unique_ptr<QWidget> build(const std::optional<QString> &category)
    {
        // The callbacks hold a pointer to the test object and record the slugs in click order.
        PoetryViewContext context;
        context.route = PoetryRoute::withSlug(poetry_route::category, category);
        context.openPoem = [this](const QString &slug) { m_poems << slug; };
        context.openCategory = [this](const QString &slug) { m_categories << slug; };
        // Built without a parent, so the unique_ptr is the sole owner and the view is destroyed at
        // the end of each test.
        std::unique_ptr<QWidget> view(PoetryViewRegistry::instance().build(context, nullptr));
        view->resize(900, 600);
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
        QVERIFY(signIn(*m_server));
        // The default for every test; one that needs the tree to fail sets another reply for the
        // same path before building the view.
        m_server->on("GET", treePath, Reply::data(tree));
        m_poems.clear();
        m_categories.clear();
    }

    void cleanup()
    {
        // Connections are dropped while the server still exists, and only then is the server
        // destroyed.
        dropConnections();
        m_server.reset();
    }

    void pagesToTheEndLine()
    {
        m_server->on("GET", poemsPath, [](const RecordedRequest &r) {
            // Offsets 0 and 20 give 20 records each and offset 40 gives the last 5, which makes up
            // the total of 45.
            const int offset = offsetOf(r);
            return pageReply(records("诗", offset, offset < 40 ? 20 : 5), 45);
        });
        const auto view = build(QStringLiteral("bibei"));
        QCOMPARE(view->objectName(), QStringLiteral("PoetryCategoryView"));
        QTRY_COMPARE(listedRows(view.get()), 20);
        QCOMPARE(view->findChild<QLabel *>("poetryViewTitle")->text(), QStringLiteral("小学必背"));
        QCOMPARE(view->findChild<QLabel *>("categoryCaption")->text(),
                 QStringLiteral("小学阶段必背古诗 · 共 45 首"));
        QVERIFY(!shownLabel(view.get(), "poetryEndLine"));

        // The macro evaluates its expression again on each poll, so it keeps scrolling until the
        // next page has arrived.
        QTRY_VERIFY(scrollToEnd(view.get()) && listedRows(view.get()) >= 40);
        QTRY_VERIFY(scrollToEnd(view.get()) && listedRows(view.get()) == 45);
        QTRY_VERIFY(shownLabel(view.get(), "poetryEndLine"));
        QCOMPARE(shownLabel(view.get(), "poetryEndLine")->text(), QStringLiteral("· 已经到底了 ·"));
        // One more scroll at the end must not ask for offset 45, so the recorded offsets stay at
        // three.
        scrollToEnd(view.get());
        QCOMPARE(offsetsOf(m_server->requestsTo("GET", poemsPath)), (QList<int>{0, 20, 40}));

        // Rows count from 0, so row 44 is the last of 45 and its poem has the slug "诗-44".
        auto *last = qobject_cast<PoemRow *>(scrolledToRow(view.get(), 44));
        QVERIFY(last);
        QVERIFY(clickThroughWindow(last->card()));
        QCOMPARE(m_poems, QStringList{"诗-44"});
    }

    void listEnds_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("footer");
        QTest::addColumn<QString>("footerText");
        // Without a total the caption counts 0 and the list ends after this page, even though 20
        // rows came back.
        QTest::newRow("no total: complete after one page")
            << json(QJsonObject{{"items", records("诗", 0, 20)}}) << "小学阶段必背古诗 · 共 0 首"
            << "poetryEndLine"
            << "· 已经到底了 ·";
        QTest::newRow("no items at all: an empty category")
            << QByteArray("{}") << "小学阶段必背古诗 · 共 0 首"
            << "poetryListEmpty"
            << "这个分类下还没有诗词";
    }
    void listEnds()
    {
        QFETCH(QByteArray, page);
        QFETCH(QString, caption);
        QFETCH(QString, footer);
        QFETCH(QString, footerText);
        m_server->on("GET", poemsPath, Reply::data(page));
        const auto view = build(QStringLiteral("bibei"));
        QTRY_VERIFY(shownLabel(view.get(), footer));
        QCOMPARE(shownLabel(view.get(), footer)->text(), footerText);
        QCOMPARE(view->findChild<QLabel *>("categoryCaption")->text(), caption);
        scrollToEnd(view.get());
        // Scrolling a finished list sends nothing more, so the first request remains the only one.
        QCOMPARE(m_server->requestsTo("GET", poemsPath).size(), 1);
    }

    void anUnknownCategoryStillListsItsPoems()
    {
        // The slug is not in the tree, so the title falls back to the general one and the caption
        // has no subtitle, but the poems still load.
        m_server->on("GET", "/api/v1/poetry/categories/nowhere/poems", pageReply(records("诗", 0, 1), 1));
        const auto view = build(QStringLiteral("nowhere"));
        QTRY_COMPARE(listedRows(view.get()), 1);
        QCOMPARE(view->findChild<QLabel *>("poetryViewTitle")->text(), QStringLiteral("分类"));
        QCOMPARE(view->findChild<QLabel *>("categoryCaption")->text(), QStringLiteral("共 1 首"));
    }

    void theOverviewOpensCategories()
    {
        const auto view = build(std::nullopt);
        // One head for each top-level node, including the one without children.
        QTRY_COMPARE(view->findChildren<PoetrySectionHead *>("categoryNode").size(), 3);
        QVERIFY(m_server->requestsTo("GET", poemsPath).isEmpty());
        const QList<PoetryChip *> chips = view->findChildren<PoetryChip *>("categoryChip");
        // The chips are the children across all nodes: "tang" first, then "bibei"; the third node
        // adds none.
        QCOMPARE(chips.size(), 2);
        QCOMPARE(chips.at(1)->label(), QStringLiteral("小学必背 · 45"));
        chips.at(1)->click();
        view->findChildren<PoetrySectionHead *>("categoryNode").at(0)->action()->click();
        // The chip was clicked before the head of the first node, hence this order.
        QCOMPARE(m_categories, (QStringList{"bibei", "chaodai"}));
    }

    void aFailedLoadRetriesTheWholeLoad()
    {
        m_server->on("GET", treePath, Reply::error(503, QStringLiteral("维护中")));
        const auto view = build(QStringLiteral("bibei"));
        // The state widget may not exist yet on the first polls, so it is tested for null before
        // its message is read.
        QTRY_VERIFY(view->findChild<PoetryState *>() &&
                    view->findChild<PoetryState *>()->message() == QStringLiteral("分类暂时打不开：维护中"));
        m_server->on("GET", treePath, Reply::data(tree));
        m_server->on("GET", poemsPath, pageReply(records("诗", 0, 2), 2));
        view->findChild<PoetryState *>()->retryButton()->click();
        QTRY_COMPARE(listedRows(view.get()), 2);
        // One request from the failed load and one from the retry: the tree is fetched again
        // before the poems.
        QCOMPARE(m_server->requestsTo("GET", treePath).size(), 2);
    }

private:
    std::unique_ptr<LoopbackServer> m_server;
    QStringList m_poems;
    QStringList m_categories;
};

QTEST_MAIN(TestPoetryCategoryView)
#include "test_poetry_category_view.moc"
