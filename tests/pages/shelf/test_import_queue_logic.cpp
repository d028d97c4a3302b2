/*
 * Checks the import queue in two ways: the pure functions of imports are fed hand-made task lists,
 * and ImportQueue itself polls a loopback server that the test scripts. init gives each run a new
 * platform and a signed-in server, and cleanup lets detached tasks finish before that server goes.
 * Handlers count the requests and, where timing matters, hold an answer on a gate, so that a test
 * fixes the order of events instead of sleeping. The usual course is to set the handler, start
 * load, wait for the expected state and then check that no further request came.
 */
#include "pages/shelf/import_queue_logic.h"

#include "pages/account/auth_fixtures.h"
#include "services/async.h"
#include "support/environment.h"
#include "support/fake_platform.h"
#include "support/task_wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <memory>
#include <mutex>

using namespace authfixtures;
using imports::ImportQueue;

Q_DECLARE_METATYPE(Reply)

namespace {

const QString tasksPath = QStringLiteral("/api/v1/study/book-imports/tasks");

// The state doubles as its display text, and the title follows from the id: id 2 gives "Book 2".
// Two calls with the same arguments are therefore equal, which lets tests compare whole lists.
QJsonObject task(qint64 id, const QString &state, const QString &error = {})
{
    return QJsonObject{{"id", id},
                       {"state", state},
                       {"state_text", state},
                       {"title", QStringLiteral("Book %1").arg(id)},
                       {"subtitle", "sub"},
                       {"error_message", error}};
}

// Ids follow the position and start at 1, so {"done", "failed"} makes the failed task id 2, and
// the same position in two lists means the same task.
QList<QJsonObject> tasks(const QStringList &states)
{
    QList<QJsonObject> out;
    for (qsizetype i = 0; i < states.size(); ++i)
        out << task(i + 1, states.at(i));
    return out;
}

QByteArray listJson(const QList<QJsonObject> &list)
{
    QJsonArray array;
    for (const QJsonObject &t : list)
        array.append(t);
    return QJsonDocument(QJsonObject{{"tasks", array}}).toJson(QJsonDocument::Compact);
}

// The task list the server gives at each poll, one scripted list after another; the last one
// again once the script has run out.
class ScriptedTasks
{
public:
    // The script needs at least one list: an empty one would give the handler index -1. To script
    // no tasks, pass one list that is empty.
    ScriptedTasks(LoopbackServer &server, QList<QList<QJsonObject>> script)
        : m_state(std::make_shared<State>())
    {
        m_state->script = std::move(script);
        // The handler keeps its own share of the state, so it stays usable for as long as the
        // server holds it, even after this object is gone.
        const std::shared_ptr<State> state = m_state;
        server.on("GET", tasksPath, [state](const RecordedRequest &) {
            // The lock covers both reading the position and moving it on, so two requests at once
            // take different positions, and served() can be called while an answer is being made.
            std::lock_guard lock(state->mutex);
            // With four lists the fifth request finds served at 4, and min(4, 3) repeats the last
            // list.
            const qsizetype at = std::min(state->served, state->script.size() - 1);
            ++state->served;
            return Reply::data(listJson(state->script.at(at)));
        });
    }
    qsizetype served() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->served;
    }

private:
    struct State
    {
        std::mutex mutex;
        QList<QList<QJsonObject>> script;
        qsizetype served = 0;
    };
    std::shared_ptr<State> m_state;
};

} // namespace

class TestImportQueueLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        // The interval belongs to the class, not to one queue, so setting it once covers every
        // test here. At 5 ms a script of four polls ends far within the time QTRY_COMPARE waits.
        ImportQueue::setPollInterval(std::chrono::milliseconds(5));
    }

    // Qt Test runs this before each data row too, so request counts start afresh for each row.
    void init()
    {
        installFakePlatform();
        m_server = std::make_unique<LoopbackServer>();
        installApi(*m_server);
        QVERIFY(signIn(*m_server));
    }

    void cleanup()
    {
        // Detached polls may still be using the connection and the server, so they must end before
        // either is taken away.
        QTRY_COMPARE(runningDetachedTasks(), 0);
        dropConnections();
        m_server.reset();
    }

    // The running figure is always 1: the server runs one task at a time.
    void summary_data()
    {
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<bool>("running");
        QTest::newRow("0/0") << QStringList{"done", "failed"} << "没有正在处理的任务" << false;
        QTest::newRow("0/2") << QStringList{"waiting", "done", "waiting"} << "2 个排队中" << false;
        QTest::newRow("1/0") << QStringList{"running"} << "1 个处理中" << true;
        QTest::newRow("2/3") << QStringList{"running", "waiting", "running", "waiting", "waiting"}
                             << "1 个处理中 · 3 个排队" << true;
        QTest::newRow("unknown state") << QStringList{"paused"} << "没有正在处理的任务" << false;
    }
    void summary()
    {
        QFETCH(QStringList, states);
        QFETCH(QString, summary);
        QFETCH(bool, running);
        QCOMPARE(imports::summary(tasks(states)), summary);
        QCOMPARE(imports::anyRunning(tasks(states)), running);
    }

    void rowActions_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("retry");
        QTest::addColumn<bool>("dismiss");
        QTest::addColumn<bool>("polls");
        QTest::newRow("waiting") << "waiting" << false << false << true;
        QTest::newRow("running") << "running" << false << false << true;
        QTest::newRow("done") << "done" << false << true << false;
        QTest::newRow("failed") << "failed" << true << true << false;
        // An unknown state offers no action and asks for no polling, so it cannot keep the queue
        // polling by itself.
        QTest::newRow("other") << "queued?" << false << false << false;
    }
    void rowActions()
    {
        QFETCH(QString, state);
        QFETCH(bool, retry);
        QFETCH(bool, dismiss);
        QFETCH(bool, polls);
        QCOMPARE(imports::canRetry(task(1, state)), retry);
        QCOMPARE(imports::canDismiss(task(1, state)), dismiss);
        QCOMPARE(imports::needsPolling({task(1, state)}), polls);
    }

    void readTasks_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<int>("count"); // -1: wrong shape
        QTest::newRow("absent") << QJsonObject{} << 0;
        // QJsonValue() is JSON null, which reads like a missing member: an empty list, not an
        // error.
        QTest::newRow("null") << QJsonObject{{"tasks", QJsonValue()}} << 0;
        QTest::newRow("two") << QJsonObject{{"tasks", QJsonArray{task(1, "done"), task(2, "waiting")}}} << 2;
        QTest::newRow("not a list") << QJsonObject{{"tasks", "many"}} << -1;
        // One bad element rejects the whole list; the valid task before it is not kept.
        QTest::newRow("element not an object")
            << QJsonObject{{"tasks", QJsonArray{task(1, "done"), 3}}} << -1;
    }
    void readTasks()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(int, count);
        const auto read = imports::readTasks(answer);
        QCOMPARE(read.has_value(), count >= 0);
        if (read)
            QCOMPARE(read->size(), count);
    }

    // The shelf reloads when a task is done that was not done at the previous poll, however it
    // got there; a done task that merely stays does not reload it again.
    void newlyDone_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<bool>("arrived");
        QTest::newRow("running to done")
            << QStringList{"running", "waiting"} << QStringList{"done", "running"} << true;
        QTest::newRow("waiting to done unseen") << QStringList{"waiting"} << QStringList{"done"} << true;
        // Task 1 is done in both lists, so finding a done task is not enough; the two lists must
        // be compared task by task.
        QTest::newRow("done stays while another runs")
            << QStringList{"done", "running"} << QStringList{"done", "running"} << false;
        QTest::newRow("running to failed") << QStringList{"running"} << QStringList{"failed"} << false;
        QTest::newRow("nothing changed") << QStringList{"waiting"} << QStringList{"running"} << false;
    }
    void newlyDone()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(bool, arrived);
        QCOMPARE(imports::anyNewlyDone(tasks(before), tasks(after)), arrived);
    }

    // Polls go on while a task waits or runs and stop when none does; the book that finished
    // between two polls announces itself once, also when it was never seen running.
    void pollsWhileTasksWaitOrRun_data()
    {
        QTest::addColumn<QList<QStringList>>("script");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("arrivals");
        QTest::newRow("no tasks") << QList<QStringList>{{}} << 1 << 0;
        // The first list only sets the starting point: a task already done in it announces
        // nothing.
        QTest::newRow("only finished ones") << QList<QStringList>{{"done", "failed"}} << 1 << 0;
        QTest::newRow("waiting, running, done")
            << QList<QStringList>{{"waiting"}, {"running"}, {"running"}, {"done"}} << 4 << 1;
        QTest::newRow("waiting straight to done") << QList<QStringList>{{"waiting"}, {"done"}} << 2 << 1;
        // The second answer brings task 1, the third repeats it without an arrival, and the fourth
        // brings task 2: four requests, two arrivals.
        QTest::newRow("two in a row") << QList<QStringList>{{"running", "waiting"},
                                                            {"done", "running"},
                                                            {"done", "running"},
                                                            {"done", "done"}}
                                      << 4 << 2;
        QTest::newRow("fails") << QList<QStringList>{{"waiting"}, {"running"}, {"failed"}} << 3 << 0;
    }
    void pollsWhileTasksWaitOrRun()
    {
        QFETCH(QList<QStringList>, script);
        QFETCH(int, requests);
        QFETCH(int, arrivals);
        QList<QList<QJsonObject>> lists;
        for (const QStringList &states : script)
            lists << tasks(states);
        ScriptedTasks server(*m_server, lists);
        ImportQueue queue;
        QSignalSpy arrived(&queue, &ImportQueue::bookArrived);
        runDetached(queue.load(), "test poll");
        QTRY_COMPARE(server.served(), qsizetype(requests));
        QTRY_COMPARE(queue.tasks(), lists.last());
        QTRY_VERIFY(!queue.isPollScheduled());
        QTRY_COMPARE(runningDetachedTasks(), 0);
        // The count is checked again once no poll is scheduled and no task runs, which would catch
        // one request too many after the first check.
        QCOMPARE(server.served(), qsizetype(requests));
        QCOMPARE(arrived.size(), arrivals);
    }

    // A failed poll (status, or a list of the wrong shape) empties the list and stops polling.
    void aFailedPollEmptiesTheList_data()
    {
        QTest::addColumn<Reply>("failure");
        QTest::newRow("status") << Reply::error(500, "忙");
        QTest::newRow("wrong shape") << Reply::data(R"({"tasks":{"id":1}})");
    }
    void aFailedPollEmptiesTheList()
    {
        QFETCH(Reply, failure);
        std::atomic<int> served = 0;
        m_server->on("GET", tasksPath, [&served, failure](const RecordedRequest &) {
            // The first answer holds a running task because only then does the queue poll a second
            // time and meet the failure.
            return ++served == 1 ? Reply::data(listJson(tasks({"running"}))) : failure;
        });
        ImportQueue queue;
        QList<qsizetype> sizes;
        connect(&queue, &ImportQueue::tasksChanged, this, [&] { sizes << queue.tasks().size(); });
        runDetached(queue.load(), "test poll");
        // Exactly two changes are expected: one task from the first poll, then none after the
        // failed one.
        QTRY_COMPARE(sizes, (QList<qsizetype>{1, 0}));
        QTRY_COMPARE(runningDetachedTasks(), 0);
        QVERIFY(!queue.isPollScheduled());
        QCOMPARE(served.load(), 2);
    }

    // The queue going away (the shelf page left) ends the polling, also with a poll on its way.
    void goingAwayStopsPolling()
    {
        Gate gate;
        std::atomic<int> served = 0;
        m_server->on("GET", tasksPath, [&served, f = gate.future()](const RecordedRequest &) {
            if (++served > 1)
                f.wait();
            return Reply::data(listJson(tasks({"waiting"})));
        });
        auto queue = std::make_unique<ImportQueue>();
        runDetached(queue->load(), "test poll");
        QTRY_COMPARE(served.load(), 2); // the second poll is held
        // The queue has to go before the gate opens, so that the answer arrives with no queue to
        // take it.
        queue.reset();
        gate.open();
        QTRY_COMPARE(runningDetachedTasks(), 0);
        // The held answer contains a waiting task, which would make a living queue ask a third
        // time.
        QCOMPARE(served.load(), 2);
    }

    // Of two overlapping polls, an older answer that arrives last does not paint over the newer.
    void anOlderAnswerIsDropped()
    {
        Gate gate;
        std::atomic<int> served = 0;
        m_server->on("GET", tasksPath, [&served, f = gate.future()](const RecordedRequest &) {
            if (++served == 1) {
                f.wait();
                return Reply::data(listJson(tasks({"running"})));
            }
            return Reply::data(listJson(tasks({"done"})));
        });
        ImportQueue queue;
        runDetached(queue.load(), "first");
        // Without this wait either load could reach the server first, and the held answer might
        // belong to the newer one.
        QTRY_COMPARE(served.load(), 1);
        runDetached(queue.load(), "second");
        QTRY_COMPARE(queue.tasks(), tasks({"done"}));
        gate.open();
        QTRY_COMPARE(runningDetachedTasks(), 0);
        QCOMPARE(queue.tasks(), tasks({"done"}));
        // The stale answer says "running", so using it would have scheduled another poll as well
        // as changed the list.
        QVERIFY(!queue.isPollScheduled());
    }

    // A retry the server takes asks for the list again; a refused one says why.
    void retry_data()
    {
        QTest::addColumn<Reply>("answer");
        QTest::addColumn<QString>("failure");
        QTest::newRow("taken") << Reply::data(R"({"id":2})") << QString();
        QTest::newRow("refused") << Reply::error(409, "只有失败的任务可以重试") << "只有失败的任务可以重试";
    }
    void retry()
    {
        QFETCH(Reply, answer);
        QFETCH(QString, failure);
        // Neither state asks for polling, so the only requests for the list are those of load and
        // of retry itself.
        m_server->on("GET", tasksPath, Reply::data(listJson(tasks({"done", "failed"}))));
        m_server->on("POST", tasksPath + "/2/retry", answer);
        ImportQueue queue;
        testenv::waitTask(queue.load());
        const std::optional<QString> result = testenv::waitTask(queue.retry(2));
        // No value means success and is compared as an empty string, the same mark the "taken" row
        // uses.
        QCOMPARE(result.value_or(QString()), failure);
        QTRY_COMPARE(runningDetachedTasks(), 0);
        // One request comes from load above; a taken retry adds the second.
        QCOMPARE(m_server->requestsTo("GET", tasksPath).size(), failure.isEmpty() ? 2 : 1);
        QCOMPARE(m_server->requestsTo("POST", tasksPath + "/2/retry").size(), 1);
        QVERIFY(m_server->requestsTo("POST", tasksPath + "/2/retry").first().body.isEmpty());
    }

    // A removal the server took takes the task out; a refused one leaves the list alone.
    void dismiss_data()
    {
        QTest::addColumn<Reply>("answer");
        QTest::addColumn<QList<qint64>>("left");
        QTest::newRow("removed") << Reply::data(R"({"removed":true})") << QList<qint64>{2};
        QTest::newRow("refused") << Reply::error(409, "任务还在处理中") << QList<qint64>{1, 2};
    }
    void dismiss()
    {
        QFETCH(Reply, answer);
        QFETCH(QList<qint64>, left);
        m_server->on("GET", tasksPath, Reply::data(listJson(tasks({"done", "failed"}))));
        m_server->on("DELETE", tasksPath + "/1", answer);
        ImportQueue queue;
        testenv::waitTask(queue.load());
        testenv::waitTask(queue.dismiss(1));
        QList<qint64> ids;
        for (const QJsonObject &t : queue.tasks())
            ids << imports::taskId(t);
        QCOMPARE(ids, left);
        // The list changes in place: even a taken removal makes no second request for it.
        QCOMPARE(m_server->requestsTo("GET", tasksPath).size(), 1);
    }

private:
    std::unique_ptr<LoopbackServer> m_server;
};

// No widgets are used here, so a QCoreApplication is enough; its event loop still drives the polls
// and the waiting.
QTEST_GUILESS_MAIN(TestImportQueueLogic)
#include "test_import_queue_logic.moc"
