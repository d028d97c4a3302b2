#pragma once

#include "services/network_logger.h"

#include <QList>
#include <QString>

namespace testenv {

// The API client's exchanges begun after the watch was made, as the client's own network log
// holds them. The client logs an exchange when it sends the request, and takes the answer (or
// the failure) into the log just before the caller of the request resumes with it, on the
// same call stack. So a test that wants to see that a late answer changes nothing waits until
// finished() counts that exchange: the caller has then done whatever it does with the answer.
// And begun() right after a tap tells that the tap sent nothing, without waiting for a request
// that would still be on its way to the server.
class ExchangeWatch
{
public:
    ExchangeWatch();

    // The exchanges with `method` whose target is `target`, or starts with it and goes on with
    // the query ("?") or more of it ("&"); an empty method or target stands for any.
    int begun(const QString &method = {}, const QString &target = {}) const;
    // Of those, the ones answered or failed.
    int finished(const QString &method = {}, const QString &target = {}) const;

private:
    QList<NetworkRecordPtr> since() const;

    // Held, so that no record logged later can reuse an address of these.
    QList<NetworkRecordPtr> m_before;
};

// Lets the event loop handle everything queued before the call: posted events and queued
// calls, then the zero-time timers. A step that a tap or a show only schedules (a
// QTimer::singleShot(0, …), a queued emission) has run once this returns true; false when
// the loop did not get there within `timeoutMs`.
bool handleQueued(int timeoutMs = 5000);

} // namespace testenv
