#include "serial_terminal.h"

#include "common/platform/interrupts.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace quillark::updater {

namespace {

constexpr std::chrono::milliseconds TERMINAL_TERM_AFTER { 400 };
constexpr std::chrono::milliseconds TERMINAL_KILL_AFTER { 800 };

// The stop's own signal first, as if it had reached the terminal directly; a terminal that
// takes it as input (or ignores it) gets SIGTERM, and at the end SIGKILL, so the whole program
// still ends within a second.
void end_terminal(pid_t pid, int sig)
{
    using namespace std::chrono;
    const auto start = steady_clock::now();
    ::kill(pid, sig);
    bool terminated = sig == SIGTERM;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        const auto waited = steady_clock::now() - start;
        if (waited > TERMINAL_KILL_AFTER) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return;
        }
        if (!terminated && waited > TERMINAL_TERM_AFTER) {
            ::kill(pid, SIGTERM);
            terminated = true;
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
}

} // namespace

void run_serial_terminal(const TerminalCommand& command, const StopToken& stop)
{
    std::vector<QByteArray> storage;
    storage.push_back(command.program.toLocal8Bit());
    for (const QString& a : command.arguments)
        storage.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        throw TerminalError(QStringLiteral("Cannot start the serial terminal program \"%1\": %2\n"
                                           "Install it or name another one in QUILLARK_SERIAL_TERMINAL.\n")
                                .arg(command.program, QString::fromLocal8Bit(std::strerror(rc)))
                                .toStdString());
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        // A stop asked of us ends the terminal too, or the program would not end until the
        // user left a terminal that may not even be on screen.
        if (stop.stop_requested()) {
            const int sig = platform::interrupt_signal();
            end_terminal(pid, sig != 0 ? sig : SIGTERM);
            return;
        }
    }
}

} // namespace quillark::updater
