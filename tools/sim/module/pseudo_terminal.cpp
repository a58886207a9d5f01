/*
 * Creates a raw pseudo-terminal pair in the constructor and closes both ends in the destructor. A
 * failed step throws, and since no destructor runs for a half-built object, the constructor closes
 * what it has opened first.
 */
#include "pseudo_terminal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace quillark::sim {

PseudoTerminal::PseudoTerminal()
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        // The message is taken before close(), which may overwrite errno.
        const std::string why = std::strerror(errno);
        if (m_master >= 0)
            ::close(m_master);
        throw std::runtime_error("cannot create a pseudo-terminal: " + why);
    }
    const char* name = ::ptsname(m_master);
    // Without a name the path is empty, so the open below fails and throws.
    m_slavePath = QString::fromLocal8Bit(name ? name : "");
    m_slave = ::open(m_slavePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0) {
        const std::string why = std::strerror(errno);
        ::close(m_master);
        throw std::runtime_error("cannot open " + m_slavePath.toStdString() + ": " + why);
    }
    // Raw: bytes pass unchanged both ways, no echo, no line discipline.
    termios t {};
    if (::tcgetattr(m_slave, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(m_slave, TCSANOW, &t);
    }
    // Reads and writes on the master return at once instead of blocking.
    const int flags = ::fcntl(m_master, F_GETFL);
    ::fcntl(m_master, F_SETFL, flags | O_NONBLOCK);
}

PseudoTerminal::~PseudoTerminal()
{
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
}

} // namespace quillark::sim
