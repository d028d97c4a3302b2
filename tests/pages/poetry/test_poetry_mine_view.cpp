/*
 * Runs the view of the user's own poems against a local scripted server, from tab switches and
 * taps to actions and the empty list. Each test scripts the poem pages, creates the view as a
 * local object and waits until the expected rows show. The hardest case is a slow page for a tab
 * the user has already left, which must not replace the rows of the current one. Actions are
 * started directly by slug and index, and their outcome is read from the snack bar and the
 * requests that follow.
 */
#include "pages/poetry/poetry_mine_view.h"

#include "pages/poetry/poetry_theme.h"
#include "services/async.h"
#include "services/service_registry.h"
#include "support/environment.h"
#include "support/exchange_watch.h"
#include "support/fake_platform.h"
#include "support/loopback_server.h"
#include "pages/account/auth_fixtures.h"
#include "widgets/snack_bar.h"

#include <QAbstractButton>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace authfixtures;

namespace {

const QString overviewPath = QStringLiteral("/api/v1/poetry/me/overview");
const QString poemsPath = QStringLiteral("/api/v1/poetry/me/poems");

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The prefix marks which tab a page belongs to: prefix "掌握" and count 1 give the slug "掌握-0" and
// the title "掌握 0". The total is set separately from the number of items.
QByteArray poemsPage(const QString &prefix, int count, int total)
{
    QJsonArray items;
    for (int i = 0; i < count; ++i)
        items.append(QJsonObject{{"slug", QStringLiteral("%1-%2").arg(prefix).arg(i)},
                                 {"title", QStringLiteral("%1 %2").arg(prefix).arg(i)}});
    return json(QJsonObject{{"items", items}, {"total", total}});
}

// Hidden rows are skipped, so rows kept for another tab or waiting to be removed do not count.
QStringList shownTitles(const QWidget *view)
{
    QStringList titles;
    for (const PoemRow *row : view->findChildren<PoemRow *>())
        if (row->isVisibleTo(view))
            titles << row->poem().value("title").toString();
    return titles;
}

} // namespace

// The "我的" tab against a scripted server.
class TestPoetryMineView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        installFakePlatform();
    }

    // The overview is scripted for every test, while the poem pages are left to each one. It has a
    // single count, so the other tabs have none.
    void init()
    {
        m_server = std::make_unique<LoopbackServer>();
        installApi(*m_server);
        QVERIFY(signIn(*m_server));
        m_server->on(
            "GET", overviewPath,
            Reply::data(json(QJsonObject{{"nickname", "李白"}, {"counts", QJsonObject{{"favorited", 2}}}})));
    }

    // The views are locals of the test functions and are already gone here, so only connections
    // and the server remain to be taken down.
    void cleanup()
    {
        dropConnections();
        m_server.reset();
    }

    void quickTabSwitchShowsOnlyTheChosenTab()
    {
        const testenv::ExchangeWatch exchanges;
        authfixtures::Gate slowMemorizing;
        // One path serves all three tabs, so the handler tells them apart by the start of the
        // query and treats anything else as the favourites. The gate is captured by reference and
        // holds back only the memorizing page.
        m_server->on("GET", poemsPath, [&slowMemorizing](const RecordedRequest &r) {
            if (r.query.startsWith("status=memorizing"))
                return slowMemorizing.holding(Reply::data(poemsPage("背诵", 2, 2)))(r);
            if (r.query.startsWith("status=mastered"))
                return Reply::data(poemsPage("掌握", 1, 1));
            return Reply::data(poemsPage("收藏", 2, 2));
        });
        QStringList opened;
        PoetryMineView view([&opened](const QString &slug) { opened << slug; });
        view.resize(900, 800);
        view.show();
        QTRY_COMPARE(shownTitles(&view), (QStringList{"收藏 0", "收藏 1"}));
        QCOMPARE(view.findChild<QLabel *>("mineName")->text(), QStringLiteral("李白"));

        view.findChild<QAbstractButton *>("mineTab_memorizing")->click();
        // The first request was for the favourites. Seeing the second arrive proves that the
        // memorizing page is on its way before the next tab is chosen.
        QTRY_COMPARE(m_server->requestsTo("GET", poemsPath).size(), 2);
        view.findChild<QAbstractButton *>("mineTab_mastered")->click();
        QTRY_COMPARE(shownTitles(&view), QStringList{"掌握 0"});
        // Released only after the mastered page is showing, so the replies come in the opposite
        // order to the clicks.
        slowMemorizing.open();
        // The late page of the other tab, once the view has had it, must have changed nothing.
        QTRY_COMPARE(exchanges.finished(), exchanges.begun());
        // Every exchange has finished by now, so a late page that could replace the rows would
        // have done so.
        QCOMPARE(shownTitles(&view), QStringList{"掌握 0"});
        QCOMPARE(view.tab(), QStringLiteral("mastered"));

        // Tapping the current tab again sends nothing.
        const int requests = m_server->requestCount();
        // This watch counts from here on, so the earlier exchanges do not disturb the comparison
        // with 0.
        const testenv::ExchangeWatch tapped;
        view.findChild<QAbstractButton *>("mineTab_mastered")->click();
        QCOMPARE(tapped.begun(), 0);
        QCOMPARE(m_server->requestCount(), requests);

        QTest::mouseClick(view.findChildren<PoemRow *>().constLast()->card(), Qt::LeftButton);
        // The callback receives the slug, with a hyphen, not the title shown in the row.
        QCOMPARE(opened, QStringList{"掌握-0"});
    }

    void actionRefreshesCountsAndTheFirstPage()
    {
        m_server->on("GET", poemsPath, Reply::data(poemsPage("收藏", 2, 2)));
        m_server->on("DELETE", "/api/v1/poetry/poems/收藏-1/favorite", Reply::data("{}"));
        // The name in the path is percent-encoded UTF-8: E6 94 B6 and E8 97 8F are the two
        // characters of "收藏". The request is counted under this form below.
        m_server->on("DELETE", "/api/v1/poetry/poems/%E6%94%B6%E8%97%8F-1/favorite", Reply::data("{}"));
        PoetryMineView view({});
        view.resize(900, 800);
        view.show();
        QTRY_COMPARE(shownTitles(&view).size(), 2);

        // The answers change only after the first two rows are showing, so one row and a count of
        // 1 can come only from loading again after the action.
        m_server->on("GET", overviewPath,
                     Reply::data(json(QJsonObject{{"counts", QJsonObject{{"favorited", 1}}}})));
        m_server->on("GET", poemsPath, Reply::data(poemsPage("收藏", 1, 1)));
        QTRY_VERIFY(view.findChild<QAbstractButton *>("mineTab_favorited"));
        // Index 1 among the actions of the favourites tab removes the favourite. The call returns
        // without waiting for the reply, so the result has to be polled for.
        runDetached(view.runAction(QStringLiteral("收藏-1"), 1), "test");
        QTRY_VERIFY(SnackBar::current(&view));
        QCOMPARE(SnackBar::current(&view)->text(), QStringLiteral("取消收藏成功"));
        QCOMPARE(m_server->requestsTo("DELETE", "/api/v1/poetry/poems/%E6%94%B6%E8%97%8F-1/favorite").size(),
                 1);
        QTRY_COMPARE(shownTitles(&view), QStringList{"收藏 0"});
        QCOMPARE(view.findChild<QAbstractButton *>("mineTab_favorited")->text(), QStringLiteral("收藏 1"));
        QVERIFY(view.findChild<QWidget *>("mineName")); // no nickname: "诗友"
        QCOMPARE(view.findChild<QLabel *>("mineName")->text(), QStringLiteral("诗友"));
        const QList<RecordedRequest> pages = m_server->requestsTo("GET", poemsPath);
        // The refresh starts again at the first page instead of continuing after the rows already
        // loaded.
        QVERIFY(pages.last().query.contains("offset=0"));

        // A failed action reports itself.
        m_server->on("PUT", "/api/v1/poetry/poems/%E6%94%B6%E8%97%8F-0/memorize",
                     Reply::error(500, QStringLiteral("稍后再试")));
        // Index 0 of the same tab asks to memorize the poem, which the server refuses here.
        runDetached(view.runAction(QStringLiteral("收藏-0"), 0), "test");
        // Polls the text and not just the presence of a snack bar, because the one from the
        // earlier success may still be showing.
        QTRY_COMPARE(SnackBar::current(&view)->text(), QStringLiteral("操作失败：稍后再试"));
    }

    void emptyListAndEndLine()
    {
        m_server->on("GET", poemsPath, Reply::data(poemsPage("x", 0, 0)));
        PoetryMineView view({});
        view.show();
        // The label appears only once the empty page has arrived, and its text is the one for the
        // favourites, the tab shown at the start.
        QTRY_VERIFY(view.findChild<QLabel *>("mineEmpty"));
        QCOMPARE(view.findChild<QLabel *>("mineEmpty")->text(),
                 QStringLiteral("还没有收藏的诗，去首页挑一首吧"));
    }

private:
    std::unique_ptr<LoopbackServer> m_server;
};

// Widgets need a full application object, unlike the tests of the plain tables.
QTEST_MAIN(TestPoetryMineView)
#include "test_poetry_mine_view.moc"
