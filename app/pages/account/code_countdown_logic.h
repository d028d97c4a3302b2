#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

// The wait after an e-mail code was sent before another may be requested: a minute counted
// down by a one-second tick. Its owner says what the seconds left mean for its buttons.
class CodeCountdown : public QObject
{
    Q_OBJECT
public:
    static constexpr int Seconds = 60;

    explicit CodeCountdown(QObject *parent = nullptr);

    int remaining() const { return m_remaining; }
    bool running() const { return m_timer.isActive(); }
    // From the full minute, also when one is running.
    void start();
    // Nothing left to wait.
    void stop();
    // Tests shorten the tick so nobody waits a minute.
    void setInterval(std::chrono::milliseconds interval) { m_timer.setInterval(interval); }

Q_SIGNALS:
    // A second went by (the last one stops the countdown).
    void ticked();

private:
    void tick();

    int m_remaining = 0;
    QTimer m_timer;
};
