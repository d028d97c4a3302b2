/*
 * Runs the whole shelf page against a loopback server and checks its import queue: the rows, the
 * summary, when polling goes on or stops, and what retry and removal do. Each test gets a fresh
 * server and window from init(), scripts the answers and only then calls show(), as the page
 * starts loading by itself. Answers arrive through the event loop, so tests wait with QTRY macros,
 * and before they check that nothing happened they wait until no detached task runs. Exact request
 * counts are the proof that no extra poll or reload took place.
 */
#include "pages/shelf/import_queue_bar.h"

#include "pages/account/auth_fixtures.h"
#include "pages/shelf/shelf_page.h"
#include "pages/shelf/shelf_rack.h"
#include "services/async.h"
#include "support/environment.h"
#include "support/fake_platform.h"
#include "widgets/buttons.h"
#include "widgets/elided_label.h"
#include "widgets/icons.h"
#include "widgets/snack_bar.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <atomic>
#include <memory>
#include <mutex>

using namespace authfixtures;

namespace {

const QString tasksPath = QStringLiteral("/api/v1/study/book-imports/tasks");
const QString shelfPath = QStringLiteral("/api/v1/study/shelf");

// An empty title becomes "Book <id>", while an empty error stays empty. The state text is the
// state in «», so a test can tell whether the server's text or the raw state is shown.
QJsonObject task(qint64 id, const QString &state, const QString &title = {}, const QString &error = {})
{
    return QJsonObject{{"id", id},
                       {"state", state},
                       {"state_text", QStringLiteral("«%1»").arg(state)},
                       {"title", title.isEmpty() ? QStringLiteral("Book %1").arg(id) : title},
                       {"subtitle", QStringLiteral("sub %1").arg(id)},
                       {"error_message", error}};
}

QByteArray listJson(const QList<QJsonObject> &list)
{
    QJsonArray array;
    for (const QJsonObject &t : list)
        array.append(t);
    return QJsonDocument(QJsonObject{{"tasks", array}}).toJson(QJsonDocument::Compact);
}

// Books are numbered from 1 and their content ids from 301. has_more is false, so the list is
// complete in one answer, which tests that count shelf requests rely on.
QByteArray shelfJson(int books)
{
    QJsonArray items;
    for (int i = 1; i <= books; ++i)
        items.append(QJsonObject{{"id", i},
                                 {"ref_type", "item"},
                                 {"content_item_id", 300 + i},
                                 {"title", QStringLiteral("Shelf %1").arg(i)}});
    return QJsonDocument(QJsonObject{{"items", items}, {"total", books}, {"has_more", false}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

// The import queue above the rack, through the shelf page, against a server on loopback.
class TestImportQueueBar : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        // The interval is static and holds for all tests of this class. At 5 ms, a test that needs
        // a second poll gets it almost at once.
        imports::ImportQueue::setPollInterval(std::chrono::milliseconds(5));
    }

    void init()
    {
        installFakePlatform();
        m_server = std::make_unique<LoopbackServer>();
        installApi(*m_server);
        QVERIFY(signIn(*m_server));
        // The default is a shelf with one book; a test can script the path again before it shows
        // the page.
        m_server->on("GET", shelfPath, Reply::data(shelfJson(1)));
        m_window = std::make_unique<QWidget>();
        m_window->resize(1200, 800);
        // Built with the window as parent, the layout is installed on it and owned by it; show()
        // later adds the page to it.
        new QVBoxLayout(m_window.get());
        m_window->layout()->setContentsMargins(0, 0, 0, 0);
    }

    void cleanup()
    {
        // The order matters. The window goes first, so the page can start nothing new; then
        // running tasks end while the server can still answer; the connections and the server go
        // last.
        m_window.reset();
        QTRY_COMPARE(runningDetachedTasks(), 0);
        dropConnections();
        m_server.reset();
    }

    // Each task a row: title, subtitle, the error only when there is one, the state in its
    // colour, "重试" for a failed task and the remove button for a done or failed one. Server
    // text stays plain.
    void rowsShowTheTasks()
    {
        // One task per state, in the order of the expected table below.
        m_server->on("GET", tasksPath,
                     Reply::data(listJson({task(1, "running", "<b>Sam</b> & Moon"), task(2, "waiting"),
                                           task(3, "failed", {}, "分享链接已失效"), task(4, "done"),
                                           task(5, "paused")})));
        ShelfPage *page = show();
        ImportQueueBar *bar = page->importQueueBar();
        QTRY_VERIFY(bar->isVisible());
        // Only the running and the waiting task are counted; failed, done and paused ones do not
        // appear in the summary.
        QCOMPARE(bar->summaryText(), QStringLiteral("1 个处理中 · 1 个排队"));
        QCOMPARE(bar->dotColor(), QColor::fromRgba(0xFFE08A1E));
        QVERIFY(labelTexts(bar).contains(QStringLiteral("导入任务")));
        QVERIFY(labelTexts(bar).contains(QStringLiteral("后台顺序处理，完成后自动上架")));

        const QList<QWidget *> rows = bar->findChildren<QWidget *>("importTaskRow");
        QCOMPARE(rows.size(), 5);
        // The flags tell whether the widget exists in the row at all.
        struct Expect
        {
            QRgb colour;
            bool retry, dismiss, error;
        };
        const QList<Expect> expected{{0xFFE08A1E, false, false, false},
                                     {theme::mutedText.value, false, false, false},
                                     {theme::failure.value, true, true, true},
                                     {theme::success.value, false, true, false},
                                     {theme::mutedText.value, false, false, false}};
        for (int i = 0; i < rows.size(); ++i) {
            QWidget *row = rows.at(i);
            auto *state = row->findChild<QLabel *>("importTaskState");
            QCOMPARE(state->palette().color(QPalette::WindowText), QColor::fromRgba(expected.at(i).colour));
            // A null pointer turns into false, so a button that is merely hidden would fail here
            // where none is expected.
            QCOMPARE(bool(row->findChild<QPushButton *>("importTaskRetry")), expected.at(i).retry);
            QCOMPARE(bool(row->findChild<QToolButton *>("importTaskDismiss")), expected.at(i).dismiss);
            QCOMPARE(bool(row->findChild<QLabel *>("importTaskError")), expected.at(i).error);
        }
        auto *title = rows.at(0)->findChild<ElidedLabel *>("importTaskTitle");
        QCOMPARE(title->textFormat(), Qt::PlainText);
        // The markup comes back unchanged, tags and ampersand included.
        QCOMPARE(title->fullText(), QStringLiteral("<b>Sam</b> & Moon"));
        // The guillemets show that the label holds the server's state text and not the raw state.
        QCOMPARE(rows.at(0)->findChild<QLabel *>("importTaskState")->text(), QStringLiteral("«running»"));
        QCOMPARE(rows.at(2)->findChild<ElidedLabel *>("importTaskError")->fullText(),
                 QStringLiteral("分享链接已失效"));
        QCOMPARE(rows.at(2)->findChild<QToolButton *>("importTaskDismiss")->toolTip(),
                 plainToolTip("从队列移除"));
        QCOMPARE(rows.at(2)->findChild<QPushButton *>("importTaskRetry")->text(), QStringLiteral("重试"));
    }

    // A state text of any length is cut to a short line at the row's end, its beginning kept.
    void aLongStateTextIsCut_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::newRow("latin") << QStringLiteral("a");
        QTest::newRow("chinese") << QStringLiteral("解");
        QTest::newRow("emoji") << QStringLiteral("🙂");
    }
    void aLongStateTextIsCut()
    {
        QFETCH(QString, unit);
        QJsonObject running = task(1, "running");
        // size() counts UTF-16 units: 1 for "a" and "解", 2 for the emoji. The emoji is therefore
        // repeated 50000 times and the others 100000 times, and each text is 100000 units long.
        running.insert("state_text", unit.repeated(100000 / unit.size()));
        m_server->on("GET", tasksPath, Reply::data(listJson({running, task(2, "waiting")})));
        ShelfPage *page = show();
        ImportQueueBar *bar = page->importQueueBar();
        QTRY_VERIFY(bar->isVisible());
        const QList<QWidget *> rows = bar->findChildren<QWidget *>("importTaskRow");
        QCOMPARE(rows.size(), 2);
        auto *state = rows.at(0)->findChild<QLabel *>("importTaskState");
        QVERIFY(state->text().startsWith(unit));
        QVERIFY(state->text().endsWith(QStringLiteral("…")));
        // The label's own text is short, so the cut is made in the string and not only when it is
        // painted.
        QVERIFY(state->text().size() < 200);
        // The state stays under half of the row, which leaves the rest to the title.
        QVERIFY(state->width() < rows.at(0)->width() / 2);
        // A short text in the next row stays whole.
        QCOMPARE(rows.at(1)->findChild<QLabel *>("importTaskState")->text(), QStringLiteral("«waiting»"));
    }

    // No tasks, or a failed poll: no bar.
    void noBarWithoutTasks_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("no tasks") << false;
        QTest::newRow("failed poll") << true;
    }
    void noBarWithoutTasks()
    {
        QFETCH(bool, fails);
        m_server->on("GET", tasksPath, fails ? Reply::error(500, "忙") : Reply::data(listJson({})));
        ShelfPage *page = show();
        // The bar is also hidden before any answer, so the test first waits for the poll to be
        // sent and then for its task to end. Only after that does a hidden bar mean something.
        QTRY_COMPARE(m_server->requestsTo("GET", tasksPath).size(), 1);
        QTRY_COMPARE(runningDetachedTasks(), 0);
        QVERIFY(!page->importQueueBar()->isVisible());
        // Neither an empty list nor a failed poll schedules another one.
        QVERIFY(!page->importQueue()->isPollScheduled());
    }

    // A task that finishes between two polls (here never seen running) reloads the shelf once,
    // and the book shows on the rack.
    void aFinishedImportReloadsTheShelf()
    {
        std::atomic<int> polls = 0;
        m_server->on("GET", tasksPath, [&polls](const RecordedRequest &) {
            // The first poll sees the task waiting, which keeps the queue polling; from the second
            // on it is done.
            return Reply::data(listJson({task(7, ++polls == 1 ? "waiting" : "done")}));
        });
        // The reload may come before the first rack is seen: the shelf's answer changes with it.
        std::atomic<int> shelves = 0;
        m_server->on("GET", shelfPath, [&shelves](const RecordedRequest &) {
            return Reply::data(shelfJson(++shelves == 1 ? 1 : 2));
        });
        ShelfPage *page = show();
        QTRY_COMPARE(page->rack()->bookSlots().size(), 2);
        // The counts below are final only when nothing runs any more.
        QTRY_COMPARE(runningDetachedTasks(), 0);
        // One poll for "waiting" and one for "done": a list with nothing left to process ends the
        // polling.
        QCOMPARE(polls.load(), 2);
        // The first load and a single reload.
        QCOMPARE(m_server->requestsTo("GET", shelfPath).size(), 2);
        // A finished task keeps its place in the queue but is not counted as work.
        QCOMPARE(page->importQueueBar()->summaryText(), QStringLiteral("没有正在处理的任务"));
    }

    // A refused retry shows the server's reason and leaves the queue as it was; a taken one
    // polls again.
    void retry_data()
    {
        QTest::addColumn<bool>("taken");
        QTest::newRow("refused") << false;
        QTest::newRow("taken") << true;
    }
    void retry()
    {
        QFETCH(bool, taken);
        // A failed task alone causes no further poll, so the list is asked for once until the
        // retry.
        m_server->on("GET", tasksPath, Reply::data(listJson({task(3, "failed", {}, "失效")})));
        m_server->on("POST", tasksPath + "/3/retry",
                     taken ? Reply::data(R"({"id":3})") : Reply::error(409, "只有失败的任务可以重试"));
        ShelfPage *page = show();
        QTRY_VERIFY(page->importQueueBar()->isVisible());
        // The first poll has to be over before its answer is changed; otherwise the new list could
        // arrive without any retry.
        QTRY_COMPARE(runningDetachedTasks(), 0);
        if (taken)
            m_server->on("GET", tasksPath, Reply::data(listJson({task(3, "waiting")})));
        QTest::mouseClick(page->importQueueBar()->findChild<QPushButton *>("importTaskRetry"),
                          Qt::LeftButton);
        QTRY_COMPARE(m_server->requestsTo("POST", tasksPath + "/3/retry").size(), 1);
        if (taken) {
            // The waiting state can only come from a new poll, as the scripted answer to the retry
            // carries nothing but the id.
            QTRY_COMPARE(page->importQueueBar()->summaryText(), QStringLiteral("1 个排队中"));
            QVERIFY(!SnackBar::current(page));
        } else {
            QTRY_VERIFY(SnackBar::current(page));
            QCOMPARE(SnackBar::current(page)->text(), QStringLiteral("只有失败的任务可以重试"));
            // Still the first poll only: a refusal does not ask for the list again.
            QCOMPARE(m_server->requestsTo("GET", tasksPath).size(), 1);
            QCOMPARE(page->importQueueBar()->findChildren<QWidget *>("importTaskRow").size(), 1);
        }
    }

    // The remove button takes the row out once the server removed the task; the last one
    // takes the bar with it. A refused removal is silent.
    void dismiss()
    {
        // Both tasks are at rest, so no poll runs in the background and could change the rows
        // between the steps.
        m_server->on("GET", tasksPath, Reply::data(listJson({task(1, "done"), task(2, "failed")})));
        m_server->on("DELETE", tasksPath + "/1", Reply::data(R"({"removed":true})"));
        m_server->on("DELETE", tasksPath + "/2", Reply::error(409, "不能移除"));
        ShelfPage *page = show();
        ImportQueueBar *bar = page->importQueueBar();
        QTRY_COMPARE(bar->findChildren<QWidget *>("importTaskRow").size(), 2);
        // Index 1 is the button of task 2, whose removal the server refuses.
        QTest::mouseClick(bar->findChildren<QToolButton *>("importTaskDismiss").at(1), Qt::LeftButton);
        QTRY_COMPARE(m_server->requestsTo("DELETE", tasksPath + "/2").size(), 1);
        // The request has arrived, but its answer may still be on the way; the row count says
        // something only once the task has ended.
        QTRY_COMPARE(runningDetachedTasks(), 0);
        QCOMPARE(bar->findChildren<QWidget *>("importTaskRow").size(), 2);
        QVERIFY(!SnackBar::current(page));

        // The same removal is now accepted, for the last step of the test.
        m_server->on("DELETE", tasksPath + "/2", Reply::data(R"({"removed":true})"));
        QTest::mouseClick(bar->findChildren<QToolButton *>("importTaskDismiss").at(0), Qt::LeftButton);
        QTRY_COMPARE(bar->findChildren<QWidget *>("importTaskRow").size(), 1);
        QVERIFY(bar->isVisible());
        // With task 1 gone, the button of task 2 has moved to index 0.
        QTest::mouseClick(bar->findChildren<QToolButton *>("importTaskDismiss").at(0), Qt::LeftButton);
        QTRY_VERIFY(!bar->isVisible());
        // The rows went away without a new list, so the queue removes them itself once the server
        // agrees.
        QCOMPARE(m_server->requestsTo("GET", tasksPath).size(), 1);
    }

    // Of 5,000 tasks only the rows near the view are made; the bar keeps a bounded height above
    // the rack, and its rows scroll within it to the last task.
    void manyTasksMakeOnlyTheRowsInSight()
    {
        QList<QJsonObject> tasks;
        // Odd ids are done and even ones failed with an error line, so rows with different
        // contents alternate. The last one, 5000, is a failed task.
        for (int id = 1; id <= 5000; ++id)
            tasks << task(id, id % 2 ? "done" : "failed", {}, id % 2 ? QString() : QStringLiteral("失效"));
        m_server->on("GET", tasksPath, Reply::data(listJson(tasks)));
        ShelfPage *page = show();
        ImportQueueBar *bar = page->importQueueBar();
        QTRY_VERIFY(bar->isVisible());
        // Hidden rows are skipped, so the titles tell what is in view, while the row counts in
        // this test include every row widget that exists.
        const auto rowTitles = [bar] {
            QStringList titles;
            for (QWidget *row : bar->findChildren<QWidget *>("importTaskRow"))
                if (row->isVisible())
                    titles << row->findChild<ElidedLabel *>("importTaskTitle")->fullText();
            return titles;
        };
        // The bar can be visible before its rows are, so the first title is read only after some
        // row shows.
        QTRY_VERIFY(!rowTitles().isEmpty());
        QCOMPARE(rowTitles().first(), QStringLiteral("Book 1"));
        QVERIFY(bar->findChildren<QWidget *>("importTaskRow").size() <= 20);
        // Half the window's height is the limit, which leaves room for the rack below.
        QVERIFY(bar->height() < m_window->height() / 2);
        QVERIFY(page->rack()->isVisible());

        QScrollBar *rows = bar->findChild<QScrollArea *>("importTaskScroll")->verticalScrollBar();
        // Jumping to the end makes the rows there without passing through those between.
        rows->setValue(rows->maximum());
        QTRY_VERIFY(rowTitles().contains(QStringLiteral("Book 5000")));
        // The limit still holds after scrolling, so rows that leave the view do not pile up.
        QVERIFY(bar->findChildren<QWidget *>("importTaskRow").size() <= 20);
    }

private:
    // The window is the page's parent and deletes it in cleanup(). The answers have to be scripted
    // before this call, or the page's first requests would miss them.
    ShelfPage *show()
    {
        auto *page = new ShelfPage({}, {}, {}, m_window.get());
        m_window->layout()->addWidget(page);
        m_window->show();
        return page;
    }

    // Searches the whole tree under root, so a text is found however deep its label sits.
    static QStringList labelTexts(QWidget *root)
    {
        QStringList out;
        for (QLabel *label : root->findChildren<QLabel *>())
            out << label->text();
        return out;
    }

    // Declared before the window: members are destroyed in reverse order, so here too the window
    // goes before the server.
    std::unique_ptr<LoopbackServer> m_server;
    std::unique_ptr<QWidget> m_window;
};

QTEST_MAIN(TestImportQueueBar)
#include "test_import_queue_bar.moc"
