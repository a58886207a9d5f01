#pragma once
// Watching a child's memory while it runs: a program fed more than makes sense must end with an
// error instead of growing. The peak resident size (VmHWM) only ever rises, so the last value
// read before the exit bounds the whole run from below; a child that passes the bound is killed
// at once so that a fault costs the test machine nothing.
#include "child_process.h"

#include <QFile>
#include <QThread>
#include <chrono>

namespace quillark::testing {

// Where a program's memory is bounded, a bound far above what it needs and far below what it
// reaches without a limit (gigabytes in the time allowed). Under AddressSanitizer the same run
// holds much more (shadow memory, and a quarantine of up to 256 MiB of freed blocks), so the
// bound grows with it; an unbounded reader still passes it within seconds.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr qint64 SANITIZER_MEMORY_FACTOR = 4;
#else
inline constexpr qint64 SANITIZER_MEMORY_FACTOR = 1;
#endif

// VmHWM of a running process in KiB; 0 once it has ended (or on a system without /proc).
inline qint64 peak_resident_kib(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (pid <= 0 || !status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

struct BoundedRun {
    bool ended = false; // by itself, within the time-out and the bound
    qint64 peak_kib = 0; // the largest VmHWM seen
};

inline BoundedRun wait_within_memory(ChildProcess& child, qint64 max_kib, std::chrono::milliseconds timeout)
{
    using namespace std::chrono_literals;
    BoundedRun run;
    const qint64 pid = child.pid();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        run.peak_kib = std::max(run.peak_kib, peak_resident_kib(pid));
        if (run.peak_kib > max_kib)
            break;
        if (child.wait(5ms)) {
            run.ended = true;
            return run;
        }
    }
    child.kill();
    child.wait(5s);
    return run;
}

} // namespace quillark::testing
