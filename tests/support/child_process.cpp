#include "child_process.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <csignal>
#include <gtest/gtest.h>
#include <stdexcept>

namespace quillark::testing {

QString bin_path(const QString& name)
{
    QString dir = qEnvironmentVariable("QUILLARK_BIN_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral(QUILLARK_DEFAULT_BIN_DIR);
    return dir + "/" + name;
}

bool send_signal(qint64 pid, int signal)
{
    if (pid <= 0) {
        ADD_FAILURE() << "refused to send signal " << signal << " to process id " << pid;
        return false;
    }
    return ::kill(pid_t(pid), signal) == 0;
}

ChildProcess::ChildProcess()
    : m_proc(std::make_unique<QProcess>())
    , m_env(QProcessEnvironment::systemEnvironment())
{
}

ChildProcess::~ChildProcess()
{
    if (m_proc->state() != QProcess::NotRunning) {
        m_proc->kill();
        m_proc->waitForFinished(3000);
    }
}

void ChildProcess::start(const QString& program, const QStringList& args)
{
    // The environment is handed over here, so later changes through environment() do not reach a
    // running child.
    m_proc->setProcessEnvironment(m_env);
    m_proc->start(program, args);
    if (!m_proc->waitForStarted(10000))
        throw std::runtime_error("cannot start " + program.toStdString());
}

QByteArray ChildProcess::read_stdout_line(std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout.count());
    while (!m_proc->canReadLine()) {
        // A child that exits without a complete line ends the wait early; an unfinished last line
        // stays buffered and the result is empty.
        if (deadline.hasExpired() || m_proc->state() == QProcess::NotRunning) {
            if (m_proc->canReadLine())
                break;
            return {};
        }
        m_proc->waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    }
    QByteArray line = m_proc->readLine();
    if (line.endsWith('\n'))
        line.chop(1);
    return line;
}

void ChildProcess::write_stdin(const QByteArray& bytes)
{
    m_proc->write(bytes);
    m_proc->waitForBytesWritten(5000);
}

void ChildProcess::close_stdin()
{
    m_proc->closeWriteChannel();
}

bool ChildProcess::wait(std::chrono::milliseconds timeout)
{
    // QProcess returns false when asked to wait for a process that has already ended, so that case
    // is answered first.
    if (m_proc->state() == QProcess::NotRunning)
        return true;
    return m_proc->waitForFinished(int(timeout.count()));
}

void ChildProcess::terminate()
{
    m_proc->terminate();
}

void ChildProcess::interrupt()
{
    // A child that has already ended has nothing left to interrupt.
    if (m_proc->state() != QProcess::NotRunning)
        send_signal(m_proc->processId(), SIGINT);
}

bool ChildProcess::signal(int signal)
{
    if (m_proc->state() == QProcess::NotRunning)
        return false;
    return send_signal(m_proc->processId(), signal);
}

void ChildProcess::kill()
{
    m_proc->kill();
}
int ChildProcess::exit_code() const
{
    return m_proc->exitCode();
}
bool ChildProcess::crashed() const
{
    return m_proc->exitStatus() == QProcess::CrashExit;
}
qint64 ChildProcess::pid() const
{
    return m_proc->processId();
}
QByteArray ChildProcess::all_stdout()
{
    return m_proc->readAllStandardOutput();
}
QByteArray ChildProcess::all_stderr()
{
    return m_proc->readAllStandardError();
}

QString start_virtual_device(ChildProcess& process, const QStringList& args, const QString& registry,
    std::chrono::milliseconds timeout)
{
    if (!registry.isEmpty())
        process.environment().insert(QStringLiteral("QUILLARK_VIRTUAL_PORTS_DIR"), registry);
    process.start(bin_path(QStringLiteral("quillark-sim")), args);
    return QString::fromLocal8Bit(process.read_stdout_line(timeout));
}

std::vector<QJsonObject> json_lines_until(ChildProcess& process,
    const std::function<bool(const QJsonObject&)>& until, std::chrono::milliseconds timeout)
{
    std::vector<QJsonObject> seen;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeout.count()) {
        // One-second slices let the time-out be checked between lines, so the call can overrun it
        // by about a second.
        const QByteArray line = process.read_stdout_line(std::chrono::seconds(1));
        if (line.isEmpty())
            continue;
        // A line that is not a JSON object is kept as an empty object and still shown to `until`.
        seen.push_back(QJsonDocument::fromJson(line).object());
        if (until(seen.back()))
            return seen;
    }
    ADD_FAILURE() << "awaited station event did not come";
    return seen;
}

} // namespace quillark::testing
