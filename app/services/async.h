#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <exception>

// Starts a coroutine that nobody awaits (a background report, a fire-and-forget save).
// Whatever it throws is logged, never lost and never fatal.
void runDetached(QCoro::Task<> task, const char *what);

// How many tasks started by runDetached have not ended yet.
int runningDetachedTasks();

// For the end of the program, once the event loop has returned and the services are gone:
// lets the event loop turn until the detached tasks have ended (one waiting for a timer or
// for an exchange that was aborted ends within a turn or two), or until `limit` has passed.
// Returns how many are still running.
int finishDetachedTasks(std::chrono::milliseconds limit);

// For a failure that is handled where it is caught (the caller carries on without the
// result): logs it, so it is never lost unseen.
void logFailure(const char *what, const std::exception &error);
