#pragma once
// A serial line between two pseudo-terminals that delivers bytes no faster than a real line at
// a given baud rate, in both directions: the benchmark's link opens `link_path()`, the pacer
// forwards to the device's terminal. A chunk is handed over when its last byte would have
// arrived on the wire (10 bit times per byte), which is when a receiver could act on it.
#include <QString>
#include <atomic>
#include <chrono>
#include <thread>

namespace quillark::bench {

class LinePacer {
public:
    struct Delays {
        std::chrono::nanoseconds max_late { 0 };
        std::chrono::nanoseconds total_late { 0 };
        long long chunks = 0;
        long long bytes = 0;
    };

    // Opens `device_path` (raw) and a new pseudo-terminal for the link. Throws on failure.
    LinePacer(const QString& device_path, int baud);
    ~LinePacer();
    LinePacer(const LinePacer&) = delete;
    LinePacer& operator=(const LinePacer&) = delete;

    QString link_path() const { return m_linkPath; }
    // How late the pacer delivered chunks against their wire time, per direction.
    Delays to_device() const { return snapshot(m_toDevice); }
    Delays to_link() const { return snapshot(m_toLink); }
    // Whether the pacer threads got real-time scheduling.
    bool realtime() const { return m_realtime; }

private:
    struct Direction {
        int from = -1;
        int to = -1;
        std::atomic<long long> max_late_ns { 0 };
        std::atomic<long long> total_late_ns { 0 };
        std::atomic<long long> chunks { 0 };
        std::atomic<long long> bytes { 0 };
        std::thread thread;
    };
    void run(Direction& d);
    static Delays snapshot(const Direction& d);

    std::chrono::nanoseconds m_byteTime;
    int m_master = -1;
    int m_keepSlave = -1;
    int m_device = -1;
    int m_stopPipe[2] { -1, -1 };
    QString m_linkPath;
    std::atomic<bool> m_realtime { false };
    Direction m_toDevice;
    Direction m_toLink;
};

} // namespace quillark::bench
