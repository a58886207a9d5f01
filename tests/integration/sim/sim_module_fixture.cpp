#include "sim_module_fixture.h"
#include "test_files.h"
#include "wait.h"

#include <QFile>
#include <QJsonDocument>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace quillark::testing {

using namespace std::chrono_literals;

// CTest is meant to set QUILLARK_BIN_DIR; fall back to the build's own bin directory when it
// does not reach the test (run by hand, or lost in the test properties).
static const bool s_binDirSet = [] {
    // Runs during static initialisation, ahead of main() and so of any child that inherits the
    // environment; a non-empty value set outside wins.
    if (qEnvironmentVariableIsEmpty("QUILLARK_BIN_DIR"))
        qputenv("QUILLARK_BIN_DIR", QUILLARK_SIM_TEST_BIN_DIR);
    return true;
}();

SimModule::SimModule()
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary directory");
}

SimModule::~SimModule()
{
    close_port();
}

void SimModule::start(const QStringList& args, bool open)
{
    m_path = start_virtual_device(m_proc, QStringList { "module" } + args, registry_dir());
    if (m_path.isEmpty())
        throw std::runtime_error("quillark-sim printed no path: " + m_proc.all_stderr().toStdString());
    if (open)
        open_port();
}

void SimModule::open_port()
{
    // Lets a test call this again without leaking the earlier descriptor.
    close_port();
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal, and O_CLOEXEC
    // keeps later children from inheriting the descriptor.
    m_fd = ::open(m_path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_fd < 0)
        throw std::runtime_error("cannot open " + m_path.toStdString());
    // Raw mode turns off echo, line buffering and CR/LF translation, so the tests can compare
    // replies byte for byte.
    termios t {};
    ::tcgetattr(m_fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(m_fd, TCSANOW, &t);
}

void SimModule::close_port()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // The -1 makes a second close, such as the destructor's, do nothing.
    m_fd = -1;
}

void SimModule::write(const QByteArray& bytes)
{
    // A write may take only part: if 4 of 10 bytes go out, the next round sends 6 from offset 4.
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("write to the simulator failed");
        done += n;
    }
}

static bool readable(int fd, std::chrono::milliseconds timeout)
{
    pollfd p { fd, POLLIN, 0 };
    // A hang-up without data wakes poll() too, but does not count as readable.
    return ::poll(&p, 1, int(timeout.count())) > 0 && (p.revents & POLLIN);
}

QByteArray SimModule::read_until(const QByteArray& needle, std::chrono::milliseconds timeout)
{
    QByteArray out;
    // One deadline covers the whole call, so a trickle of bytes cannot extend it.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Searching everything read so far finds a needle split across reads; the result may also run
    // past the needle.
    while (!out.contains(needle)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !readable(m_fd, left))
            break;
        char buf[4096];
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, n);
    }
    return out;
}

QByteArray SimModule::read_quiet(std::chrono::milliseconds quiet)
{
    QByteArray out;
    // The time-out starts afresh after each chunk, so the call lasts at least `quiet` unless
    // reading fails.
    while (readable(m_fd, quiet)) {
        char buf[4096];
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, n);
    }
    return out;
}

QByteArray SimModule::ask(const QByteArray& command, const QByteArray& needle)
{
    write(command);
    return read_until(needle);
}

std::vector<QJsonObject> SimModule::trace() const
{
    return read_json_lines(trace_path());
}

bool SimModule::wait_trace(
    const std::function<bool(const QJsonObject&)>& pred, std::chrono::milliseconds timeout) const
{
    return wait_for(
        [&] {
            for (const QJsonObject& o : trace())
                if (pred(o))
                    return true;
            return false;
        },
        timeout, std::chrono::milliseconds(20));
}

} // namespace quillark::testing
