/*
 * Opens one tag through the view registry against a scripted local server and follows its list of
 * poems from the first page to the end. The view makes two kinds of request, one for the tag's
 * name and count and one for pages of poems by offset; scrolling to the bottom triggers the next
 * page. Each test scripts the poem replies and then checks the visible rows and labels together
 * with the offsets asked for, so both a missing and a needless request are noticed.
 */
#include "pages/poetry/poetry_tag_view.h"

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

const QString tagPath = QStringLiteral("/api/v1/poetry/tags/yueliang");
const QString poemsPath = QStringLiteral("/api/v1/poetry/tags/yueliang/poems");

// A label that is hidden reads as empty, just like one that does not exist, so an empty result
// means the text is not on show.
QString shownText(const QWidget *view, const char *name)
{
    for (const QLabel *label : view->findChildren<QLabel *>(QLatin1String(name)))
        if (label->isVisibleTo(view))
            return label->text();
    return {};
}

} // namespace

// One tag and its poems against a scripted server.
class TestPoetryTagView : public QObject
{
    Q_OBJECT

    std::unique_ptr<QWidget> build()
    {
        PoetryViewContext context;
        context.route = PoetryRoute::withSlug(poetry_route::tag, QStringLiteral("yueliang"));
        // Records into a member, which outlives the view and is emptied before each test.
        context.openPoem = [this](const QString &slug) { m_opened << slug; };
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
        m_opened.clear();
        // Only the tag itself has a common reply; each test supplies its own poem pages.
        m_server->on("GET", tagPath, Reply::data(json(QJsonObject{{"name", "月亮"}, {"poem_count", 25}})));
    }

    void cleanup()
    {
        dropConnections();
        m_server.reset();
    }

    void pagesToTheEndLine()
    {
        // The flag makes offset 20 fail once only, so the same request succeeds when it is
        // repeated.
        bool failSecond = true;
        m_server->on("GET", poemsPath, [&failSecond](const RecordedRequest &r) {
            const int offset = offsetOf(r);
            if (offset == 20 && failSecond) {
                failSecond = false;
                return Reply::error(500, QStringLiteral("稍后再试"));
            }
            return pageReply(records("月", offset, offset == 0 ? 20 : 5), 25);
        });
        const auto view = build();
        QCOMPARE(view->objectName(), QStringLiteral("PoetryTagView"));
        QTRY_COMPARE(listedRows(view.get()), 20);
        QCOMPARE(shownText(view.get(), "poetryViewTitle"), QStringLiteral("# 月亮"));
        QCOMPARE(shownText(view.get(), "poetryTagPoemCount"), QStringLiteral("共 25 首相关诗词"));
        // A failed page is silent and asked for again by the next scroll.
        QTRY_VERIFY(scrollToEnd(view.get()) && m_server->requestsTo("GET", poemsPath).size() == 3);
        QTRY_COMPARE(listedRows(view.get()), 25);
        QTRY_COMPARE(shownText(view.get(), "poetryEndLine"), QStringLiteral("· 已经到底了 ·"));
        scrollToEnd(view.get());
        // The failed page is asked for again at 20, not skipped, and the extra scroll after the
        // end line sends nothing.
        QCOMPARE(offsetsOf(m_server->requestsTo("GET", poemsPath)), (QList<int>{0, 20, 20}));
        // Row 21 belongs to the second page, so the press also proves that appended rows are wired
        // up.
        auto *row = qobject_cast<PoemRow *>(scrolledToRow(view.get(), 21));
        QVERIFY(row);
        QVERIFY(clickThroughWindow(row->card()));
        QCOMPARE(m_opened, QStringList{"月-21"});
    }

    void anEmptyPageEndsTheList()
    {
        m_server->on("GET", poemsPath, [](const RecordedRequest &r) {
            // The total claims 99 but the second page is empty. The list must end at 20 rows, or
            // each scroll would ask for offset 20 again.
            return offsetOf(r) == 0 ? pageReply(records("月", 0, 20), 99) : pageReply({}, 99);
        });
        const auto view = build();
        QTRY_COMPARE(listedRows(view.get()), 20);
        QTRY_VERIFY(scrollToEnd(view.get()) && !shownText(view.get(), "poetryEndLine").isEmpty());
        scrollToEnd(view.get());
        QCOMPARE(m_server->requestsTo("GET", poemsPath).size(), 2);
    }

    void anEmptyTag()
    {
        m_server->on("GET", poemsPath, pageReply({}, 0));
        const auto view = build();
        QTRY_COMPARE(shownText(view.get(), "poetryListEmpty"), QStringLiteral("这个标签下还没有诗词"));
        // An empty tag has its own message, so the end line must not appear beside it.
        QVERIFY(shownText(view.get(), "poetryEndLine").isEmpty());
    }

    void aFailedLoadRetries()
    {
        // The tag loads but its poems have the wrong shape, and that alone puts the whole view in
        // the failed state.
        m_server->on("GET", poemsPath, Reply::data(R"({"items":"none"})"));
        const auto view = build();
        QTRY_VERIFY(view->findChild<PoetryState *>() &&
                    view->findChild<PoetryState *>()->message() ==
                        QStringLiteral("这个标签暂时打不开：列表接口返回格式不正确"));
        m_server->on("GET", poemsPath, pageReply(records("月", 0, 1), 1));
        view->findChild<PoetryState *>()->retryButton()->click();
        QTRY_COMPARE(listedRows(view.get()), 1);
        // Retry loads the tag again along with its poems, hence the second request.
        QCOMPARE(m_server->requestsTo("GET", tagPath).size(), 2);
    }

private:
    std::unique_ptr<LoopbackServer> m_server;
    QStringList m_opened;
};

QTEST_MAIN(TestPoetryTagView)
#include "test_poetry_tag_view.moc"
