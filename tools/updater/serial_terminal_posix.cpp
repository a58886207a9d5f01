#include "serial_terminal.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace quillark::updater {

void run_serial_terminal(const TerminalCommand& command)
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
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
}

} // namespace quillark::updater
