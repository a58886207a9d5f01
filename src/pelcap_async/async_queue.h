#pragma once
// An unbounded first-in first-out queue on the Qt event loop with one consumer that can wait
// for the next item with a time-out. Putting never waits; a waiting consumer is resumed from
// the event loop, never from inside put(), so producers are not re-entered.
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <coroutine>
#include <deque>
#include <optional>

namespace quillark::pelcap {

// The part of the queue that needs a QObject: one suspended consumer, its time-out timer and
// the context its queued resumption runs in.
class QueueWaitSlot : public QObject {
    Q_OBJECT
public:
    QueueWaitSlot();
    ~QueueWaitSlot() override;

    bool has_waiter() const { return static_cast<bool>(m_waiter); }
    // Suspends `waiter` until wake() or the time-out.
    void wait(std::coroutine_handle<> waiter, std::chrono::milliseconds timeout);
    // Resumes the waiter (if any) on the next pass of the event loop.
    void wake();

private:
    std::coroutine_handle<> m_waiter;
    bool m_wakePending = false;
    QTimer m_timer;
};

template <typename T> class AsyncQueue {
public:
    void put(T item)
    {
        m_items.push_back(std::move(item));
        m_slot.wake();
    }

    bool empty() const { return m_items.empty(); }
    std::size_t size() const { return m_items.size(); }

    // Removes and returns the first item without waiting, or absent.
    std::optional<T> try_get()
    {
        if (m_items.empty())
            return std::nullopt;
        T item = std::move(m_items.front());
        m_items.pop_front();
        return item;
    }

    // co_await queue.get(timeout): the next item, or absent when none came in time.
    auto get(std::chrono::milliseconds timeout)
    {
        struct Awaiter {
            AsyncQueue* queue;
            std::chrono::milliseconds timeout;
            bool await_ready() const noexcept { return !queue->m_items.empty(); }
            void await_suspend(std::coroutine_handle<> handle) { queue->m_slot.wait(handle, timeout); }
            std::optional<T> await_resume() { return queue->try_get(); }
        };
        return Awaiter { this, timeout };
    }

private:
    std::deque<T> m_items;
    QueueWaitSlot m_slot;
};

} // namespace quillark::pelcap
