#pragma once
// The external interactive serial terminal of the debug mode.
#include "common/stop.h"
#include <QString>
#include <QStringList>

#include <atomic>
#include <stdexcept>

namespace quillark::updater {

class TerminalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TerminalCommand {
    QString program;
    QStringList arguments;
};

// The program from $QUILLARK_SERIAL_TERMINAL (default "picocom") and its arguments from
// $QUILLARK_SERIAL_TERMINAL_ARGS (default "-b {baud} {port}"): the template is split at blanks
// into arguments first, then {port} and {baud} are filled in, so a port name can never add,
// split or rewrite an argument.
TerminalCommand serial_terminal_command(const QString& port, qint32 baud_rate);

// Starts the terminal directly (no shell) on this process's terminal and waits until the user
// leaves it, or until `stop` (set by this program's interrupt handler) is set: the interrupt is
// then passed on to the terminal, which ends with it, within a second in any case. Throws
// TerminalError when the program cannot be started.
void run_serial_terminal(const TerminalCommand& command, const StopToken& stop = {});

} // namespace quillark::updater
