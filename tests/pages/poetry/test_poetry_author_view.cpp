/*
 * Runs PoetryAuthorView against a loopback server, both as the list of authors and as the page of
 * one author, and judges it by the labels on show and the queries the server received. build goes
 * through PoetryViewRegistry with a route: no slug gives the list, a slug gives the author's page.
 * init sets up a new server, signs in and scripts the author record, and each test adds its other
 * replies before the load that needs them. Opened poems, authors and tags are gathered in m_opened
 * as "kind:slug".
 */
#include "pages/poetry/poetry_author_view.h"

#include "pages/account/auth_fixtures.h"
#include "pages/poetry/author_biography.h"
#include "pages/poetry/poetry_theme.h"
#include "pages/poetry/poetry_view_kit.h"
#include "pages/poetry/poetry_views.h"
#include "poetry_view_fixtures.h"
#include "support/environment.h"
#include "support/fake_platform.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace authfixtures;
using namespace poetryfixtures;

// Lets a Reply be stored in a QVariant, which a QTest data column needs. It has to stand outside
// any namespace and before the first addColumn<Reply>.
Q_DECLARE_METATYPE(Reply)

namespace {

const QString listPath = QStringLiteral("/api/v1/poetry/authors");
const QString authorPath = QStringLiteral("/api/v1/poetry/authors/li-bai");
const QString poemsPath = QStringLiteral("/api/v1/poetry/authors/li-bai/poems");

QJsonObject liBai(const QString &description = {})
{
    QJsonObject author{
        {"slug", "li-bai"},
        {"name", "李白"},
        {"alias", "诗仙"},
        {"dynasty_name", "唐"},
        {"poem_count", 45},
        {"style_tags", QJsonArray{QJsonObject{{"slug", "haofang"}, {"name", "豪放"}}}},
        {"representative_poems",
         QJsonArray{QJsonObject{{"slug", "jing-ye-si"}, {"title", "静夜思"}, {"excerpt", "床前"}}}}};
    // The key is left out when there is no description, so the default record is that of an author
    // without a biography, not one with an empty text.
    if (!description.isEmpty())
        author.insert("description", description);
    return author;
}

// Several labels may share a name, so hidden ones are passed over and the first visible one
// counts. isVisibleTo looks at visibility inside the view. With no match the result is empty,
// which lets tests poll for a label that is still to come.
QString shownText(const QWidget *view, const char *name)
{
    for (const QLabel *label : view->findChildren<QLabel *>(QLatin1String(name)))
        if (label->isVisibleTo(view))
            return label->text();
    return {};
}

} // namespace

// The author list and an author's page against a scripted server.
class TestPoetryAuthorView : public QObject
{
    Q_OBJECT

    std::unique_ptr<PoetryAuthorView> build(const std::optional<QString> &slug)
    {
        PoetryViewContext context;
        context.route = PoetryRoute::withSlug(poetry_route::author, slug);
        context.openPoem = [this](const QString &s) { m_opened << "poem:" + s; };
        context.openAuthor = [this](const QString &s) { m_opened << "author:" + s; };
        context.openTag = [this](const QString &s) { m_opened << "tag:" + s; };
        // Built without a parent, so the unique_ptr is the sole owner. The view is destroyed when
        // the test function ends, which is before cleanup drops the server.
        std::unique_ptr<PoetryAuthorView> view(
            qobject_cast<PoetryAuthorView *>(PoetryViewRegistry::instance().build(context, nullptr)));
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
        // A failed QVERIFY in init makes QTest skip the test function, so no test runs without a
        // signed-in user.
        QVERIFY(signIn(*m_server));
        // Removes what signing in has logged, so the log holds just the requests of the test
        // itself.
        NetworkLogger::instance().clear();
        m_opened.clear();
        // A default for the tests that open the author's page; a test can replace it by scripting
        // the same path again.
        m_server->on("GET", authorPath, Reply::data(json(liBai())));
    }

    void cleanup()
    {
        dropConnections();
        // The server goes last, after the connections to it have been dropped.
        m_server.reset();
    }

    void theListPagesToTheEndLine()
    {
        m_server->on("GET", listPath, [](const RecordedRequest &r) {
            const int offset = offsetOf(r);
            // Offsets 0 and 20 give 20 records each and offset 40 gives 5, which makes the total
            // of 45.
            return pageReply(records("诗人", offset, offset < 40 ? 20 : 5, "name"), 45);
        });
        const auto view = build(std::nullopt);
        QVERIFY(view->isListMode());
        QTRY_COMPARE(listedRows(view.get()), 20);
        QCOMPARE(shownText(view.get(), "authorListCount"), QStringLiteral("共 45 位，按作品数排序"));
        // QTRY_VERIFY evaluates the whole expression on each poll, so it scrolls to the end again
        // every time until the next page has come in. The row count is read only once the scroll
        // has succeeded.
        QTRY_VERIFY(scrollToEnd(view.get()) && listedRows(view.get()) >= 40);
        QTRY_VERIFY(scrollToEnd(view.get()) && listedRows(view.get()) == 45);
        QTRY_COMPARE(shownText(view.get(), "poetryEndLine"), QStringLiteral("· 已经到底了 ·"));
        // One more scroll after the end line: the exact list of offsets below shows that it asks
        // for nothing.
        scrollToEnd(view.get());
        QCOMPARE(offsetsOf(m_server->requestsTo("GET", listPath)), (QList<int>{0, 20, 40}));
        QCOMPARE(m_server->requestsTo("GET", listPath).at(0).query, QStringLiteral("offset=0&limit=20"));

        // The list stands at its end by now, so row 1 has to be scrolled back into view before it
        // can be clicked.
        QWidget *second = scrolledToRow(view.get(), 1);
        QVERIFY(second);
        QVERIFY(clickThroughWindow(second->findChild<PoetryCard *>("authorCard")));
        QCOMPARE(m_opened, QStringList{"author:诗人-1"});
    }

    void anEmptyListStillEnds()
    {
        // An empty first page with a total of 0 still has to bring the end line and a count, not
        // leave the view waiting.
        m_server->on("GET", listPath, pageReply({}, 0));
        const auto view = build(std::nullopt);
        QTRY_COMPARE(shownText(view.get(), "poetryEndLine"), QStringLiteral("· 已经到底了 ·"));
        QCOMPARE(shownText(view.get(), "authorListCount"), QStringLiteral("共 0 位，按作品数排序"));
    }

    void aFurtherPageAsksForTheSearchedText()
    {
        m_server->on("GET", poemsPath, [](const RecordedRequest &r) {
            const int offset = offsetOf(r);
            const QString q = queryValue(r, "q");
            // The search has its own total, so the count on show tells which list is loaded. With
            // 30 poems in all, offset 20 leaves min(20, 10) = 10 for the last page.
            const int total = q.isEmpty() ? 45 : 30;
            return pageReply(records(q.isEmpty() ? "诗" : q, offset, std::min(20, total - offset)), total);
        });
        const auto view = build(QStringLiteral("li-bai"));
        QTRY_COMPARE(listedRows(view.get()), 20);
        QCOMPARE(shownText(view.get(), "authorPoemsCount"), QStringLiteral("共 45 首"));
        QCOMPARE(shownText(view.get(), "authorMeta"), QStringLiteral("唐 · 45 首作品"));

        QLineEdit *field = view->poemSearchField();
        field->setText(QStringLiteral(" 月 "));
        // Return starts the search; setting the text alone does not, which the unsent 春 further
        // down depends on.
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(shownText(view.get(), "authorPoemsCount"), QStringLiteral("共 30 首"));
        QCOMPARE(queryValue(m_server->requestsTo("GET", poemsPath).last(), "q"), QStringLiteral("月"));
        QCOMPARE(offsetOf(m_server->requestsTo("GET", poemsPath).last()), 0);

        // Typed but not searched: the next page still belongs to "月".
        field->setText(QStringLiteral("春"));
        QTRY_VERIFY(scrollToEnd(view.get()) && listedRows(view.get()) == 30);
        const RecordedRequest more = m_server->requestsTo("GET", poemsPath).last();
        QCOMPARE(queryValue(more, "q"), QStringLiteral("月"));
        QCOMPARE(offsetOf(more), 20);
        QTRY_COMPARE(shownText(view.get(), "poetryEndLine"), QStringLiteral("· 已经到底了 ·"));
        QCOMPARE(shownText(view.get(), "authorPoemsCount"), QStringLiteral("共 30 首"));

        // The clear button searches everything again, without `q`.
        field->actions().last()->trigger();
        // The clear button is the last action of the field. Triggering it starts a search at once,
        // with no Return needed.
        QTRY_COMPARE(shownText(view.get(), "authorPoemsCount"), QStringLiteral("共 45 首"));
        // Looks for the bare text "q=", so an empty parameter would fail too: the key has to be
        // absent.
        QVERIFY(!m_server->requestsTo("GET", poemsPath).last().query.contains("q="));
    }

    void onlyTheLatestSearchIsShown()
    {
        Gate slow;
        m_server->on("GET", poemsPath, [&slow](const RecordedRequest &r) {
            const QString q = queryValue(r, "q");
            if (q == "雪")
                return slow.holding(pageReply(records("雪", 0, 3), 3))(r);
            if (q == "月")
                return pageReply({}, 0);
            return pageReply(records("诗", 0, 2), 2);
        });
        const auto view = build(QStringLiteral("li-bai"));
        QTRY_COMPARE(listedRows(view.get()), 2);
        view->poemSearchField()->setText(QStringLiteral("雪"));
        QTest::keyClick(view->poemSearchField(), Qt::Key_Return);
        // Waits until the server has received the search for 雪, the second request after the first
        // load, so the next search overtakes a request that is truly under way.
        QTRY_COMPARE(m_server->requestsTo("GET", poemsPath).size(), 2);
        view->poemSearchField()->setText(QStringLiteral("月"));
        QTest::keyClick(view->poemSearchField(), Qt::Key_Return);
        QTRY_COMPARE(shownText(view.get(), "poetryListEmpty"), QStringLiteral("未找到匹配的作品"));
        QCOMPARE(shownText(view.get(), "authorPoemsCount"), QStringLiteral("共 0 首"));
        slow.open();
        // %E9%9B%AA is 雪 in percent-encoded UTF-8. The late answer must have arrived before the
        // checks below, or they would pass without testing anything.
        QTRY_VERIFY(answered(poemsPath + "?q=%E9%9B%AA"));
        QCOMPARE(listedRows(view.get()), 0);
        QCOMPARE(shownText(view.get(), "poetryListEmpty"), QStringLiteral("未找到匹配的作品"));
    }

    void thePageOpensTagsAndPoems()
    {
        m_server->on("GET", poemsPath, pageReply(records("诗", 0, 1), 1));
        const auto view = build(QStringLiteral("li-bai"));
        QTRY_VERIFY(view->findChild<QLabel *>("authorAlias"));
        QCOMPARE(view->findChild<QLabel *>("authorAlias")->text(), QStringLiteral("诗仙"));
        QVERIFY(!view->findChild<AuthorBiography *>()); // no description, no biography
        // The chip is looked up below authorStyles, so a chip in another part of the page cannot
        // be taken for it.
        view->findChild<QWidget *>("authorStyles")->findChild<PoetryChip *>()->click();
        QTest::mouseClick(view->findChild<PoetryCard *>("authorRepresentativePoem"), Qt::LeftButton);
        QTest::mouseClick(view->findChild<PoemRow *>()->card(), Qt::LeftButton);
        QCOMPARE(m_opened, (QStringList{"tag:haofang", "poem:jing-ye-si", "poem:诗-0"}));
    }

    void failuresOfTheWholeLoad_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("message");
        QTest::newRow("the author") << authorPath << Reply::error(404, QStringLiteral("没有找到这位诗人"))
                                    << QStringLiteral("这位诗人暂时找不到：没有找到这位诗人");
        // The reply is valid JSON with status 200 but has no items. It counts as a failure of the
        // whole page, as the missing author does, and not as an empty list.
        QTest::newRow("poems without items") << poemsPath << Reply::data(R"({"total":3})")
                                             << QStringLiteral("这位诗人暂时找不到：列表接口返回格式不正确");
    }
    void failuresOfTheWholeLoad()
    {
        QFETCH(QString, path);
        QFETCH(Reply, reply);
        QFETCH(QString, message);
        m_server->on("GET", poemsPath, pageReply(records("诗", 0, 1), 1));
        // Comes after the good replies, so it replaces just the one for the path under test.
        m_server->on("GET", path, reply);
        const auto view = build(QStringLiteral("li-bai"));
        // The panel can be there earlier with another message, such as the one for loading, so
        // both its presence and its text are polled. The first half guards the second against
        // null.
        QTRY_VERIFY(view->findChild<PoetryState *>() &&
                    view->findChild<PoetryState *>()->message() == message);
        // Both replies are restored, whichever was replaced, before the retry button loads the
        // page again.
        m_server->on("GET", authorPath, Reply::data(json(liBai())));
        m_server->on("GET", poemsPath, pageReply(records("诗", 0, 1), 1));
        view->findChild<PoetryState *>()->retryButton()->click();
        QTRY_COMPARE(listedRows(view.get()), 1);
    }

    void theBiographyFoldsAfterThreeLines()
    {
        m_server->on("GET", poemsPath, pageReply({}, 0));
        // One paragraph of 20 characters times 40, so 800 without a line break. The folding
        // therefore has to count lines as wrapped at the present width, not line breaks in the
        // text.
        const QString longText =
            QString(QStringLiteral("李白少时即显露才华，仗剑去国，辞亲远游。")).repeated(40);
        m_server->on("GET", authorPath, Reply::data(json(liBai(longText))));
        const auto view = build(QStringLiteral("li-bai"));
        QTRY_VERIFY(view->findChild<AuthorBiography *>());
        AuthorBiography *biography = view->findChild<AuthorBiography *>();
        QTRY_VERIFY(biography->folds());
        QVERIFY(!biography->isExpanded());
        QCOMPARE(biography->headAction()->accessibleName(), QStringLiteral("展开 ⌄"));
        QVERIFY(biography->unfoldLabel()->isVisibleTo(biography));
        PoetryParagraph *text = biography->paragraph();
        // lineStep may be a fraction, so three lines are rounded up and one pixel is allowed on
        // top.
        QVERIFY(text->height() <= qCeil(3 * text->lineStep()) + 1);

        biography->unfoldLabel()->click();
        QVERIFY(biography->isExpanded());
        QTRY_COMPARE(biography->headAction()->accessibleName(), QStringLiteral("收起 ⌃"));
        QVERIFY(!biography->unfoldLabel()->isVisibleTo(biography));
        // More than four lines, which is clearly above the folded height even with its tolerance.
        QVERIFY(text->height() > 4 * text->lineStep());
        QVERIFY(text->textInteractionFlags() & Qt::TextSelectableByMouse);

        // The head action works both ways, while the label below the text just unfolds and is
        // hidden afterwards.
        biography->headAction()->click();
        QTRY_COMPARE(biography->headAction()->accessibleName(), QStringLiteral("展开 ⌄"));
        QVERIFY(!biography->isExpanded());
        QVERIFY(text->height() <= qCeil(3 * text->lineStep()) + 1);
    }

    void aShortBiographyDoesNotFold()
    {
        // Exactly three lines, the most that is shown without folding.
        AuthorBiography biography(QStringLiteral("第一行\n第二行\n第三行"));
        biography.resize(600, 300);
        biography.show();
        QVERIFY(QTest::qWaitForWindowExposed(&biography));
        // Proves that none of the lines has wrapped at this width; a wrapped one would make four
        // and change what is tested.
        QCOMPARE(biography.paragraph()->lineCount(), 3);
        QVERIFY(!biography.folds());
        // The head action is not created for a short text, while the unfold label exists but stays
        // hidden, so the two are checked in different ways.
        QVERIFY(!biography.headAction());
        QVERIFY(!biography.unfoldLabel()->isVisibleTo(&biography));
    }

private:
    std::unique_ptr<LoopbackServer> m_server;
    // Filled by the callbacks from build, which capture this, and cleared in init so that no test
    // sees the openings of another.
    QStringList m_opened;
};

QTEST_MAIN(TestPoetryAuthorView)
#include "test_poetry_author_view.moc"
