/*
 * Reads the server's task objects and keeps a polled list of them. The free functions turn a
 * task's state text into an enum and derive from it the summary, the need to poll and what a row
 * offers. ImportQueue builds on them: load asks for the list, applies the answer, arms the
 * single-shot timer if a task still waits or runs, and then signals. The timer calls load again,
 * so each poll is armed by the answer before it. Since the queue can be deleted while a request is
 * under way, its coroutines check a QPointer before they touch members after a wait.
 */
#include "pages/shelf/import_queue_logic.h"

#include "base/errors.h"
#include "services/api.h"
#include "services/api_study.h"
#include "services/async.h"
#include "services/json.h"

#include <QJsonArray>
#include <QSet>
#include <QTimer>

#include <algorithm>

namespace imports {

namespace {

// Shared by every queue in the process. A new value counts from the next time a timer is started,
// not for one already running.
std::chrono::milliseconds s_pollInterval = ImportQueue::defaultPollInterval;

QSet<qint64> doneIds(const QList<QJsonObject> &tasks)
{
    QSet<qint64> ids;
    for (const QJsonObject &task : tasks)
        if (taskState(task) == TaskState::Done)
            ids.insert(taskId(task));
    return ids;
}

qsizetype countOf(const QList<QJsonObject> &tasks, TaskState state)
{
    return std::count_if(tasks.cbegin(), tasks.cend(),
                         [state](const QJsonObject &task) { return taskState(task) == state; });
}

} // namespace

TaskState taskState(const QJsonObject &task)
{
    const QString state = json::str(task, QLatin1StringView("state"));
    if (state == QLatin1String("waiting"))
        return TaskState::Waiting;
    if (state == QLatin1String("running"))
        return TaskState::Running;
    if (state == QLatin1String("done"))
        return TaskState::Done;
    if (state == QLatin1String("failed"))
        return TaskState::Failed;
    return TaskState::Other;
}

qint64 taskId(const QJsonObject &task)
{
    return json::integer(task, QLatin1StringView("id"));
}

std::optional<QList<QJsonObject>> readTasks(const QJsonObject &answer)
{
    const QJsonValue value = answer.value(QLatin1String("tasks"));
    // A null list counts as an absent one, which means no tasks. That differs from the nullopt
    // below, although load ends up showing an empty list for both.
    if (value.isUndefined() || value.isNull())
        return QList<QJsonObject>();
    if (!value.isArray())
        return std::nullopt;
    QList<QJsonObject> tasks;
    for (const QJsonValue &element : value.toArray()) {
        // One element of the wrong kind rejects the whole answer, so no partial list is returned.
        if (!element.isObject())
            return std::nullopt;
        tasks << element.toObject();
    }
    return tasks;
}

QString summary(const QList<QJsonObject> &tasks)
{
    const bool running = anyRunning(tasks);
    const qsizetype waiting = countOf(tasks, TaskState::Waiting);
    if (running && waiting > 0)
        return QStringLiteral("1 个处理中 · %1 个排队").arg(waiting);
    if (running)
        return QStringLiteral("1 个处理中");
    if (waiting > 0)
        return QStringLiteral("%1 个排队中").arg(waiting);
    return QStringLiteral("没有正在处理的任务");
}

bool anyRunning(const QList<QJsonObject> &tasks)
{
    return countOf(tasks, TaskState::Running) > 0;
}

bool needsPolling(const QList<QJsonObject> &tasks)
{
    return std::any_of(tasks.cbegin(), tasks.cend(), [](const QJsonObject &task) {
        const TaskState state = taskState(task);
        return state == TaskState::Running || state == TaskState::Waiting;
    });
}

bool anyNewlyDone(const QList<QJsonObject> &previous, const QList<QJsonObject> &current)
{
    const QSet<qint64> before = doneIds(previous);
    // Compared by id, not by position. With task 1 running and 2 done before, and both done now, 1
    // is the new one; a done task that has left the list counts for nothing.
    for (const qint64 id : doneIds(current))
        if (!before.contains(id))
            return true;
    return false;
}

bool canRetry(const QJsonObject &task)
{
    return taskState(task) == TaskState::Failed;
}

bool canDismiss(const QJsonObject &task)
{
    const TaskState state = taskState(task);
    return state == TaskState::Done || state == TaskState::Failed;
}

void ImportQueue::setPollInterval(std::chrono::milliseconds interval)
{
    s_pollInterval = interval;
}

std::chrono::milliseconds ImportQueue::pollInterval()
{
    return s_pollInterval;
}

ImportQueue::ImportQueue(QObject *parent) : QObject(parent), m_timer(new QTimer(this))
{
    // Single-shot, so a slow answer cannot have further polls piling up behind it: schedulePoll
    // starts the timer again once an answer is applied.
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { runDetached(load(), "import queue poll"); });
}

ImportQueue::~ImportQueue() = default;

bool ImportQueue::isPollScheduled() const
{
    return m_timer->isActive();
}

QCoro::Task<> ImportQueue::load()
{
    QPointer self(this);
    // Numbers the request so that answers can be told apart when a retry's load overlaps a poll.
    // If request 2 is answered before request 1, m_applied is 2 and the late answer 1 is dropped
    // below.
    const int ticket = ++m_requested;
    std::optional<QList<QJsonObject>> tasks;
    try {
        const QJsonObject answer = co_await StudyApi::listBookImportTasks();
        tasks = readTasks(answer);
    } catch (const AppError &) {
        // Handled below as a list of the wrong shape: the queue hides.
    }
    if (!self)
        co_return;
    if (ticket < m_applied) {
        // A newer answer is shown already; it armed the poll.
        co_return;
    }
    m_applied = ticket;
    // Worked out before m_tasks is overwritten, as it compares the two lists. The first answer
    // announces nothing, since its done tasks may have finished long before this queue existed.
    const bool arrived = tasks && m_polled && anyNewlyDone(m_tasks, *tasks);
    m_tasks = tasks.value_or(QList<QJsonObject>());
    m_polled = true;
    // Armed before the signals, so a slot that asks isPollScheduled gets the state that belongs to
    // the new list.
    schedulePoll();
    Q_EMIT tasksChanged();
    // A slot of tasksChanged may have deleted the queue, hence the second look at self.
    if (arrived && self)
        Q_EMIT bookArrived();
}

QCoro::Task<std::optional<QString>> ImportQueue::retry(qint64 taskId)
{
    QPointer self(this);
    try {
        co_await StudyApi::retryBookImportTask(taskId);
    } catch (const ApiException &error) {
        co_return error.message();
    } catch (const AppError &) {
        co_return QStringLiteral("重试失败");
    }
    // The reload runs detached, so the caller learns that the retry was accepted without waiting
    // for the new list.
    if (self)
        runDetached(load(), "import queue after retry");
    co_return std::nullopt;
}

QCoro::Task<> ImportQueue::dismiss(qint64 taskId)
{
    QPointer self(this);
    try {
        co_await StudyApi::dismissBookImportTask(taskId);
    } catch (const AppError &) {
        // Silent: the row stays.
        co_return;
    }
    if (!self)
        co_return;
    // The parameter hides the function of the same name, so the function is called with its
    // namespace.
    const qsizetype removed =
        m_tasks.removeIf([taskId](const QJsonObject &task) { return imports::taskId(task) == taskId; });
    // A poll answered during the wait may already have dropped the task; then nothing has changed
    // and no signal is due.
    if (removed > 0)
        Q_EMIT tasksChanged();
}

void ImportQueue::schedulePoll()
{
    // A list with nothing waiting or running leaves the timer stopped, which ends the polling
    // until load is called again.
    m_timer->stop();
    if (needsPolling(m_tasks))
        m_timer->start(s_pollInterval);
}

} // namespace imports
