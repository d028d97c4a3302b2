#include "services/listening_reports.h"

#include "services/api_study.h"
#include "services/async.h"
#include "base/errors.h"
#include "services/service_registry.h"

#include <QCoroFuture>
#include <QDebug>
#include <QPromise>

#include <memory>

namespace {

// Finishes the promise however the step ends, so the next report never waits for ever.
struct FinishOnExit
{
    std::shared_ptr<QPromise<void>> promise;
    ~FinishOnExit() { promise->finish(); }
};

// Touches nothing of the service: it may run on after the service is gone.
QCoro::Task<> sendAfter(QFuture<void> previous, JsonBody report, std::shared_ptr<QPromise<void>> done)
{
    const FinishOnExit finish{done};
    co_await previous;
    try {
        co_await StudyApi::reportListen(report);
    } catch (const AppError &error) {
        // Its time is not sent again; the next report goes out all the same.
        qInfo().noquote() << "listening report dropped:" << error.text();
    }
}

} // namespace

ListeningReports::ListeningReports(QObject *parent) : QObject(parent), m_tail(QtFuture::makeReadyFuture())
{}

QFuture<void> ListeningReports::send(const JsonBody &report)
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    const QFuture<void> previous = std::exchange(m_tail, done->future());
    runDetached(sendAfter(previous, report, done), "listening report");
    return m_tail;
}

ListeningReports &listeningReports()
{
    return service<ListeningReports>();
}
