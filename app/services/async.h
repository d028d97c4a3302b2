#pragma once

#include <QCoroTask>
#include <QString>

// Starts a coroutine that nobody awaits (a background report, a fire-and-forget save).
// Whatever it throws is logged, never lost and never fatal.
void runDetached(QCoro::Task<> task, const char *what);
