#pragma once
// Both directions of a serial line at a given baud rate (10 bit times per byte: start, 8 data,
// stop). A byte is handed over once its stop bit would have crossed the wire, which is when a
// real receiver could act on it. Real-time pacing on a busy machine runs late by a few
// milliseconds now and then; both queues measure how late they were so that tests and benchmarks
// can tell the simulator's own delays from the peer's.
#include <QByteArray>
#include <chrono>
#include <deque>
#include <optional>

namespace quillark::sim {

// How late a paced queue handed bytes over, against their time on the wire.
struct Lateness {
    std::chrono::nanoseconds max { 0 };
    std::chrono::nanoseconds total { 0 };
    long long handovers = 0;

    void add(std::chrono::nanoseconds late);
};

// What the module sends: released byte by byte as their time on the wire ends.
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

    std::chrono::microseconds max_late_overall() const
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(m_late.max);
    }
    const Lateness& lateness() const { return m_late; }
    qsizetype bytes_total() const { return m_total; }

private:
    std::chrono::nanoseconds byte_time() const;

    int m_baud;
    QByteArray m_queue;
    Clock::time_point m_start {}; // when the first queued byte starts on the wire
    Burst m_burst;
    Lateness m_late;
    qsizetype m_total = 0;
};

// What the peer sends: each chunk read from the terminal is handed to the bootloader whole, when
// its last byte would have arrived. The line is taken to start carrying a chunk when it was read
// (or when the previous chunk was through), much as a UART's receive FIFO with an idle interrupt
// passes bytes on.
class PacedInput {
public:
    using Clock = std::chrono::steady_clock;

    explicit PacedInput(int baud);

    void append(QByteArrayView bytes, Clock::time_point now);
    void clear();
    // Every chunk that is through by `now`, in order, as one run of bytes.
    QByteArray take_ready(Clock::time_point now);
    // When the oldest chunk is through; absent when nothing is waiting.
    std::optional<Clock::time_point> next_due() const;

    const Lateness& lateness() const { return m_late; }
    qsizetype bytes_total() const { return m_total; }

private:
    struct Chunk {
        QByteArray bytes;
        Clock::time_point due;
    };

    std::chrono::nanoseconds m_byteTime;
    std::deque<Chunk> m_chunks;
    Clock::time_point m_lineFree {};
    Lateness m_late;
    qsizetype m_total = 0;
};

} // namespace quillark::sim
