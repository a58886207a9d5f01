#pragma once
// The log tool's use of the bootloader link: plug-in detection over every serial port, the
// capture of a tool that cannot reset the board (it asks for a reset and waits, without limit),
// the "x" dump and the "!" purge, all with the tool's own texts on standard output and its
// interrupt as the link's stop request.
#include "link/serial_trace.h"
#include "link/tarvexa_module_update.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <memory>
#include <vector>

namespace quillark::log_util {

struct LogUtilTiming {
    std::chrono::milliseconds read_timeout { 500 }; // silence that ends a dump or an answer
    std::chrono::milliseconds poll_interval { 500 }; // port polls, open retries, reset prompts
    // The capture ends its wait once the bootloader has answered and the line is quiet this
    // long, unless `strict_timing` asks for the fixed number of reads.
    std::chrono::milliseconds quiet_window { 150 };
    bool strict_timing = false;
};

// Ends the program with a status once the main flow has unwound (ports closed, output flushed).
struct ExitRequest {
    int status;
};

// Writes to standard output and flushes at once, so dots and prompts show immediately.
void print(const QString& text, bool newline = true);

// SIGINT and SIGTERM ask the link to stop (a second one ends the program at once); a closed
// standard output does the same.
void install_signal_handlers();
// The signal that asked for the stop (0: none, or the output was closed).
int stop_signal();
bool stop_requested();

// The link the tool works through: its texts go to standard output, its port records its
// traffic in `trace` (if any), and the tool's interrupt stops it.
std::unique_ptr<TarvexaModuleUpdate> make_link(
    const LogUtilTiming& timing, std::shared_ptr<SerialTrace> trace);

// Names of all serial ports of the system, then the registered virtual ports, in enumeration
// order without repeats.
std::vector<QString> get_ports(const TarvexaModuleUpdate& link);

// Blocks until a port appears that was not there on the previous poll, and returns its name.
QString detect_port(TarvexaModuleUpdate& link);

// Opens the port (retrying with `wait`; otherwise "Failed to open" ends the program with
// status 1) and waits, without limit, until the bootloader answers "U".
void capture_bootloader(TarvexaModuleUpdate& link, const QString& port_name, qint32 baud_rate, bool wait);

// Sends "x" and returns the bytes of the dump (LogDumpError when it is not hexadecimal text).
QByteArray read_log(TarvexaModuleUpdate& link);

// Sends "!" until the bootloader confirms or refuses, and prints the outcome. True when the
// log was purged.
bool purge_log(TarvexaModuleUpdate& link);

} // namespace quillark::log_util
