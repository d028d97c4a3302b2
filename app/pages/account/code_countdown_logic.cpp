/*
 * Runs a seconds counter on a repeating QTimer, which start() refills and restarts.
 */
#include "pages/account/code_countdown_logic.h"

CodeCountdown::CodeCountdown(QObject *parent) : QObject(parent)
{
    m_timer.setInterval(std::chrono::seconds(1));
    connect(&m_timer, &QTimer::timeout, this, &CodeCountdown::tick);
}

void CodeCountdown::start()
{
    m_remaining = Seconds;
    m_timer.start();
}

void CodeCountdown::stop()
{
    m_timer.stop();
    m_remaining = 0;
}

void CodeCountdown::tick()
{
    --m_remaining;
    // Stopped before the signal, so a listener to the last tick finds running() false.
    if (m_remaining <= 0)
        m_timer.stop();
    Q_EMIT ticked();
}
