/*
 * Drives the page with mouse clicks and scrolling in a shown window while a scripted HTTP server
 * answers it. ShelfServer keeps the entries on the server's side, so a test can compare the rack
 * with them and the recorded requests with the expected ones. init() builds server, sign-in, shelf
 * and window anew for each test, and show() then adds the page. Answers arrive through the event
 * loop, which is why most checks after an action wait with the QTRY macros. Where the order of
 * answers matters, a Gate holds one back until the test opens it.
 */
#include "pages/shelf/shelf_page.h"

#include "pages/shelf/shelf_rack.h"
#include "support/environment.h"
#include "support/fake_platform.h"
#include "pages/account/auth_fixtures.h"
#include "widgets/common.h"
#include "widgets/overlay_route.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <memory>
#include <mutex>

using namespace authfixtures;

namespace {

const QString shelfPath = QStringLiteral("/api/v1/study/shelf");

// The content item is 300 + id, so it differs from the shelf id: book 1 refers to item 301. Mixing
// up the two ids would therefore show in a test.
QJsonObject book(qint64 id, const QString &title = {})
{
    return QJsonObject{{"id", id},
                       {"ref_type", "item"},
                       {"content_item_id", 300 + id},
                       {"title", title.isEmpty() ? QStringLiteral("Book %1").arg(id) : title}};
}

// Both ends are included: books(1, 25) gives 25 entries.
QList<QJsonObject> books(qint64 first, qint64 last)
{
    QList<QJsonObject> out;
    for (qint64 id = first; id <= last; ++id)
        out << book(id);
    return out;
}

// JSON numbers are read as doubles. An entry without an id gives 0.
qint64 idOf(const QJsonObject &entry)
{
    return qint64(entry.value("id").toDouble());
}

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The user's shelf as the server keeps it: pinned entries first, pages of `limit` from
// `offset`, pin and removal. An answer for one offset can be held back behind a gate; it is
// worked out when the request arrives, as a slow server would have it.
class ShelfServer
{
public:
    // Installs the handlers for listing, pinning and removal. They capture the shared state and
    // not `this`, so they stay valid when the ShelfServer object goes before the server does.
    // Handlers and test both reach the state, so each takes the mutex first.
    explicit ShelfServer(LoopbackServer &server) : m_state(std::make_shared<State>())
    {
        const std::shared_ptr<State> state = m_state;
        server.on("GET", shelfPath, [state](const RecordedRequest &request) {
            const QUrlQuery query(request.query);
            // A missing parameter reads as 0; without a limit the page would be empty.
            const int offset = query.queryItemValue("offset").toInt();
            const int limit = query.queryItemValue("limit").toInt();
            std::shared_future<void> gate;
            Reply reply;
            {
                std::lock_guard lock(state->mutex);
                const QList<QJsonObject> all = state->ordered();
                QJsonArray items;
                // With 25 entries, offset 20 and limit 20, the loop takes the last 5; 20 + 5 is
                // not below 25, so has_more is false. An offset past the end gives an empty page.
                for (qsizetype i = offset; i < all.size() && items.size() < limit; ++i)
                    items.append(all.at(i));
                reply = Reply::data(json({{"items", items},
                                          {"total", all.size()},
                                          {"has_more", offset + items.size() < all.size()}}));
                // The hold works once. Resetting it to -1, which no page asks for, lets a repeated
                // request for the same offset be answered at once while the first still waits.
                if (state->heldOffset == offset) {
                    gate = state->gate;
                    state->heldOffset = -1;
                }
            }
            // The wait happens after the lock is released. Under the lock, a held request would
            // also block pins, reloads and the test's own calls to this class. Without a hold the
            // future is not valid and the reply leaves directly.
            if (gate.valid())
                gate.wait();
            return reply;
        });
        // Handles the requests that carry an entry id in their path, which the fixed shelf route
        // does not cover. Anything it does not know gets a 404.
        server.fallback([state](const RecordedRequest &request) {
            std::lock_guard lock(state->mutex);
            const QStringList parts = request.path.split('/');
            // Splitting "/api/v1/study/shelf/3/pin" gives an empty part before the first slash, so
            // the id is part 5. A shorter path, or a part that is no number, gives 0.
            const qint64 id = parts.size() > 5 ? parts.at(5).toLongLong() : 0;
            const qsizetype at = state->indexOf(id);
            // The position was looked up from part 5 alone, so the prefix is still needed: another
            // path could carry a matching number in the same place.
            if (!request.path.startsWith(shelfPath + "/") || at < 0)
                return Reply::error(404, QStringLiteral("书架上没有这本书"));
            if (request.method == "PUT" && request.path.endsWith("/pin")) {
                // The same call pins and unpins: it flips the flag in the stored entry. A missing
                // flag reads as false, so the first call pins.
                QJsonObject &entry = state->entries[at];
                entry.insert("is_pinned", !entry.value("is_pinned").toBool());
                return Reply::data(json(entry));
            }
            if (request.method == "DELETE") {
                state->entries.removeAt(at);
                return Reply::data(json({{"removed", true}}));
            }
            return Reply::error(404, QStringLiteral("not scripted"));
        });
    }

    void setEntries(const QList<QJsonObject> &entries)
    {
        std::lock_guard lock(m_state->mutex);
        m_state->entries = entries;
    }
    // Puts the entry before the stored ones, though pinned entries still come ahead of it in
    // ordered().
    void prepend(const QJsonObject &entry)
    {
        std::lock_guard lock(m_state->mutex);
        m_state->entries.prepend(entry);
    }
    // Uses the same ordering as the GET handler, so the result is what a fully loaded rack should
    // show.
    QList<qint64> orderedIds() const
    {
        std::lock_guard lock(m_state->mutex);
        QList<qint64> out;
        for (const QJsonObject &entry : m_state->ordered())
            out << idOf(entry);
        return out;
    }
    // The next page asked from `offset` is answered once `gate` opens.
    void hold(int offset, const Gate &gate)
    {
        std::lock_guard lock(m_state->mutex);
        m_state->heldOffset = offset;
        m_state->gate = gate.future();
    }

private:
    struct State
    {
        std::mutex mutex;
        QList<QJsonObject> entries;
        int heldOffset = -1;
        std::shared_future<void> gate;

        // Pinned entries come first and both groups keep their stored order: 1, 2, 3, 4 with 3
        // pinned gives 3, 1, 2, 4. The caller must hold the mutex.
        QList<QJsonObject> ordered() const
        {
            QList<QJsonObject> pinned, rest;
            for (const QJsonObject &entry : entries)
                (entry.value("is_pinned").toBool() ? pinned : rest) << entry;
            return pinned + rest;
        }
        // Gives the first position with this id, or -1. The caller must hold the mutex, and the
        // position is valid only as long as it does.
        qsizetype indexOf(qint64 id) const
        {
            for (qsizetype i = 0; i < entries.size(); ++i)
                if (idOf(entries.at(i)) == id)
                    return i;
            return -1;
        }
    };
    std::shared_ptr<State> m_state;
};

// The whole target is compared as text, so the page size of 20 and the order of the parameters are
// checked too.
QString pageTarget(int offset)
{
    return QStringLiteral("/api/v1/study/shelf?limit=20&offset=%1").arg(offset);
}

} // namespace

// The shelf page through its widgets, against a real server on loopback, signed in.
class TestShelfPage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    // Runs before each test and each data row. The server must exist before the API is pointed at
    // it, and the sign-in must succeed before a page is made. The recorded callbacks are cleared
    // because Qt Test uses one test object for all tests.
    void init()
    {
        installFakePlatform();
        m_server = std::make_unique<LoopbackServer>();
        installApi(*m_server);
        QVERIFY(signIn(*m_server));
        m_shelf = std::make_unique<ShelfServer>(*m_server);
        m_window = std::make_unique<QWidget>();
        m_window->resize(1000, 800);
        new QVBoxLayout(m_window.get());
        m_window->layout()->setContentsMargins(0, 0, 0, 0);
        m_readers.clear();
        m_series.clear();
        m_resources = 0;
    }

    // The window goes first and takes the page with it while the server still exists; then the
    // connections and the server go. The ShelfServer may go last because the handlers hold their
    // own share of its state.
    void cleanup()
    {
        m_window.reset();
        dropConnections();
        m_server.reset();
        m_shelf.reset();
    }

    // Pages of 20, the next one asked for when the rack is scrolled near its end; the ring
    // shows while more exist and "没有更多了" only past one page.
    void pagesLoadNearTheEnd_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<QList<int>>("offsets");
        QTest::addColumn<bool>("noMore");
        QTest::newRow("exactly one page") << 20 << QList<int>{0} << false;
        QTest::newRow("one more") << 21 << QList<int>{0, 20} << true;
        QTest::newRow("three pages") << 45 << QList<int>{0, 20, 40} << true;
    }
    void pagesLoadNearTheEnd()
    {
        QFETCH(int, total);
        QFETCH(QList<int>, offsets);
        QFETCH(bool, noMore);
        m_shelf->setEntries(books(1, total));
        ShelfPage *page = show();
        QTRY_COMPARE(page->rack()->items().size(), std::min(total, 20));
        // Waits until the rack is laid out and tall enough to scroll; before that the scroll
        // positions say nothing.
        QTRY_VERIFY(scrollBar()->maximum() > 400);
        // Lets a second request that should not be sent go out before the requests are compared.
        QCoreApplication::processEvents();
        QCOMPARE(targets(), QStringList{pageTarget(0)});
        QCOMPARE(ring()->isVisible(), total > 20);
        QVERIFY(!noMoreLine()->isVisible());

        // Each round scrolls once and loads one page. With 45 entries the rack grows from 20 to 40
        // and then to 45, as min(45, 60) gives 45.
        for (qsizetype i = 1; i < offsets.size(); ++i) {
            // Laid out and not near the end: nothing more is asked for until the user scrolls.
            QTRY_VERIFY(scrollBar()->maximum() - scrollBar()->value() > shelf::nearEndDistance);
            // Before the scroll of round i, exactly i requests have been made, so the page has not
            // loaded ahead.
            QCOMPARE(targets().size(), i);
            scrollBar()->setValue(scrollBar()->maximum());
            QTRY_COMPARE(page->rack()->items().size(), std::min(total, 20 * int(i + 1)));
        }
        // One more scroll to the end, now that the list is complete, must not send another
        // request.
        scrollBar()->setValue(scrollBar()->maximum());
        QCoreApplication::processEvents();
        QStringList expected;
        for (int offset : offsets)
            expected << pageTarget(offset);
        QCOMPARE(targets(), expected);
        QVERIFY(!ring()->isVisible());
        QCOMPARE(noMoreLine()->isVisible(), noMore);
        QCOMPARE(noMoreLine()->text(), QStringLiteral("没有更多了"));
        QCOMPARE(rackIds(page), m_shelf->orderedIds());
    }

    // A first page that leaves the rack short of the end while the server has more: the next
    // page comes at once, without a scroll.
    void aShortFirstPageLoadsTheNextAtOnce()
    {
        // Replaces the ShelfServer's listing for this test. The first answer has 3 entries and
        // promises more; the next has the remaining 2.
        m_server->on("GET", shelfPath, [](const RecordedRequest &request) {
            const bool first = QUrlQuery(request.query).queryItemValue("offset") == "0";
            QJsonArray items;
            for (const QJsonObject &entry : first ? books(1, 3) : books(4, 5))
                items << entry;
            return Reply::data(json({{"items", items}, {"total", 5}, {"has_more", first}}));
        });
        ShelfPage *page = show();
        QTRY_COMPARE(page->rack()->bookSlots().size(), 5);
        // The second offset is 3, the number of entries received, and not the page size of 20.
        // Five entries are less than one page, so the closing line stays hidden too.
        QCOMPARE(targets(), (QStringList{pageTarget(0), pageTarget(3)}));
        QVERIFY(!ring()->isVisible());
        QVERIFY(!noMoreLine()->isVisible());
    }

    // No entries, or a first load that fails: the empty state, whose button (like the header's)
    // leads to the resource list. A failure shows no message.
    void theEmptyState_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("empty shelf") << false;
        QTest::newRow("failed load") << true;
    }
    void theEmptyState()
    {
        QFETCH(bool, fails);
        // The scripted error replaces the normal listing. Without it the shelf has no entries, and
        // both rows must end in the same view.
        if (fails)
            m_server->on("GET", shelfPath, Reply::error(500, QStringLiteral("服务器忙")));
        ShelfPage *page = show();
        QWidget *empty = page->findChild<QWidget *>("shelfEmpty");
        QTRY_VERIFY(empty->isVisible());
        QVERIFY(!page->findChild<QWidget *>("shelfLoading")->isVisible());
        QStringList texts;
        // Collects every label of the empty state, so an added error text would break the
        // comparison.
        for (QLabel *label : empty->findChildren<QLabel *>())
            texts << label->text();
        QCOMPARE(texts,
                 (QStringList{"📚", "书架还是空的", "去书库挑一本加入书架，或从右上角「资源库」选择资源"}));

        QTest::mouseClick(empty->findChild<QPushButton *>("shelfEmptyResources"), Qt::LeftButton);
        QCOMPARE(m_resources, 1);
        auto *library = page->findChild<QPushButton *>("shelf-library-button");
        QCOMPARE(library->text(), QStringLiteral("资源库"));
        QTest::mouseClick(library, Qt::LeftButton);
        QCOMPARE(m_resources, 2);
        // Still a single request: neither the failure nor the clicks make the page ask again.
        QCOMPARE(targets(), QStringList{pageTarget(0)});
    }

    // The menu of a book (right click) pins, unpins or removes it: each sends its call and then
    // reloads the shelf. Removal asks first; "取消" or a click outside sends nothing.
    void menuActions_data()
    {
        QTest::addColumn<bool>("pinned");
        // `row` is the menu row to click, or empty for a click beside the menu. `answer` is the
        // choice in the removal dialog, "outside" for a click beside it, or empty when no question
        // is expected.
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QList<qint64>>("after");
        const QString pin = "PUT /api/v1/study/shelf/3/pin";
        const QString del = "DELETE /api/v1/study/shelf/3";
        const QString reload = "GET " + pageTarget(0);
        QTest::newRow("pin") << false << "置顶"
                             << "" << QStringList{pin, reload} << QList<qint64>{3, 1, 2, 4};
        // Entry 3 starts pinned here, so the rack goes from 3, 1, 2, 4 back to the stored order.
        QTest::newRow("unpin") << true << "取消置顶"
                               << "" << QStringList{pin, reload} << QList<qint64>{1, 2, 3, 4};
        QTest::newRow("remove") << false << "移除"
                                << "移除" << QStringList{del, reload} << QList<qint64>{1, 2, 4};
        QTest::newRow("remove, cancelled") << false << "移除"
                                           << "取消" << QStringList{} << QList<qint64>{1, 2, 3, 4};
        QTest::newRow("remove, dismissed") << false << "移除"
                                           << "outside" << QStringList{} << QList<qint64>{1, 2, 3, 4};
        QTest::newRow("menu dismissed") << false << ""
                                        << "" << QStringList{} << QList<qint64>{1, 2, 3, 4};
    }
    void menuActions()
    {
        QFETCH(bool, pinned);
        QFETCH(QString, row);
        QFETCH(QString, answer);
        QFETCH(QStringList, calls);
        QFETCH(QList<qint64>, after);
        QList<QJsonObject> entries = books(1, 4);
        // The markup and the ampersand in the title show later that the dialog displays the title
        // as plain text. Index 2 is the book with id 3.
        entries[2] = book(3, QStringLiteral("<b>Sam</b> & Moon"));
        entries[2].insert("is_pinned", pinned);
        m_shelf->setEntries(entries);
        ShelfPage *page = show();
        QTRY_COMPARE(page->rack()->bookSlots().size(), 4);
        // Forgets the first page load, so that the compared calls are those caused by the menu.
        m_server->clearRequests();

        ShelfBookSlot *slot = slotOf(page, 3);
        QTest::mouseClick(slot, Qt::RightButton, {}, slot->rect().center());
        QWidget *menu = overlayContent("shelfMenu");
        QVERIFY(menu);
        QCOMPARE(menu->findChild<QPushButton *>("shelfMenuPin")->text(),
                 pinned ? QStringLiteral("取消置顶") : QStringLiteral("置顶"));
        QCOMPARE(menu->findChild<QPushButton *>("shelfMenuRemove")->text(), QStringLiteral("移除"));
        if (row.isEmpty()) {
            // The route covers more than its content; a point near its corner lies beside the menu
            // and dismisses it.
            QTest::mouseClick(OverlayRoute::of(menu), Qt::LeftButton, {}, QPoint(5, 5));
        } else {
            // Both pin labels belong to the same button, so any row other than removal clicks that
            // one.
            QTest::mouseClick(
                menu->findChild<QPushButton *>(row == "移除" ? "shelfMenuRemove" : "shelfMenuPin"),
                Qt::LeftButton);
        }
        QTRY_VERIFY(!overlayContent("shelfMenu"));

        Gate reload;
        if (!answer.isEmpty()) {
            // The reload is held back so that its answer cannot be what takes the book off the
            // rack. After a cancelled question no reload comes and the hold stays unused.
            m_shelf->hold(0, reload);
            QTRY_VERIFY(overlayContent("shelfRemoveDialog"));
            QWidget *question = overlayContent("shelfRemoveDialog");
            QCOMPARE(question->findChild<QLabel *>("shelfRemoveQuestion")->text(),
                     QStringLiteral("确定从书架移除「<b>Sam</b> & Moon」？"));
            QCOMPARE(question->findChild<QLabel *>("shelfRemoveQuestion")->textFormat(), Qt::PlainText);
            if (answer == "outside")
                QTest::mouseClick(OverlayRoute::of(question), Qt::LeftButton, {}, QPoint(5, 5));
            else
                QTest::mouseClick(question->findChild<QPushButton *>(answer == "移除" ? "shelfRemoveConfirm"
                                                                                      : "shelfRemoveCancel"),
                                  Qt::LeftButton);
            QTRY_VERIFY(!overlayContent("shelfRemoveDialog"));
            if (answer == "移除") {
                // The entry leaves the rack before the reload has answered.
                QTRY_COMPARE(methodTargets().size(), 2);
                // The two requests are the removal and the held reload. The reload has no answer
                // yet, so the entry must have been taken out by the page itself.
                QTRY_COMPARE(rackIds(page), after);
            }
            // Lets the waiting reload be answered; the final comparison then covers the rack as
            // the server returned it.
            reload.open();
        }
        QTRY_COMPARE(methodTargets(), calls);
        QTRY_COMPARE(rackIds(page), after);
        // A right click opens the menu and must not open the reader as well.
        QCOMPARE(m_readers.size(), 0);
    }

    // A failed pin or removal is silent and leaves the rack as it was.
    void failedChangesKeepTheRack()
    {
        m_shelf->setEntries(books(1, 2));
        // Errors scripted for these two paths take the place of the normal pin and removal, and
        // the server's entries stay unchanged.
        m_server->on("PUT", shelfPath + "/2/pin", Reply::error(500, QStringLiteral("服务器忙")));
        m_server->on("DELETE", shelfPath + "/2", Reply::error(500, QStringLiteral("服务器忙")));
        ShelfPage *page = show();
        QTRY_COMPARE(page->rack()->bookSlots().size(), 2);
        m_server->clearRequests();

        ShelfBookSlot *slot = slotOf(page, 2);
        QTest::mouseClick(slot, Qt::RightButton, {}, slot->rect().center());
        QTest::mouseClick(overlayContent("shelfMenu")->findChild<QPushButton *>("shelfMenuPin"),
                          Qt::LeftButton);
        QTRY_COMPARE(methodTargets(), QStringList{"PUT /api/v1/study/shelf/2/pin"});

        // The first menu must be gone before the second right click, or the lookup by name could
        // find the old one.
        QTRY_VERIFY(!overlayContent("shelfMenu"));
        QTest::mouseClick(slot, Qt::RightButton, {}, slot->rect().center());
        QTest::mouseClick(overlayContent("shelfMenu")->findChild<QPushButton *>("shelfMenuRemove"),
                          Qt::LeftButton);
        QTRY_VERIFY(overlayContent("shelfRemoveDialog"));
        QTest::mouseClick(overlayContent("shelfRemoveDialog")->findChild<QPushButton *>("shelfRemoveConfirm"),
                          Qt::LeftButton);
        QTRY_COMPARE(methodTargets().size(), 2);
        // Two requests in all with the removal last mean that the failed pin was not followed by a
        // reload.
        QCOMPARE(methodTargets().last(), QStringLiteral("DELETE /api/v1/study/shelf/2"));
        QCoreApplication::processEvents();
        QCOMPARE(rackIds(page), (QList<qint64>{1, 2}));
        // The message bar is looked up in the whole window, since it need not be a child of the
        // page.
        QVERIFY(!m_window->findChild<QWidget *>("SnackBar"));
    }

    // A shelf of 5,000 entries in one answer: only the books near the view get a place on the
    // rack, and scrolling to the end shows the last one.
    void aLongShelfMakesOnlyTheBooksInSight()
    {
        // A server that answers more than the page asked for.
        QJsonArray items;
        for (const QJsonObject &entry : books(1, 5000))
            items.append(entry);
        // One answer carries all 5,000 entries although the page asked for 20, so the rack gets
        // them without any scrolling.
        m_server->on("GET", shelfPath,
                     Reply::data(json({{"items", items}, {"total", 5000}, {"has_more", false}})));
        ShelfPage *page = show();
        QTRY_COMPARE(page->rack()->items().size(), 5000);
        QTRY_VERIFY(!page->rack()->bookSlots().isEmpty());
        // The rack knows all entries, but the number of slot widgets stays small and does not grow
        // with the shelf.
        QVERIFY(page->rack()->bookSlots().size() <= 30);
        QCOMPARE(idOf(page->rack()->bookSlots().first()->entry()), 1);
        scrollBar()->setValue(scrollBar()->maximum());
        // Slots follow the scroll position, so the last slot must come to hold the last entry.
        // This waits, because the slots may be renewed after the scroll.
        QTRY_COMPARE(idOf(page->rack()->bookSlots().last()->entry()), 5000);
        QVERIFY(page->rack()->bookSlots().size() <= 30);
    }

    // The shelf reloads (a pin) while a further page is on its way and the server's list has
    // changed meanwhile: the older page is dropped and asked for again, so every entry shows
    // once and none goes missing.
    void aReloadDuringASlowFurtherPageShowsEachEntryOnce()
    {
        m_shelf->setEntries(books(1, 25));
        ShelfPage *page = show();
        QTRY_COMPARE(page->rack()->items().size(), 20);
        QTRY_VERIFY(scrollBar()->maximum() > 400);
        Gate slow;
        // Holds the answer with books 21 to 25, taken from the list as it was before the changes
        // below.
        m_shelf->hold(20, slow);
        scrollBar()->setValue(scrollBar()->maximum());
        QTRY_COMPARE(targets().size(), 2);

        // A book arrives on the server's shelf (an import), then the user pins the fifth.
        m_shelf->prepend(book(99, QStringLiteral("New")));
        // Slots exist only near the view, so book 5 has to be scrolled back into sight before it
        // can be clicked.
        scrollBar()->setValue(0);
        ShelfBookSlot *slot = slotOf(page, 5);
        QTest::mouseClick(slot, Qt::RightButton, {}, slot->rect().center());
        QTest::mouseClick(overlayContent("shelfMenu")->findChild<QPushButton *>("shelfMenuPin"),
                          Qt::LeftButton);
        // The four are the first page, the held further page, the pin and the reload that follows
        // it.
        QTRY_COMPARE(targets().size(), 4);
        QTRY_COMPARE(rackIds(page).first(), 5);

        // The server's order is now 5, 99, 1 to 4, 6 to 25. The reloaded page ends with book 19
        // and the next starts with 20. The held answer starts with 21, so adding it would lose
        // book 20.
        slow.open();
        scrollBar()->setValue(scrollBar()->maximum());
        QTRY_COMPARE(rackIds(page).size(), 26);
        QCOMPARE(rackIds(page), m_shelf->orderedIds());
        // The second request for offset 20 is the repeated one; the page asks again instead of
        // using the held answer.
        QCOMPARE(targets().count(pageTarget(20)), 2);
    }

    // A tap opens a book in the reader, a series on its page, and a multi-volume ebook through
    // the volume picker; a choice that is no volume id, or a closed picker, opens nothing.
    void entryTaps_data()
    {
        QTest::addColumn<QJsonObject>("entry");
        // `picker` says how the volume picker is answered: a tile by its index, the close button,
        // a click outside, or "gone" when the page is deleted first. Empty means that no picker
        // may appear.
        QTest::addColumn<QString>("picker");
        QTest::addColumn<QList<qint64>>("readers");
        QTest::addColumn<QList<qint64>>("series");
        // The third volume has no id. It still gets a tile, but choosing it must open nothing.
        const QJsonArray two{QJsonObject{{"id", 401}, {"title", "One"}},
                             QJsonObject{{"id", 411}, {"title", "Two"}}, QJsonObject{{"title", "Three"}}};
        const QJsonObject ebook{{"id", 1},
                                {"title", "河边的朋友"},
                                {"reader_mode", "ebook"},
                                {"entry_item_id", 401},
                                {"ebook_books", two}};
        QTest::newRow("picture book") << QJsonObject{{"id", 1}, {"content_item_id", 301}} << ""
                                      << QList<qint64>{301} << QList<qint64>{};
        QTest::newRow("ebook, one volume") << QJsonObject{{"id", 1},
                                                          {"reader_mode", "ebook"},
                                                          {"entry_item_id", 401},
                                                          {"ebook_books", QJsonArray{two.at(0)}}}
                                           << "" << QList<qint64>{401} << QList<qint64>{};
        QTest::newRow("series") << QJsonObject{{"id", 1}, {"ref_type", "series"}, {"content_series_id", 12}}
                                << "" << QList<qint64>{} << QList<qint64>{12};
        QTest::newRow("nothing to open")
            << QJsonObject{{"id", 1}, {"ref_type", "series"}} << "" << QList<qint64>{} << QList<qint64>{};
        QTest::newRow("volume chosen") << ebook << "tile 1" << QList<qint64>{411} << QList<qint64>{};
        QTest::newRow("volume without id") << ebook << "tile 2" << QList<qint64>{} << QList<qint64>{};
        QTest::newRow("picker closed") << ebook << "close" << QList<qint64>{} << QList<qint64>{};
        QTest::newRow("picker dismissed") << ebook << "outside" << QList<qint64>{} << QList<qint64>{};
        QTest::newRow("page gone meanwhile") << ebook << "gone" << QList<qint64>{} << QList<qint64>{};
    }
    void entryTaps()
    {
        QFETCH(QJsonObject, entry);
        QFETCH(QString, picker);
        QFETCH(QList<qint64>, readers);
        QFETCH(QList<qint64>, series);
        m_shelf->setEntries({entry});
        // A QPointer turns null when the page is deleted in the "gone" row, so no dangling pointer
        // is left.
        QPointer<ShelfPage> page = show();
        QTRY_COMPARE(page->rack()->bookSlots().size(), 1);
        ShelfBookSlot *slot = page->rack()->bookSlots().first();
        QTest::mouseClick(slot, Qt::LeftButton, {}, slot->rect().center());

        QWidget *shown = overlayContent("ebookBookPicker");
        QCOMPARE(shown != nullptr, !picker.isEmpty());
        if (shown) {
            QCOMPARE(shown->findChild<QLabel *>("pickerHeading")->text(),
                     QStringLiteral("河边的朋友 · 选择要读的一部"));
            const QList<QAbstractButton *> tiles = shown->findChildren<QAbstractButton *>("volumeTile");
            QCOMPARE(tiles.size(), 3);
            // Tiles have no useful centre to click until the picker is laid out.
            QTRY_VERIFY(tiles.first()->width() > 0);
            if (picker == "gone") {
                // The picker belongs to the window and outlives the page. Choosing a volume now
                // must neither call into the deleted page nor open a reader.
                delete page;
                QTest::mouseClick(tiles.at(1), Qt::LeftButton, {}, tiles.at(1)->rect().center());
            } else if (picker.startsWith("tile")) {
                // "tile 1" has its index after five characters; index 1 is the second volume, id
                // 411.
                QAbstractButton *tile = tiles.at(picker.mid(5).toInt());
                QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
            } else if (picker == "close") {
                QTest::mouseClick(shown->findChild<QToolButton *>("pickerClose"), Qt::LeftButton);
            } else {
                QTest::mouseClick(OverlayRoute::of(shown), Qt::LeftButton, {}, QPoint(5, 5));
            }
            QTRY_VERIFY(!overlayContent("ebookBookPicker"));
        }
        // Gives a late callback the chance to run before the opened items are compared, which
        // matters for the rows that expect none.
        QCoreApplication::processEvents();
        QList<qint64> opened;
        for (const auto &[item, track] : m_readers) {
            opened << item;
            // The shelf opens a book without naming a track.
            QVERIFY(!track);
        }
        QCOMPARE(opened, readers);
        QCOMPARE(m_series, series);
    }

private:
    // Creates the page with callbacks that record into this object instead of opening other pages.
    // The window owns the page, so callers must not keep the pointer past cleanup(). The window
    // has to be shown, because the tests check visibility and send mouse clicks.
    ShelfPage *show()
    {
        auto *page = new ShelfPage(
            [this](qint64 item, std::optional<qint64> track) {
                m_readers.append({item, track});
            },
            [this](qint64 id) { m_series << id; }, [this] { ++m_resources; }, m_window.get());
        m_window->layout()->addWidget(page);
        m_window->show();
        return page;
    }

    // The shelf's own requests (the import queue asks for its tasks beside them).
    QList<RecordedRequest> shelfRequests() const
    {
        QList<RecordedRequest> out;
        for (const RecordedRequest &request : m_server->requests())
            if (!request.path.startsWith(QLatin1String("/api/v1/study/book-imports")))
                out << request;
        return out;
    }
    // Lists the targets of every method, so a pin or a removal counts here beside the page loads.
    QStringList targets() const
    {
        QStringList out;
        for (const RecordedRequest &request : shelfRequests())
            out << request.target;
        return out;
    }
    // Puts the method before the target, as in "DELETE /api/v1/study/shelf/3", where the kind of
    // call matters.
    QStringList methodTargets() const
    {
        QStringList out;
        for (const RecordedRequest &request : shelfRequests())
            out << request.method + " " + request.target;
        return out;
    }

    // Reads the rack's entries and not its slots, so books outside the view are included.
    QList<qint64> rackIds(const ShelfPage *page) const
    {
        QList<qint64> out;
        for (const QJsonObject &entry : page->rack()->items())
            out << idOf(entry);
        return out;
    }
    // Finds the widget of a book. The result is null when the book has no slot, as for one far
    // from the view, so scroll to it first.
    ShelfBookSlot *slotOf(const ShelfPage *page, qint64 id) const
    {
        for (ShelfBookSlot *slot : page->rack()->bookSlots())
            if (idOf(slot->entry()) == id)
                return slot;
        return nullptr;
    }

    QScrollBar *scrollBar() const
    {
        return m_window->findChild<PageScroll *>("shelfScroll")->verticalScrollBar();
    }
    QWidget *ring() const { return m_window->findChild<QWidget *>("shelfMoreRing"); }
    QLabel *noMoreLine() const { return m_window->findChild<QLabel *>("shelfNoMore"); }
    // The content of an open overlay route, by its name.
    QWidget *overlayContent(const char *name) const
    {
        // A route that is hidden but not yet deleted counts as closed. That is what the waits for
        // a vanished menu or dialog rely on.
        for (OverlayRoute *route : m_window->findChildren<OverlayRoute *>())
            if (route->isVisible() && route->content() &&
                route->content()->objectName() == QLatin1String(name))
                return route->content();
        return nullptr;
    }

    std::unique_ptr<LoopbackServer> m_server;
    std::unique_ptr<ShelfServer> m_shelf;
    std::unique_ptr<QWidget> m_window;
    // Filled by the page's callbacks: the opened items with their tracks, the opened series, and
    // how often the resource list was asked for.
    QList<std::pair<qint64, std::optional<qint64>>> m_readers;
    QList<qint64> m_series;
    int m_resources = 0;
};

// Widgets need a full QApplication, so this test uses QTEST_MAIN and not the guiless main.
QTEST_MAIN(TestShelfPage)
#include "test_shelf_page.moc"
