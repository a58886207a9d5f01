#pragma once
// JSON-lines trace of what the virtual device saw and did. Every line is one object with
// "t_ms", milliseconds of the monotonic clock (CLOCK_MONOTONIC, the clock std::chrono::
// steady_clock reads on Linux, so a test can compare it with its own time stamps), and "event".
#include <QJsonObject>
#include <QString>
#include <chrono>
#include <cstdio>

namespace quillark::sim {

class TraceWriter {
public:
    TraceWriter() = default;
    ~TraceWriter();
    TraceWriter(const TraceWriter&) = delete;
    TraceWriter& operator=(const TraceWriter&) = delete;

    // Throws std::runtime_error when the file cannot be created. Without open() nothing is written.
    void open(const QString& path);
    bool is_open() const { return m_file != nullptr; }

    void write(std::chrono::steady_clock::time_point when, const QString& event, QJsonObject fields = {});

private:
    std::FILE* m_file = nullptr;
};

} // namespace quillark::sim
