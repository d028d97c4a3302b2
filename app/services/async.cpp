#include "services/async.h"

#include "base/errors.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>

namespace {

int running = 0; // detached tasks live on the UI thread only

QCoro::Task<> guarded(QCoro::Task<> task, const char *what)
{
    ++running;
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        logFailure(what, error);
    } catch (...) {
        qWarning().noquote() << what << "failed with an unknown exception";
    }
    --running;
}

} // namespace

void runDetached(QCoro::Task<> task, const char *what)
{
    // QCoro tasks start eagerly; the wrapper keeps running after its Task handle is dropped.
    guarded(std::move(task), what);
}

int runningDetachedTasks()
{
    return running;
}

int finishDetachedTasks(std::chrono::milliseconds limit)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (running > 0 && elapsed.elapsed() < limit.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (running > 0)
        qWarning("%d background tasks were still running at exit", running);
    return running;
}

void logFailure(const char *what, const std::exception &error)
{
    if (const auto *appError = dynamic_cast<const AppError *>(&error))
        qWarning().noquote() << what << "failed:" << appError->text();
    else
        qWarning().noquote() << what << "failed:" << error.what();
}
