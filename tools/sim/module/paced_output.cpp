/*
 * Paces both directions of a serial line against times the caller passes in; nothing here sleeps
 * or does I/O. Outgoing bytes wait in one queue, of which a growing prefix is offered as byte
 * times pass. The caller writes from ready() and reports the count to written(), which moves the
 * line's start time forward. Incoming chunks get a due time on arrival and come out whole once it
 * has passed.
 */
#include "paced_output.h"

#include <algorithm>

namespace quillark::sim {

namespace {

std::chrono::nanoseconds byte_time_at(int baud)
{
    // Ten bits per byte, rounded down to whole nanoseconds: 115200 baud gives 86805 ns. Zero or
    // negative baud gives 0.
    return std::chrono::nanoseconds(baud > 0 ? 10'000'000'000LL / baud : 0);
}

} // namespace

void Lateness::add(std::chrono::nanoseconds late)
{
    // An early handover counts as zero, so it cannot cancel out lateness in the total.
    late = std::max(late, std::chrono::nanoseconds::zero());
    max = std::max(max, late);
    total += late;
    ++handovers;
}

PacedOutput::PacedOutput(int baud)
    : m_baud(baud > 0 ? baud : 0)
{
}

std::chrono::nanoseconds PacedOutput::byte_time() const
{
    return byte_time_at(m_baud);
}

void PacedOutput::append(const QByteArray& bytes, Clock::time_point now)
{
    if (bytes.isEmpty())
        return;
    if (m_queue.isEmpty()) {
        // The line was idle: the first byte starts now, not before the last one has finished.
        m_start = std::max(m_start, now);
        m_burst = {};
    }
    m_queue += bytes;
}

void PacedOutput::clear()
{
    m_queue.clear();
    m_burst = {};
}

// The view points into m_queue, so use it before the next append(), clear() or written().
QByteArrayView PacedOutput::ready(Clock::time_point now) const
{
    if (m_queue.isEmpty())
        return {};
    if (m_baud == 0)
        return QByteArrayView(m_queue);
    if (now < m_start)
        return {};
    const auto done = (now - m_start) / byte_time(); // bytes whose stop bit has gone out
    return QByteArrayView(m_queue).first(std::min<qsizetype>(qsizetype(done), m_queue.size()));
}

std::optional<PacedOutput::Burst> PacedOutput::written(qsizetype n, Clock::time_point now)
{
    if (n <= 0)
        return std::nullopt;
    n = std::min(n, m_queue.size());
    if (m_baud > 0) {
        // Only the first byte of the write is measured, since it has been due the longest.
        const auto late = now - (m_start + byte_time());
        m_late.add(late);
        if (late > Clock::duration::zero())
            m_burst.max_late
                = std::max(m_burst.max_late, std::chrono::duration_cast<std::chrono::microseconds>(late));
    }
    // Advancing by whole byte times, not to `now`, keeps one late write from delaying the bytes
    // behind it.
    m_start += byte_time() * n;
    m_queue.remove(0, n);
    m_burst.bytes += n;
    m_total += n;
    if (!m_queue.isEmpty())
        return std::nullopt;
    return m_burst;
}

std::optional<PacedOutput::Clock::time_point> PacedOutput::next_due(Clock::time_point now) const
{
    if (m_queue.isEmpty() || m_baud == 0)
        return std::nullopt;
    const Clock::time_point due = m_start + byte_time();
    if (now >= due)
        return std::nullopt;
    return due;
}

PacedInput::PacedInput(int baud)
    : m_byteTime(byte_time_at(baud))
{
}

void PacedInput::append(QByteArrayView bytes, Clock::time_point now)
{
    if (bytes.isEmpty())
        return;
    // A chunk queues behind the previous one: 10 bytes at 115200 baud on an idle line are due
    // 868050 ns after `now`.
    const Clock::time_point due = std::max(m_lineFree, now) + m_byteTime * bytes.size();
    m_lineFree = due;
    m_chunks.push_back(Chunk { bytes.toByteArray(), due });
    m_total += bytes.size();
}

void PacedInput::clear()
{
    m_chunks.clear();
}

QByteArray PacedInput::take_ready(Clock::time_point now)
{
    QByteArray out;
    while (!m_chunks.empty() && m_chunks.front().due <= now) {
        m_late.add(now - m_chunks.front().due);
        out += m_chunks.front().bytes;
        m_chunks.pop_front();
    }
    return out;
}

std::optional<PacedInput::Clock::time_point> PacedInput::next_due() const
{
    if (m_chunks.empty())
        return std::nullopt;
    return m_chunks.front().due;
}

} // namespace quillark::sim
