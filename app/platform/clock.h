#pragma once

#include <QDateTime>

// The time of day and a steady count of milliseconds. The wall clock may jump when the user or
// the system sets it; the monotonic count never does, so durations and countdowns run on it.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    qint64 nowMs() const { return now().toMSecsSinceEpoch(); }
    // Milliseconds from an arbitrary start that stays fixed for the process; never goes back.
    virtual qint64 monotonicMs() const = 0;
};
