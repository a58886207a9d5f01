#pragma once
// A pseudo-terminal whose master end a test drives as the "device", while the code under test
// opens the slave path as its serial port.
#include <QByteArray>
#include <QString>
#include <chrono>

namespace quillark::testing {

class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    QString slave_path() const { return m_slavePath; }
    int master_fd() const { return m_master; }

    void write(const QByteArray& bytes);
    // Reads until `n` bytes arrived or the time-out passed; returns what arrived.
    QByteArray read(int n, std::chrono::milliseconds timeout);
    // Reads whatever arrives until nothing more comes for `quiet`.
    QByteArray read_until_quiet(std::chrono::milliseconds quiet);
    // True when at least one byte is waiting.
    bool readable(std::chrono::milliseconds timeout);
    // Closes the master end: the slave side sees a hang-up.
    void close_master();

private:
    int m_master = -1;
    int m_keepSlave = -1; // keeps the slave alive between opens by the code under test
    QString m_slavePath;
};

} // namespace quillark::testing
