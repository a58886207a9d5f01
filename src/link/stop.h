#pragma once
// A request to stop, taken by every long operation on a device: each read, each XMODEM block
// and acknowledgement wait, each retry pause and poll looks at it, so a stop ends the operation
// within STOP_POLL plus the step in hand. The operation then ends by throwing Stopped, after
// releasing what it holds (the reset pins first, then the port, as the stack unwinds).
//
// The request itself is one lock-free atomic flag owned by whoever may ask for the stop: a
// worker, a program's signal handler (setting a lock-free atomic is async-signal-safe), or a
// station abandoning its modules. The token only reads it.
#include <atomic>
#include <chrono>
#include <stdexcept>

namespace quillark {

// The outcome of an operation that was asked to stop: neither a success nor a failure.
class Stopped : public std::runtime_error {
public:
    Stopped()
        : std::runtime_error("stopped")
    {
    }
};

// Longest time between two looks at the request while waiting.
inline constexpr std::chrono::milliseconds STOP_POLL { 20 };

class StopToken {
public:
    // A token that never asks to stop.
    StopToken() = default;
    // `flag` must outlive the token and every copy of it.
    explicit StopToken(const std::atomic<bool>* flag)
        : m_flag(flag)
    {
    }
    static_assert(std::atomic<bool>::is_always_lock_free);

    bool stop_requested() const noexcept { return m_flag && m_flag->load(std::memory_order_acquire); }
    void throw_if_requested() const
    {
        if (stop_requested())
            throw Stopped();
    }
    // Sleeps for `d`, or less when the stop comes first, and then throws Stopped.
    void sleep_for(std::chrono::milliseconds d) const;

private:
    const std::atomic<bool>* m_flag = nullptr;
};

} // namespace quillark
