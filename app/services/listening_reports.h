#pragma once

#include "services/json_body.h"

#include <QFuture>
#include <QJsonObject>
#include <QObject>

#include <chrono>
#include <memory>

struct ListeningChain;

// The listening reports of both readers, sent one after the other in the order they were made:
// each goes out once the one before has been answered or has failed. The chain belongs to the
// process, not to a page, so a reader that goes away with a report pending still sends it.
class ListeningReports : public QObject
{
    Q_OBJECT
public:
    explicit ListeningReports(QObject *parent = nullptr);

    // Queues the report (taken by copy) behind every one queued before. The future completes
    // when it has been answered or has failed; a failure is dropped and never blocks the next.
    QFuture<void> send(const JsonBody &report);
    // Completes when every report queued so far has been answered or has failed.
    QFuture<void> settled() const { return m_tail; }
    // For the end of the program: completes when every report queued so far has been answered
    // or has failed, or once `limit` has passed. Those still unanswered then are dropped (and
    // logged): the ones still waiting for their turn are never sent, so none counts twice.
    QFuture<void> settleWithin(std::chrono::milliseconds limit);

private:
    QFuture<void> m_tail;
    // Shared with the sending steps, which may run on after the service is gone.
    std::shared_ptr<ListeningChain> m_chain;
};

ListeningReports &listeningReports();
