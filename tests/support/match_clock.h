#pragma once

#include "pages/vocabulary/wordbook_match_logic.h"

#include <QtGlobal>

#include <chrono>
#include <functional>
#include <map>

// The matching game's pauses and clock, moved on by hand: steps run when `advance` passes their
// time, and the clock ticks once per advance while the game has it running.
struct MatchTimeline
{
    qint64 now = 0;
    std::multimap<qint64, std::function<void()>> steps;
    bool ticking = false;
    std::function<void()> onTick;

    void advance(qint64 ms)
    {
        const qint64 end = now + ms;
        while (!steps.empty() && steps.begin()->first <= end) {
            auto next = steps.extract(steps.begin());
            now = next.key();
            next.mapped()();
        }
        now = end;
        if (ticking && onTick)
            onTick();
    }
};

class ManualMatchScheduler : public MatchScheduler
{
public:
    explicit ManualMatchScheduler(MatchTimeline *timeline) : m_timeline(timeline) {}
    void after(int ms, std::function<void()> step) override
    {
        m_timeline->steps.emplace(m_timeline->now + ms, std::move(step));
    }

private:
    MatchTimeline *m_timeline;
};

class ManualMatchTicker : public AutoplayTimer
{
public:
    explicit ManualMatchTicker(MatchTimeline *timeline) : m_timeline(timeline) {}
    ~ManualMatchTicker() override { m_timeline->ticking = false; }
    void start(std::chrono::milliseconds) override
    {
        m_timeline->ticking = true;
        m_timeline->onTick = onTick;
    }
    void stop() override { m_timeline->ticking = false; }
    bool isActive() const override { return m_timeline->ticking; }

private:
    MatchTimeline *m_timeline;
};
