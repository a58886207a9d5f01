#pragma once
// Reading and writing the raw log file named on the command line. A file name stays the bytes
// the user gave (on Unix a name is bytes in no particular encoding: one that is not valid UTF-8
// must still name the same file), and is only decoded for display.
#include <QByteArray>
#include <QString>

namespace quillark::log_util {

// A command-line argument as a file name.
QString display_name(const QByteArray& name);

// The whole file: a regular file of at most MAX_DEVICE_LOG_BYTES (a device, a FIFO or a file
// that large is no saved log). Throws std::runtime_error "Can't open <name>: <reason>" or
// "Can't read <name>: <reason>".
QByteArray read_log_file(const QByteArray& name);

// Writes the log, replacing the file as a kept file (common/atomic_file.h): a failure leaves the
// old file whole, and its mode, its other hard links and a symbolic link to it are kept.
// Throws std::runtime_error "Failed to write the log to <name>: <reason>".
void write_log_file(const QByteArray& name, const QByteArray& bytes);

} // namespace quillark::log_util
