#pragma once

#include <QCoroTask>
#include <QString>

#include <exception>

// Starts a coroutine that nobody awaits (a background report, a fire-and-forget save).
// Whatever it throws is logged, never lost and never fatal.
void runDetached(QCoro::Task<> task, const char *what);

// For a failure that is handled where it is caught (the caller carries on without the
// result): logs it, so it is never lost unseen.
void logFailure(const char *what, const std::exception &error);
