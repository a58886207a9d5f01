#pragma once
// A request to stop, taken by every long operation on a device: each read, each XMODEM block
// and acknowledgement wait, each retry pause and poll looks at it, so a stop ends the operation
// within STOP_POLL plus the step in hand. The operation then ends by throwing Stopped, after
// releasing what it holds (the reset pins first, then the port, as the stack unwinds).
//
// The request itself is a StopSource, one lock-free atomic flag owned by whoever may ask for the
// stop: a worker, a program's signal handler (setting a lock-free atomic is async-signal-safe),
// a station abandoning its modules, a download's cancel button. Tokens only read it. Waits
// that cannot look at the token themselves (a condition variable, an event loop) look at it
// at least every STOP_POLL. This is the only way anything in the system is stopped.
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

class StopSource;

class StopToken {
public:
    // A token that never asks to stop.
    StopToken() = default;
    static_assert(std::atomic<bool>::is_always_lock_free);

    bool stop_requested() const noexcept { return m_flag && m_flag->load(std::memory_order_acquire); }
    // False for a token that never asks to stop: a wait need not look at it.
    bool stop_possible() const noexcept { return m_flag != nullptr; }
    void throw_if_requested() const
    {
        if (stop_requested())
            throw Stopped();
    }
    // Sleeps for `d`, or less when the stop comes first, and then throws Stopped.
    void sleep_for(std::chrono::milliseconds d) const;

private:
    friend class StopSource;
    explicit StopToken(const std::atomic<bool>* flag)
        : m_flag(flag)
    {
    }

    const std::atomic<bool>* m_flag = nullptr;
};

// Owns one stop request. Once requested it stays requested. Not copyable: tokens point at it,
// so it must outlive every token taken from it.
class StopSource {
public:
    constexpr StopSource() noexcept = default;
    StopSource(const StopSource&) = delete;
    StopSource& operator=(const StopSource&) = delete;

    // Any thread, and a signal handler.
    void request_stop() noexcept { m_flag.store(true, std::memory_order_release); }
    bool stop_requested() const noexcept { return m_flag.load(std::memory_order_acquire); }
    StopToken token() const noexcept { return StopToken(&m_flag); }

private:
    std::atomic<bool> m_flag { false };
};

} // namespace quillark
