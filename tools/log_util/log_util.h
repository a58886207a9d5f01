#pragma once
// The log tool's own port handling and log protocol: plug-in detection over every serial port,
// a simple bootloader capture (no catalogue, no board reset, no attempt limit), the "x" dump
// and the "!" purge.
#include "reply_reader.h"
#include "serial_port.h"
#include "serial_trace.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <memory>
#include <stdexcept>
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

// A dump that does not form whole bytes of hexadecimal digits.
class LogDumpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes to standard output and flushes at once, so dots and prompts show immediately.
void print(const QString& text, bool newline = true);

// Closes the open port (if any) and exits with status 0 on SIGINT, and on SIGPIPE.
void install_signal_handlers();

// Names of all serial ports of the system, then the registered virtual ports, in enumeration
// order without repeats.
std::vector<QString> get_ports();

// Blocks until a port appears that was not there on the previous poll, and returns its name.
QString detect_port(const LogUtilTiming& timing = {});

// Opens the port (retrying with `wait`; otherwise "Failed to open" ends the program with
// status 1) and waits, without limit, until the bootloader answers "U". The port records its
// traffic in `trace` when one is given.
std::unique_ptr<SerialPort> capture_bootloader(const QString& port_name, qint32 baud_rate, bool wait,
    const LogUtilTiming& timing = {}, SerialTrace* trace = nullptr);

// Closes the port and forgets it for the signal handler.
void close_port(std::unique_ptr<SerialPort>& port);

// Sends "x" and collects the data lines of the dump until the bootloader falls silent.
QByteArray read_log(SerialPort& port);

// Sends "!" until the bootloader confirms or refuses, and prints the outcome.
void purge_log(SerialPort& port);

// Bytes of a dump: pairs of hexadecimal digits, optionally separated by whitespace.
QByteArray parse_log_dump(const QByteArray& dump);

} // namespace quillark::log_util
