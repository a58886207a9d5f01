// The one way tests wait for something to happen: poll a condition, letting the calling
// thread's event loop run between polls (queued signals, process output and timers keep
// arriving), until it holds or the time-out passes. The time-out only bounds a failing test;
// no test judges speed by it.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <thread>

namespace quillark::testing {

template <typename Condition>
bool wait_for(Condition&& condition, std::chrono::milliseconds timeout = std::chrono::seconds(60),
    std::chrono::milliseconds poll = std::chrono::milliseconds(5))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition(); // a last look: it may have come while the loop slept
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(poll);
    }
    return true;
}

} // namespace quillark::testing
