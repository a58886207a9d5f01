#pragma once
// The device end of a pseudo-terminal. The program holds the master; clients open the slave path
// as their serial port. A slave descriptor stays open here so that a client closing and
// reopening the port (the link does that around a board reset) never hangs up the master.
#include <QString>

namespace quillark::sim {

class PseudoTerminal {
public:
    PseudoTerminal(); // throws std::runtime_error when no pseudo-terminal can be made
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    int master_fd() const { return m_master; }
    const QString& slave_path() const { return m_slavePath; }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
};

} // namespace quillark::sim
