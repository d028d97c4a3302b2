#pragma once

#include "support/loopback_server.h"

#include <future>

namespace testenv {

// Holds a scripted answer back until the test opens it (the server answers on its own thread).
// Handlers keep a copy of future(), so a gate that goes first never leaves one waiting.
class Gate
{
public:
    std::shared_future<void> future() const { return m_future; }
    // A handler that answers `reply` once the gate is open.
    LoopbackServer::Handler holding(const Reply &reply) const
    {
        return [f = m_future, reply](const RecordedRequest &) {
            f.wait();
            return reply;
        };
    }

    void open()
    {
        if (!m_opened) {
            m_opened = true;
            m_promise.set_value();
        }
    }
    ~Gate() { open(); }

private:
    std::promise<void> m_promise;
    std::shared_future<void> m_future = m_promise.get_future().share();
    bool m_opened = false;
};

} // namespace testenv
