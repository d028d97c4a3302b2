#pragma once

#include "services/json_body.h"

#include <QFuture>
#include <QJsonObject>
#include <QObject>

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

private:
    QFuture<void> m_tail;
};

ListeningReports &listeningReports();
