#pragma once

#include <QDateTime>

#include <chrono>

class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    qint64 nowMs() const { return now().toMSecsSinceEpoch(); }
    // Milliseconds on a clock that never jumps (for measuring spans, not for showing times).
    virtual qint64 monotonicMs() const
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
};
