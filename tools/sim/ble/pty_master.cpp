#include "pty_master.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace quillark::sim {

namespace {

std::runtime_error os_error(const char* what)
{
    return std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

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
    if (!received.isEmpty())
        emit bytesReceived(received);
}

void PtyMaster::write(const QByteArray& bytes)
{
    m_pending.append(bytes);
    on_writable();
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
