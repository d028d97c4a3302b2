#include "services/async.h"

#include "base/errors.h"

#include <QDebug>

namespace {

QCoro::Task<> guarded(QCoro::Task<> task, const char *what)
{
    try {
        co_await std::move(task);
    } catch (const AppError &error) {
        qWarning().noquote() << what << "failed:" << error.text();
    } catch (const std::exception &error) {
        qWarning().noquote() << what << "failed:" << error.what();
    }
}

} // namespace

void runDetached(QCoro::Task<> task, const char *what)
{
    // QCoro tasks start eagerly; the wrapper keeps running after its Task handle is dropped.
    guarded(std::move(task), what);
}
