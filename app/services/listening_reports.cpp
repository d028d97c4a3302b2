#include "services/listening_reports.h"

#include "services/api_study.h"
#include "services/async.h"
#include "base/errors.h"
#include "services/service_registry.h"

#include <QCoroFuture>
#include <QDebug>
#include <QPromise>
#include <QTimer>

#include <algorithm>
#include <memory>

struct ListeningChain
{
    quint64 queued = 0;   // the number of the last report queued
    quint64 answered = 0; // the last one answered or failed
    quint64 dropUpTo = 0; // those up to this number that have not gone out never will
};

namespace {

// Finishes the promise however the step ends, so the next report never waits for ever.
struct FinishOnExit
{
    std::shared_ptr<QPromise<void>> promise;
    std::shared_ptr<ListeningChain> chain;
    quint64 number;
    ~FinishOnExit()
    {
        chain->answered = number; // they end in the order they were queued
        promise->finish();
    }
};

// Touches nothing of the service: it may run on after the service is gone.
QCoro::Task<> sendAfter(QFuture<void> previous, JsonBody report, std::shared_ptr<QPromise<void>> done,
                        std::shared_ptr<ListeningChain> chain, quint64 number)
{
    const FinishOnExit finish{done, chain, number};
    co_await previous;
    if (number <= chain->dropUpTo)
        co_return; // given up at exit, and logged then
    try {
        co_await StudyApi::reportListen(report);
    } catch (const AppError &error) {
        // Its time is not sent again; the next report goes out all the same. One given up at
        // exit was logged then (its exchange is cut short as the program ends).
        if (number > chain->dropUpTo)
            qInfo().noquote() << "listening report dropped:" << error.text();
    }
}

} // namespace

ListeningReports::ListeningReports(QObject *parent)
    : QObject(parent), m_tail(QtFuture::makeReadyFuture()), m_chain(std::make_shared<ListeningChain>())
{}

QFuture<void> ListeningReports::send(const JsonBody &report)
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    const QFuture<void> previous = std::exchange(m_tail, done->future());
    runDetached(sendAfter(previous, report, done, m_chain, ++m_chain->queued), "listening report");
    return m_tail;
}

QFuture<void> ListeningReports::settleWithin(std::chrono::milliseconds limit)
{
    if (m_tail.isFinished())
        return m_tail;
    auto settled = std::make_shared<QPromise<void>>();
    settled->start();
    const auto finish = [settled] {
        if (!settled->future().isFinished())
            settled->finish();
    };
    m_tail.then(finish);
    // No context object: the limit holds even if the service goes first.
    QTimer::singleShot(limit, [finish, chain = m_chain, last = m_chain->queued] {
        if (chain->answered < last) {
            chain->dropUpTo = std::max(chain->dropUpTo, last);
            qWarning("listening reports dropped at exit: %llu not answered in time", last - chain->answered);
        }
        finish();
    });
    return settled->future();
}

ListeningReports &listeningReports()
{
    return service<ListeningReports>();
}
