/*
 * Reads the system clock afresh at each call, in local time.
 */
#pragma once

#include "platform/clock.h"

class QtClock : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};
