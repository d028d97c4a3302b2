#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>

class QTimer;

// The queue of book imports: the server works through the user's tasks one at a time and puts
// each finished book on the shelf; the shelf shows them above the rack while it polls.
namespace imports {

enum class TaskState { Waiting, Running, Done, Failed, Other };
TaskState taskState(const QJsonObject &task);
qint64 taskId(const QJsonObject &task);

// The `tasks` of a task-list answer (absent: none); nothing when it, or one of its elements,
// has the wrong shape.
std::optional<QList<QJsonObject>> readTasks(const QJsonObject &answer);

// "没有正在处理的任务", "2 个排队中", "1 个处理中" or "1 个处理中 · 3 个排队": the server runs one
// task at a time, so the running figure is always 1.
QString summary(const QList<QJsonObject> &tasks);
bool anyRunning(const QList<QJsonObject> &tasks);
// A task still waits or runs: the list is asked for again.
bool needsPolling(const QList<QJsonObject> &tasks);
// A task is done now that was not done at the previous poll (also one that went from waiting
// to done unseen): its book is on the shelf.
bool anyNewlyDone(const QList<QJsonObject> &previous, const QList<QJsonObject> &current);
// What a row offers.
bool canRetry(const QJsonObject &task);
bool canDismiss(const QJsonObject &task);

// The task list as last polled. Polls every two seconds after the previous answer while a task
// waits or runs; a failed poll empties the list and stops polling until a new queue is made.
// An answer older than the one already applied is dropped.
class ImportQueue : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultPollInterval{2000};
    // Tests shorten it.
    static void setPollInterval(std::chrono::milliseconds interval);
    static std::chrono::milliseconds pollInterval();

    explicit ImportQueue(QObject *parent = nullptr);
    ~ImportQueue() override;

    const QList<QJsonObject> &tasks() const { return m_tasks; }
    bool isPollScheduled() const;

    // Asks for the list (the first time, after a retry) and arms the next poll.
    QCoro::Task<> load();
    // The failure's text to show ("重试失败" unless the server said why), or nothing when the
    // server took it; then the list is asked for again.
    QCoro::Task<std::optional<QString>> retry(qint64 taskId);
    // Takes the task out when the server removed it; a failure leaves the list as it is.
    QCoro::Task<> dismiss(qint64 taskId);

Q_SIGNALS:
    void tasksChanged();
    // A task finished since the previous poll: the shelf has a new book.
    void bookArrived();

private:
    void schedulePoll();

    QList<QJsonObject> m_tasks;
    bool m_polled = false;
    int m_requested = 0;
    int m_applied = 0;
    QTimer *m_timer;
};

} // namespace imports
