#pragma once
// Output queue that releases bytes no faster than a serial line at a given baud rate (10 bit
// times per byte: start, 8 data, stop). Real-time pacing on a busy machine runs late by a few
// milliseconds now and then; the queue measures how late each burst went out so that tests can
// tell the simulator's own delays from the peer's.
#include <QByteArray>
#include <chrono>
#include <optional>

namespace quillark::sim {

class PacedOutput {
public:
    using Clock = std::chrono::steady_clock;

    struct Burst {
        qsizetype bytes = 0;
        std::chrono::microseconds max_late { 0 };
    };

    explicit PacedOutput(int baud = 0); // 0: no pacing

    void append(const QByteArray& bytes, Clock::time_point now);
    void clear();
    bool empty() const { return m_queue.isEmpty(); }

    // Bytes that may be written now (a prefix of the queue).
    QByteArrayView ready(Clock::time_point now) const;
    // `n` bytes of ready() were written at `now`. Returns the finished burst when the queue ran
    // empty with this write.
    std::optional<Burst> written(qsizetype n, Clock::time_point now);
    // When the next byte becomes due; absent when empty or already due.
    std::optional<Clock::time_point> next_due(Clock::time_point now) const;

    std::chrono::microseconds max_late_overall() const { return m_maxLateOverall; }
    qsizetype bytes_total() const { return m_total; }

private:
    std::chrono::nanoseconds byte_time() const;

    int m_baud;
    QByteArray m_queue;
    Clock::time_point m_due {}; // when the first queued byte may go out
    Burst m_burst;
    std::chrono::microseconds m_maxLateOverall { 0 };
    qsizetype m_total = 0;
};

} // namespace quillark::sim
