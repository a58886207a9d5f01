#pragma once
// Runs `quillark-sim module` with its own registry directory and talks to its pseudo-terminal
// as a raw tty, the way a serial port client does.
#include "child_process.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <vector>

namespace quillark::testing {

class SimModule {
public:
    SimModule();
    ~SimModule();

    // Starts the simulator with these options (after "module"), reads its path and opens it.
    void start(const QStringList& args, bool open_port = true);

    QString path() const { return m_path; }
    QString registry_dir() const { return m_dir.path() + "/ports"; }
    QString temp_path(const QString& name) const { return m_dir.filePath(name); }
    ChildProcess& process() { return m_proc; }

    void open_port();
    void close_port();
    void write(const QByteArray& bytes);
    // Reads until `needle` has arrived (returns everything read) or the time-out passed.
    QByteArray read_until(
        const QByteArray& needle, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Reads until nothing more arrives for `quiet`.
    QByteArray read_quiet(std::chrono::milliseconds quiet = std::chrono::milliseconds(700));
    // Sends a command and returns what came until `needle`.
    QByteArray ask(const QByteArray& command, const QByteArray& needle = "\n");

    // Trace lines written so far (needs --trace with trace_path()).
    QString trace_path() const { return m_dir.filePath("trace.jsonl"); }
    std::vector<QJsonObject> trace() const;
    // Waits until the trace holds an event matching `pred`.
    bool wait_trace(const std::function<bool(const QJsonObject&)>& pred,
        std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    QTemporaryDir m_dir;
    ChildProcess m_proc;
    QString m_path;
    int m_fd = -1;
};

} // namespace quillark::testing
