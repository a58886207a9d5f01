#pragma once
// Runs a coroutine to completion in a nested Qt event loop and hands back its result or
// rethrows its exception. With a limit, a coroutine that is still suspended when the limit
// passes makes run_task throw TaskHungError instead of blocking for ever (the coroutine is
// then abandoned: a QCoro task frame outlives its Task object until it finishes, and the
// shared outcome keeps a late resumption harmless).
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <type_traits>

namespace quillark::pelcap {

class TaskHungError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace detail {

template <typename T> struct TaskOutcome {
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value {};
    std::exception_ptr error;
    bool done = false;
    QEventLoop* loop = nullptr;
};

template <typename T>
QCoro::Task<void> capture_task(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> outcome)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome->value = true;
        } else {
            outcome->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
    if (outcome->loop)
        outcome->loop->quit();
}

} // namespace detail

template <typename T>
T run_task(QCoro::Task<T> task, std::optional<std::chrono::milliseconds> limit = std::nullopt)
{
    auto outcome = std::make_shared<detail::TaskOutcome<T>>();
    // The wrapper coroutine owns the task and the shared outcome; it is started here and,
    // if abandoned, left to finish (or not) on its own.
    QCoro::Task<void> runner = detail::capture_task<T>(std::move(task), outcome);
    if (!outcome->done) {
        QEventLoop loop;
        outcome->loop = &loop;
        QTimer watchdog;
        if (limit) {
            watchdog.setSingleShot(true);
            QObject::connect(&watchdog, &QTimer::timeout, &loop, &QEventLoop::quit);
            watchdog.start(*limit);
        }
        loop.exec();
        outcome->loop = nullptr;
    }
    if (!outcome->done) {
        throw TaskHungError("coroutine did not finish in time");
    }
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome->value);
}

} // namespace quillark::pelcap
