#pragma once

#include "platform/clock.h"

#include <QElapsedTimer>

class QtClock : public Clock
{
public:
    QtClock() { m_started.start(); }
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 monotonicMs() const override { return m_started.elapsed(); }

private:
    QElapsedTimer m_started; // a monotonic source on every platform we ship on
};
