/*
 * Lets a coroutine run unawaited by wrapping it in another that catches and logs whatever it
 * throws.
 */
#include "services/async.h"

#include "base/errors.h"

#include <QDebug>

namespace {

// Owns the task while awaiting it. The label is kept as a bare pointer and read after suspension,
// so it must outlive the task, as a string literal does.
QCoro::Task<> guarded(QCoro::Task<> task, const char *what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        logFailure(what, error);
    } catch (...) {
        qWarning().noquote() << what << "failed with an unknown exception";
    }
}

} // namespace

void runDetached(QCoro::Task<> task, const char *what)
{
    // QCoro tasks start eagerly; the wrapper keeps running after its Task handle is dropped.
    guarded(std::move(task), what);
}

void logFailure(const char *what, const std::exception &error)
{
    if (const auto *appError = dynamic_cast<const AppError *>(&error))
        qWarning().noquote() << what << "failed:" << appError->text();
    else
        qWarning().noquote() << what << "failed:" << error.what();
}
