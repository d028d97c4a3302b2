/*
 * Runs the resource list page inside a real window against a loopback server. A test registers the
 * answer for the items path, then calls show(), which builds the page; loading runs
 * asynchronously, so first results are awaited with the QTRY macros rather than compared at once.
 * The page reports back through two callbacks that write into m_picked and m_backs. Server and
 * window are made anew for each test and taken down in a fixed order: window, detached tasks,
 * connections, server.
 */
#include "pages/library/resource_list_page.h"

#include "pages/account/auth_fixtures.h"
#include "services/async.h"
#include "support/environment.h"
#include "support/fake_platform.h"
#include "widgets/buttons.h"
#include "widgets/lazy_rows.h"
#include "widgets/snack_bar.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <atomic>
#include <memory>

using namespace authfixtures;

namespace {

const QString itemsPath = QStringLiteral("/api/v1/content/items");

// An undefined link leaves the key out of the record, which is a different case from a link that
// is present but blank. The id and title are inserted last, so they win over the same keys in
// fields.
QJsonObject item(qint64 id, const QString &title, const QJsonValue &link, QJsonObject fields = {})
{
    fields.insert("id", id);
    fields.insert("title", title);
    if (!link.isUndefined())
        fields.insert("resource_url", link);
    return fields;
}

QByteArray listJson(const QJsonArray &items)
{
    return QJsonDocument(QJsonObject{{"items", items}, {"total", items.size()}})
        .toJson(QJsonDocument::Compact);
}

const QString link1 = QStringLiteral("https://pan.example.com/s/1");

// Seven items, of which five are listable. The one at position 1 has no link key and the one at
// position 5 has a link made of a single ideographic space, so the listed positions are 0, 2, 3, 4
// and 6.
QJsonArray catalogue()
{
    return QJsonArray{
        item(1, "Little Red Hen", " " + link1 + " ",
             {{"subtitle", "小红母鸡"},
              {"resource_size", "86 MB"},
              {"file_formats", "MP3 · PDF"},
              {"meta", "3 页"}}),
        item(2, "No Link", QJsonValue::Undefined),
        item(3, "Sea Day", "https://pan.example.com/s/3", {{"subtitle", "2章"}, {"meta", "共 2 章"}}),
        item(4, "Moon", "https://pan.example.com/s/4"),
        item(5, "Letters", "https://pan.example.com/s/5", {{"original_title", "<b>ABC</b> & more"}}),
        item(6, "Blank", QStringLiteral("\u3000")),
        item(7, "Numbers", "https://pan.example.com/s/7"),
    };
}

} // namespace

// The resource list against a server on loopback.
class TestResourceListPage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    void init()
    {
        installFakePlatform();
        m_server = std::make_unique<LoopbackServer>();
        installApi(*m_server);
        // A failed sign-in ends init() here, and Qt Test then skips the test function instead of
        // running it without a session.
        QVERIFY(signIn(*m_server));
        m_window = std::make_unique<QWidget>();
        m_window->resize(1200, 900);
        new QVBoxLayout(m_window.get());
        m_window->layout()->setContentsMargins(0, 0, 0, 0);
        m_picked.clear();
        m_backs = 0;
    }

    void cleanup()
    {
        // The page is a child of the window, so this destroys it while the server is still there
        // to answer or drop its requests. The server must not go before the detached tasks have
        // ended.
        m_window.reset();
        QTRY_COMPARE(runningDetachedTasks(), 0);
        dropConnections();
        m_server.reset();
    }

    // Items with a link, two to a row (the odd last one alone), under "共 N 项资源"; "—" where
    // the size or formats are missing; the meta line only when it says more than the subtitle.
    void listsTheLinkedItems()
    {
        m_server->on("GET", itemsPath, Reply::data(listJson(catalogue())));
        ResourceListPage *page = show();
        // These are positions in the loaded array, not ids: position 0 is the item with id 1.
        QTRY_COMPARE(page->listedItems(), (QList<int>{0, 2, 3, 4, 6}));
        QCOMPARE(m_server->requests().first().target,
                 QStringLiteral("/api/v1/content/items?content_type=book&limit=200"));
        QCOMPARE(count(page)->text(), QStringLiteral("共 5 项资源"));
        QVERIFY(count(page)->isVisible());

        // The grid counts listed items while cardOf() takes the position in the loaded array, so
        // cardOf(6) and itemRect(4) are the same card. With two to a row, 4 falls in row 2, column
        // 0.
        LazyRows *grid = page->grid();
        QCOMPARE(grid->count(), 5);
        QTRY_VERIFY(page->cardOf(6));
        // Item 6 alone in the third row, under the first column.
        QCOMPARE(grid->itemRect(4).left(), grid->itemRect(0).left());
        QVERIFY(grid->itemRect(4).top() > grid->itemRect(2).bottom());
        QVERIFY(grid->itemRect(1).left() > grid->itemRect(0).right());
        QCOMPARE(grid->itemRect(1).top(), grid->itemRect(0).top());

        QCOMPARE(details(page->cardOf(0)), (QStringList{"86 MB", "MP3 · PDF"}));
        QCOMPARE(details(page->cardOf(3)), (QStringList{"—", "—"}));
        // The first item's meta "3 页" adds to its subtitle. In the item at position 2, "共 2 章"
        // only repeats "2章", so no label is made.
        QVERIFY(page->cardOf(0)->findChild<QLabel *>("resourceMeta"));
        QVERIFY(!page->cardOf(2)->findChild<QLabel *>("resourceMeta"));
        // A QLabel left on automatic format would take this title for rich text and show ABC in
        // bold without its tags. The flag stays false too when no label carries the exact text.
        bool plain = false;
        for (QLabel *label : page->cardOf(4)->findChildren<QLabel *>())
            if (label->text() == QStringLiteral("<b>ABC</b> & more"))
                plain = label->textFormat() == Qt::PlainText;
        QVERIFY(plain);
        QCOMPARE(page->cardOf(0)->findChild<QPushButton *>("resourceCopy")->text(),
                 QStringLiteral("复制网盘链接"));
    }

    // The search runs over the loaded items without a request; a full-width space around the
    // query does not count.
    void searchesLocally()
    {
        m_server->on("GET", itemsPath, Reply::data(listJson(catalogue())));
        ResourceListPage *page = show();
        QTRY_COMPARE(page->listedItems().size(), 5);
        // MP3 occurs in the file formats of the first item and in no title or subtitle, so a match
        // proves that the formats are searched.
        page->searchField()->setText(QStringLiteral("\u3000MP3\u3000"));
        QCOMPARE(page->listedItems(), QList<int>{0});
        QCOMPARE(count(page)->text(), QStringLiteral("共 1 项资源"));
        // This is the title of the item without a link. It was never listed, so the search must
        // not bring it back.
        page->searchField()->setText(QStringLiteral("no link"));
        QVERIFY(page->listedItems().isEmpty());
        QVERIFY(!count(page)->isVisible());
        QVERIFY(page->findChild<QWidget *>("resourceEmpty")->isVisible());
        // Nothing remains once both kinds of space are trimmed, and an empty query gives the whole
        // list again.
        page->searchField()->setText(QStringLiteral("\u3000 "));
        QCOMPARE(page->listedItems().size(), 5);
        QCOMPARE(m_server->requestCount(), 1);
    }

    // Copy puts the link as stored on the clipboard; select hands it to the shell.
    void copyAndSelect()
    {
        m_server->on("GET", itemsPath, Reply::data(listJson(catalogue())));
        ResourceListPage *page = show();
        QTRY_VERIFY(page->cardOf(0));
        // Text left on the clipboard from before must not be able to satisfy the comparison below.
        QGuiApplication::clipboard()->clear();
        QTest::mouseClick(page->cardOf(0)->findChild<QPushButton *>("resourceCopy"), Qt::LeftButton);
        // The surrounding spaces are part of the stored value; they are expected here and in the
        // select callback alike.
        QCOMPARE(QGuiApplication::clipboard()->text(), " " + link1 + " ");
        QVERIFY(SnackBar::current(page));
        QCOMPARE(SnackBar::current(page)->text(),
                 QStringLiteral("已复制，可在书架中导入或在浏览器中直接打开"));
        QTest::mouseClick(page->cardOf(0)->findChild<QPushButton *>("resourceSelect"), Qt::LeftButton);
        QCOMPARE(m_picked, QStringList{" " + link1 + " "});

        auto *back = page->findChild<QToolButton *>("resourceBack");
        QVERIFY(back->isVisible());
        QCOMPARE(back->toolTip(), plainToolTip("返回"));
        QTest::mouseClick(back, Qt::LeftButton);
        QCOMPARE(m_backs, 1);
    }

    // A list of 5,000 resources makes cards only for the rows in sight; scrolled to the end, the
    // last card shows, and its select, pressed through the window, hands over its link.
    void manyResourcesMakeOnlyTheCardsInSight()
    {
        QJsonArray many;
        // Ids run from 1 and positions from 0, so "Book 5000" with the link ending in 5000 is
        // cardOf(4'999).
        for (int i = 0; i < 5'000; ++i)
            many.append(item(i + 1, QStringLiteral("Book %1").arg(i + 1),
                             QStringLiteral("https://pan.example.com/s/%1").arg(i + 1)));
        m_server->on("GET", itemsPath, Reply::data(listJson(many)));
        ResourceListPage *page = show();
        QTRY_COMPARE(page->listedItems().size(), 5'000);
        QCOMPARE(count(page)->text(), QStringLiteral("共 5000 项资源"));
        QTRY_VERIFY(page->cardOf(0));
        QVERIFY(page->grid()->shownWidgets().size() <= 40);

        QScrollBar *bar = page->findChild<QScrollArea *>("resourceScroll")->verticalScrollBar();
        // 5,000 items in pairs are 2,500 rows. A scroll range above 250,000 px shows that the rows
        // out of sight already take up their height, at over 100 px each.
        QTRY_VERIFY(bar->maximum() > 2'500 * 100);
        bar->setValue(bar->maximum());
        QTRY_VERIFY(page->cardOf(4'999));
        QVERIFY(page->grid()->shownWidgets().size() <= 40);
        // Cards that leave the view are given up, not merely hidden, otherwise scrolling would
        // collect thousands of widgets.
        QVERIFY(!page->cardOf(0));
        QVERIFY(testenv::settleLayouts());
        auto *select = page->cardOf(4'999)->findChild<QPushButton *>("resourceSelect");
        QTRY_VERIFY(select->isVisible());
        // The click goes to the window at a mapped position, so Qt has to find the button itself.
        // It would miss if the card were laid out elsewhere or covered, which a click sent
        // straight to the widget would not notice. The layouts are settled first because the
        // position is computed from them.
        QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {},
                          select->mapTo(m_window.get(), select->rect().center()));
        QCOMPARE(m_picked, QStringList{QStringLiteral("https://pan.example.com/s/5000")});
    }

    // A failed load (a status or a list of the wrong shape) shows "资源加载失败" and "重试",
    // which loads again.
    void aFailedLoad_data()
    {
        QTest::addColumn<QByteArray>("failure"); // empty: a failing status
        QTest::newRow("status") << QByteArray();
        QTest::newRow("wrong shape") << QByteArray(R"({"items":"none"})");
    }
    void aFailedLoad()
    {
        QFETCH(QByteArray, failure);
        m_server->on("GET", itemsPath,
                     failure.isEmpty() ? Reply::error(500, "服务器忙") : Reply::data(failure));
        ResourceListPage *page = show();
        // The error view exists from construction and starts hidden, so it can be fetched before
        // the load has failed.
        QWidget *error = page->findChild<QWidget *>("resourceError");
        QTRY_VERIFY(error->isVisible());
        QStringList texts;
        for (QLabel *label : error->findChildren<QLabel *>())
            texts << label->text();
        // A single label is expected: the server's own message from the status case does not
        // appear.
        QCOMPARE(texts, QStringList{"资源加载失败"});
        QVERIFY(!count(page)->isVisible());
        m_server->on("GET", itemsPath, Reply::data(listJson(catalogue())));
        QTest::mouseClick(error->findChild<QPushButton *>("resourceRetry"), Qt::LeftButton);
        QTRY_COMPARE(page->listedItems().size(), 5);
        QCOMPARE(m_server->requestCount(), 2);
    }

    // A load started again while an older one is still out: the older answer, arriving last, does
    // not replace the newer list.
    void anOlderLoadArrivingLastIsIgnored()
    {
        Gate first;
        // Counts requests inside the handler, so that the first answer can be held back and later
        // ones sent at once.
        std::atomic<int> gets{0};
        m_server->on("GET", itemsPath, [&](const RecordedRequest &r) {
            if (++gets == 1)
                return first.holding(
                    Reply::data(listJson({item(9, "Stale", "https://pan.example.com/s/9")})))(r);
            return Reply::data(listJson(catalogue()));
        });
        ResourceListPage *page = show();
        // The first request must have arrived before the second load starts; otherwise the newer
        // load could be the one that is held.
        QTRY_COMPARE(gets.load(), 1);
        runDetached(page->load(), "test retry");
        QTRY_COMPARE(page->listedItems().size(), 5);
        first.open();
        // With no detached task left, the held answer has been dealt with. Comparing earlier could
        // pass simply because it had not come in yet.
        QTRY_COMPARE(runningDetachedTasks(), 0);
        QCOMPARE(page->listedItems().size(), 5);
        QCOMPARE(page->items().size(), catalogue().size());
    }

private:
    // The window owns the page, so the returned pointer is valid until cleanup() resets the
    // window. The callbacks use the members of this object.
    ResourceListPage *show()
    {
        auto *page = new ResourceListPage(
            {[this] { ++m_backs; }, [this](const QString &link) { m_picked << link; }}, m_window.get());
        m_window->layout()->addWidget(page);
        m_window->show();
        return page;
    }
    static QLabel *count(QWidget *page) { return page->findChild<QLabel *>("resourceCount"); }
    // Gives the texts in the order findChildren() meets the labels, which the tests expect to be
    // size, then formats.
    static QStringList details(QWidget *card)
    {
        QStringList out;
        for (QLabel *label : card->findChildren<QLabel *>("resourceDetailValue"))
            out << label->text();
        return out;
    }

    std::unique_ptr<LoopbackServer> m_server;
    std::unique_ptr<QWidget> m_window;
    // Links handed over by select, in the order of the clicks.
    QStringList m_picked;
    int m_backs = 0;
};

QTEST_MAIN(TestResourceListPage)
#include "test_resource_list_page.moc"
