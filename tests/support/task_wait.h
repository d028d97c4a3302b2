#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace testenv {

namespace detail {

template<class T> struct TaskWait
{
    QEventLoop *loop = nullptr;
    bool done = false;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
};

template<class T> QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<TaskWait<T>> wait)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            wait->result.emplace(co_await std::move(task));
    } catch (...) {
        wait->error = std::current_exception();
    }
    wait->done = true;
    if (wait->loop)
        wait->loop->quit();
}

} // namespace detail

// Runs a task to its end in a nested event loop and gives back its value, or rethrows what it
// threw (QCoro::waitFor never returns when the task throws). Throws std::runtime_error when the
// task has not ended within timeoutMs.
template<class T> T waitTask(QCoro::Task<T> task, int timeoutMs = 30000)
{
    auto wait = std::make_shared<detail::TaskWait<T>>();
    detail::drive(std::move(task), wait);
    if (!wait->done) {
        QEventLoop loop;
        wait->loop = &loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
        wait->loop = nullptr;
    }
    if (!wait->done)
        throw std::runtime_error("the task did not end in time");
    if (wait->error)
        std::rethrow_exception(wait->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*wait->result);
}

} // namespace testenv
