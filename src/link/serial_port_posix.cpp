// POSIX systems: writes straight to the descriptor and tcdrain.
#include "link/serial_port.h"

#include "link/port_hints.h"

#include <QSerialPort>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace quillark {

bool SerialPort::write_direct(const QByteArray& bytes)
{
    const int fd = int(m_port->handle());
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n >= 0) {
            p += n;
            left -= n;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // The driver's queue is full: wait until it takes more, noticing a vanished device.
            m_stop.throw_if_requested();
            pollfd pfd { fd, POLLOUT, 0 };
            const int r = ::poll(&pfd, 1, int(STOP_POLL.count()));
            if (r > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(pfd.revents & POLLOUT))
                throw SerialPortError(QStringLiteral("%1: device disconnected").arg(m_name).toStdString(),
                    port_lost_hint(m_name));
            continue;
        }
        throw SerialPortError(
            QStringLiteral("%1: %2").arg(m_name, QString::fromLocal8Bit(std::strerror(errno))).toStdString());
    }
    return true;
}

void SerialPort::drain()
{
    ::tcdrain(int(m_port->handle()));
}

} // namespace quillark
