#include "paced_output.h"

#include <algorithm>

namespace quillark::sim {

PacedOutput::PacedOutput(int baud)
    : m_baud(baud > 0 ? baud : 0)
{
}

std::chrono::nanoseconds PacedOutput::byte_time() const
{
    return std::chrono::nanoseconds(m_baud > 0 ? 10'000'000'000LL / m_baud : 0);
}

void PacedOutput::append(const QByteArray& bytes, Clock::time_point now)
{
    if (bytes.isEmpty())
        return;
    if (m_queue.isEmpty()) {
        // The line was idle: the first byte may go now, not earlier than the last one allowed.
        m_due = std::max(m_due, now);
        m_burst = {};
    }
    m_queue += bytes;
}

void PacedOutput::clear()
{
    m_queue.clear();
    m_burst = {};
}

QByteArrayView PacedOutput::ready(Clock::time_point now) const
{
    if (m_queue.isEmpty())
        return {};
    if (m_baud == 0)
        return QByteArrayView(m_queue);
    if (now < m_due)
        return {};
    const auto n = 1 + (now - m_due) / byte_time();
    return QByteArrayView(m_queue).first(std::min<qsizetype>(qsizetype(n), m_queue.size()));
}

std::optional<PacedOutput::Burst> PacedOutput::written(qsizetype n, Clock::time_point now)
{
    if (n <= 0)
        return std::nullopt;
    n = std::min(n, m_queue.size());
    if (m_baud > 0 && now > m_due) {
        const auto late = std::chrono::duration_cast<std::chrono::microseconds>(now - m_due);
        m_burst.max_late = std::max(m_burst.max_late, late);
        m_maxLateOverall = std::max(m_maxLateOverall, late);
    }
    m_due += byte_time() * n;
    m_queue.remove(0, n);
    m_burst.bytes += n;
    m_total += n;
    if (!m_queue.isEmpty())
        return std::nullopt;
    return m_burst;
}

std::optional<PacedOutput::Clock::time_point> PacedOutput::next_due(Clock::time_point now) const
{
    if (m_queue.isEmpty() || m_baud == 0 || now >= m_due)
        return std::nullopt;
    return m_due;
}

} // namespace quillark::sim
