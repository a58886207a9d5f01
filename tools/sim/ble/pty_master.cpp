#include "pty_master.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <termios.h>
#include <unistd.h>

namespace quillark::sim {

namespace {

std::runtime_error os_error(const char* what)
{
    return std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Paced output is handed over at least this often, so a long frame reaches the host in
// pieces much as it would from a UART, not all at once at its end.
constexpr std::chrono::milliseconds RELEASE_INTERVAL { 1 };

} // namespace

PtyMaster::PtyMaster()
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_master < 0)
        throw os_error("Cannot open a pseudo-terminal");
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        ::close(m_master);
        throw os_error("Cannot unlock the pseudo-terminal");
    }
    const char* name = ::ptsname(m_master);
    if (!name) {
        ::close(m_master);
        throw os_error("Cannot name the pseudo-terminal");
    }
    m_slavePath = QString::fromLocal8Bit(name);
    m_keepSlave = ::open(name, O_RDWR | O_NOCTTY);
    if (m_keepSlave >= 0) {
        // Raw from the start: no echo, no line editing, no translation of 0x0A or 0x0D.
        termios tio {};
        if (::tcgetattr(m_keepSlave, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(m_keepSlave, TCSANOW, &tio);
        }
    }
    m_readNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, &PtyMaster::on_readable);
    m_writeNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Write);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &PtyMaster::on_writable);
}

PtyMaster::~PtyMaster()
{
    m_timerNotifier.reset();
    if (m_timer >= 0)
        ::close(m_timer);
    m_readNotifier.reset();
    m_writeNotifier.reset();
    if (m_keepSlave >= 0)
        ::close(m_keepSlave);
    if (m_master >= 0)
        ::close(m_master);
}

void PtyMaster::on_readable()
{
    QByteArray received;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n > 0) {
            received.append(buffer, qsizetype(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break; // EAGAIN: drained; EIO: no one has the terminal open right now
    }
    if (received.isEmpty())
        return;
    if (!m_paceInput) {
        emit bytesReceived(received);
        return;
    }
    const Clock::time_point now = Clock::now();
    m_in.append(received, now);
    arm(now);
}

void PtyMaster::write(const QByteArray& bytes)
{
    if (m_baud == 0) {
        write_now(bytes);
        return;
    }
    const Clock::time_point now = Clock::now();
    m_out.append(bytes, now);
    m_outQueued += bytes.size();
    release(now);
    arm(now);
}

void PtyMaster::write_now(QByteArrayView bytes)
{
    m_pending.append(bytes);
    on_writable();
}

void PtyMaster::set_pacing(int baud, bool pace_input)
{
    m_baud = std::max(baud, 0);
    m_paceInput = pace_input && m_baud > 0;
    m_out = PacedOutput(m_baud);
    m_in = PacedInput(m_baud);
    m_outQueued = 0;
    if (m_baud == 0 || m_timer >= 0)
        return;
    m_timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_timer < 0)
        throw os_error("Cannot create a timer");
    // Wake-ups on time: the default timer slack alone adds 50 us to every paced byte.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    m_timerNotifier = std::make_unique<QSocketNotifier>(m_timer, QSocketNotifier::Read);
    connect(m_timerNotifier.get(), &QSocketNotifier::activated, this, &PtyMaster::on_timer);
}

void PtyMaster::on_timer()
{
    std::uint64_t expirations = 0;
    [[maybe_unused]] const auto n = ::read(m_timer, &expirations, sizeof expirations);
    const Clock::time_point now = Clock::now();
    release(now);
    if (m_paceInput) {
        const QByteArray arrived = m_in.take_ready(now);
        if (!arrived.isEmpty())
            emit bytesReceived(arrived);
    }
    arm(Clock::now());
}

// Hands the terminal every paced byte whose time on the wire is over.
void PtyMaster::release(Clock::time_point now)
{
    const QByteArrayView ready = m_out.ready(now);
    if (ready.isEmpty())
        return;
    write_now(ready);
    const qsizetype n = ready.size();
    m_out.written(n, now);
    m_outQueued -= n;
}

// Sets the timer to the next moment something is due: the last queued output byte, or sooner
// to hand over what is through by then; the oldest chunk of paced input.
void PtyMaster::arm(Clock::time_point now)
{
    if (m_timer < 0)
        return;
    std::optional<Clock::time_point> due;
    if (const auto first = m_out.next_due(now)) {
        const auto byte_time = std::chrono::nanoseconds(10'000'000'000LL / m_baud);
        const Clock::time_point last = *first + byte_time * (m_outQueued - 1);
        due = std::min(last, std::max(*first, now + RELEASE_INTERVAL));
    } else if (!m_out.empty()) {
        due = now; // already due: the event loop comes back at once
    }
    if (const auto in = m_in.next_due())
        due = due ? std::min(*due, *in) : *in;

    itimerspec deadline {};
    if (due) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(due->time_since_epoch()).count();
        deadline.it_value.tv_sec = time_t(ns / 1'000'000'000);
        deadline.it_value.tv_nsec = long(ns % 1'000'000'000);
        if (deadline.it_value.tv_sec == 0 && deadline.it_value.tv_nsec == 0)
            deadline.it_value.tv_nsec = 1; // zero would disarm
    }
    ::timerfd_settime(m_timer, TFD_TIMER_ABSTIME, &deadline, nullptr);
}

void PtyMaster::on_writable()
{
    while (!m_pending.isEmpty()) {
        const ssize_t n = ::write(m_master, m_pending.constData(), size_t(m_pending.size()));
        if (n > 0) {
            m_pending.remove(0, qsizetype(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    m_writeNotifier->setEnabled(!m_pending.isEmpty());
}

} // namespace quillark::sim
