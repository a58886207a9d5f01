#pragma once
// Runs one of our programs (updater, log_util, quillark-sim, ...) from a test.
#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace quillark::testing {

// Path of a built program: $QUILLARK_BIN_DIR/name, by default in this build's bin directory.
QString bin_path(const QString& name);

// Sends `signal` to the one process `pid`. A pid of 0 or below is refused as a test failure
// and nothing is sent: kill() takes 0 for the caller's whole process group and -1 for every
// process it may signal, so a child that has already ended (QProcess then reports 0) would
// otherwise take the test runner and its siblings down with it. False when nothing was sent.
bool send_signal(qint64 pid, int signal);

class ChildProcess {
public:
    ChildProcess();
    ~ChildProcess(); // kills a still running child

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    QProcessEnvironment& environment() { return m_env; }
    // Starts the program with an argument vector (no shell). Throws when it cannot start.
    void start(const QString& program, const QStringList& args);
    // One line of standard output (without its line feed), or an empty optional-like null
    // QByteArray when none arrived in time.
    QByteArray read_stdout_line(std::chrono::milliseconds timeout);
    void write_stdin(const QByteArray& bytes);
    void close_stdin();
    // Waits for the exit; returns false on time-out.
    bool wait(std::chrono::milliseconds timeout);
    void terminate(); // SIGTERM
    void interrupt(); // SIGINT
    void kill();
    // Any other signal (SIGUSR1, SIGKILL...), through send_signal; false when the child has ended.
    bool signal(int signal);
    int exit_code() const;
    bool crashed() const;
    qint64 pid() const;
    QByteArray all_stdout(); // what is left of standard output after the exit
    QByteArray all_stderr();
    QProcess& process() { return *m_proc; }

private:
    std::unique_ptr<QProcess> m_proc;
    QProcessEnvironment m_env;
};

// Starts the virtual device program (quillark-sim) with `args` in `process`, registered in the
// port registry `registry` when one is given; returns its terminal's path, the first line it
// prints. Empty when it printed none within `timeout`: `process.all_stderr()` tells why.
// Reads JSON objects, one a line, from the program's standard output until one satisfies
// `until`; returns all read so far. A test failure when none did within `timeout`.
std::vector<QJsonObject> json_lines_until(ChildProcess& process,
    const std::function<bool(const QJsonObject&)>& until, std::chrono::milliseconds timeout);

QString start_virtual_device(ChildProcess& process, const QStringList& args, const QString& registry = {},
    std::chrono::milliseconds timeout = std::chrono::seconds(30));

} // namespace quillark::testing
