/*
 * Creates a pseudo-terminal and acts as the device on its master end, keeping the slave's path for
 * the other side. Reads wait in poll() first, so a silent peer cannot block them past their time
 * limit, while a write goes on until all bytes are taken or an error throws.
 */
#include "pty_pair.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace quillark::testing {

PtyPair::PtyPair()
{
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal; O_CLOEXEC keeps
    // programs it starts from inheriting the descriptor.
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        throw std::runtime_error("cannot create a pseudo-terminal");
    m_slavePath = QString::fromLocal8Bit(::ptsname(m_master));
    // Raw mode on the slave so bytes pass unchanged in both directions.
    m_keepSlave = ::open(m_slavePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // This descriptor stays open until the destructor: on Linux, reads on the master fail with EIO
    // once the last slave descriptor is closed.
    if (m_keepSlave >= 0) {
        termios t {};
        if (::tcgetattr(m_keepSlave, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(m_keepSlave, TCSANOW, &t);
        }
    }
}

PtyPair::~PtyPair()
{
    if (m_keepSlave >= 0)
        ::close(m_keepSlave);
    close_master();
}

void PtyPair::close_master()
{
    if (m_master >= 0) {
        ::close(m_master);
        // The -1 makes a repeated call, such as the destructor's, do nothing.
        m_master = -1;
    }
}

void PtyPair::write(const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            throw std::runtime_error("pty write failed");
        }
        done += n;
    }
}

bool PtyPair::readable(std::chrono::milliseconds timeout)
{
    pollfd p { m_master, POLLIN, 0 };
    return ::poll(&p, 1, int(timeout.count())) > 0 && (p.revents & POLLIN);
}

QByteArray PtyPair::read(int n, std::chrono::milliseconds timeout)
{
    QByteArray out;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out.size() < n) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // One deadline covers the whole read, so late or missing bytes give a short result. For n
        // = 5000 the first pass asks for 4096 bytes at most.
        if (left.count() <= 0 || !readable(left))
            break;
        char buf[4096];
        const ssize_t got = ::read(m_master, buf, std::min<size_t>(sizeof buf, size_t(n - out.size())));
        if (got <= 0)
            break;
        out.append(buf, got);
    }
    return out;
}

QByteArray PtyPair::read_until_quiet(std::chrono::milliseconds quiet)
{
    QByteArray out;
    // The quiet time starts again after each chunk, so a peer that never pauses keeps this loop
    // running.
    while (readable(quiet)) {
        char buf[4096];
        const ssize_t got = ::read(m_master, buf, sizeof buf);
        if (got <= 0)
            break;
        out.append(buf, got);
    }
    return out;
}

} // namespace quillark::testing
