#include "pelcap_async/async_queue.h"

#include <stdexcept>

namespace quillark::pelcap {

QueueWaitSlot::QueueWaitSlot()
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        auto waiter = std::exchange(m_waiter, {});
        if (waiter)
            waiter.resume();
    });
}

QueueWaitSlot::~QueueWaitSlot() = default;

void QueueWaitSlot::wait(std::coroutine_handle<> waiter, std::chrono::milliseconds timeout)
{
    if (m_waiter)
        throw std::logic_error("AsyncQueue supports one waiting consumer");
    m_waiter = waiter;
    m_timer.start(timeout);
}

void QueueWaitSlot::wake()
{
    if (!m_waiter || m_wakePending)
        return;
    m_timer.stop();
    m_wakePending = true;
    // Resumption is queued in this object's context: it is dropped if the queue goes away
    // first, and a producer is never re-entered by the consumer it wakes.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_wakePending = false;
            auto waiter = std::exchange(m_waiter, {});
            if (waiter)
                waiter.resume();
        },
        Qt::QueuedConnection);
}

} // namespace quillark::pelcap
