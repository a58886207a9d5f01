/*
 * Relays bytes between a device terminal and a new pseudo-terminal, one thread per direction,
 * holding each chunk back until a real line would have finished carrying it. The constructor opens
 * both ends and the stop pipe before it starts the threads, which use those descriptors without a
 * lock. Each thread loops through poll, read, timed sleep and write, and adds to its own
 * direction's atomic counters, which can be read meanwhile. The destructor wakes both threads
 * through the stop pipe and joins them before closing anything.
 */
#include "line_pacer.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <stdexcept>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace quillark::bench {

namespace {

// Without raw mode the terminal layer would echo bytes, translate line ends and act on control
// characters, which corrupts binary transfers.
void make_raw(int fd)
{
    termios t {};
    if (::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
    }
}

[[noreturn]] void fail(const char* what)
{
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

timespec to_timespec(std::chrono::steady_clock::time_point t)
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    return timespec { time_t(ns / 1000000000), long(ns % 1000000000) };
}

// Loops because write may accept only part of the chunk; a full output queue is waited on in steps
// of up to 100 ms.
bool write_all(int fd, const char* p, ssize_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, size_t(n));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                pollfd pf { fd, POLLOUT, 0 };
                ::poll(&pf, 1, 100);
                continue;
            }
            return false;
        }
        p += w;
        n -= w;
    }
    return true;
}

} // namespace

// Ten bit times per byte, in whole nanoseconds: 115200 baud gives 86805 ns. The division needs a
// nonzero baud.
LinePacer::LinePacer(const QString& device_path, int baud)
    : m_byteTime(std::chrono::nanoseconds(10'000'000'000LL / baud))
{
    m_device = ::open(device_path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_device < 0)
        fail("open device terminal");
    make_raw(m_device);
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        fail("posix_openpt");
    m_linkPath = QString::fromLocal8Bit(::ptsname(m_master));
    // Keeping the slave side open here means the master does not report a hang-up whenever the
    // link closes its own end.
    m_keepSlave = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_keepSlave < 0)
        fail("open link terminal");
    make_raw(m_keepSlave);
    if (::pipe2(m_stopPipe, O_CLOEXEC) != 0)
        fail("pipe");
    m_toDevice.from = m_master;
    m_toDevice.to = m_device;
    m_toLink.from = m_device;
    m_toLink.to = m_master;
    m_toDevice.thread = std::thread([this] { run(m_toDevice); });
    m_toLink.thread = std::thread([this] { run(m_toLink); });
}

LinePacer::~LinePacer()
{
    if (m_stopPipe[1] >= 0)
        (void)!::write(m_stopPipe[1], "x", 1);
    for (Direction* d : { &m_toDevice, &m_toLink }) {
        if (d->thread.joinable())
            d->thread.join();
    }
    for (int fd : { m_master, m_keepSlave, m_device, m_stopPipe[0], m_stopPipe[1] }) {
        if (fd >= 0)
            ::close(fd);
    }
}

void LinePacer::run(Direction& d)
{
    // Best effort: a real-time thread wakes on time even on a busy machine. It sleeps nearly
    // all the time, so it takes little from anyone else.
    sched_param sp {};
    sp.sched_priority = 1;
    if (::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &sp) == 0)
        m_realtime = true;
    using Clock = std::chrono::steady_clock;
    Clock::time_point lineFree {};
    char buf[4096];
    for (;;) {
        pollfd fds[2] = { { d.from, POLLIN, 0 }, { m_stopPipe[0], POLLIN, 0 } };
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // The stop byte is never read, so the pipe stays readable and one byte ends both threads.
        if (fds[1].revents)
            return;
        if (fds[0].revents & (POLLERR | POLLNVAL))
            return;
        const ssize_t n = ::read(d.from, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0) {
            // A hung-up side with nothing to read: wait for the stop request.
            pollfd stop { m_stopPipe[0], POLLIN, 0 };
            ::poll(&stop, 1, 20);
            if (stop.revents)
                return;
            continue;
        }
        // The chunk started on the wire when it was written or when the line became free, and
        // is complete n byte times later.
        const Clock::time_point arrived = Clock::now();
        // At 86805 ns per byte, 133 bytes read on an idle line are due about 11.5 ms later; a
        // chunk read 5 ms after them starts counting from that due time, not from its own arrival.
        const Clock::time_point due = std::max(lineFree, arrived) + n * m_byteTime;
        lineFree = due;
        const timespec ts = to_timespec(due);
        // The deadline is absolute, so a sleep restarted after a signal does not stretch the wait.
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) { }
        const long long late
            = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - due).count();
        if (!write_all(d.to, buf, n))
            return;
        d.total_late_ns += late;
        d.chunks += 1;
        d.bytes += n;
        long long prev = d.max_late_ns.load();
        // A failed exchange reloads prev, so the loop ends once the stored maximum is at least
        // late.
        while (late > prev && !d.max_late_ns.compare_exchange_weak(prev, late)) { }
    }
}

LinePacer::Delays LinePacer::snapshot(const Direction& d)
{
    return Delays { std::chrono::nanoseconds(d.max_late_ns.load()),
        std::chrono::nanoseconds(d.total_late_ns.load()), d.chunks.load(), d.bytes.load() };
}

} // namespace quillark::bench
