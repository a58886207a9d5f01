#include "log_file.h"

#include "common/atomic_file.h"
#include "common/bounded_read.h"
#include "link/tarvexa_module_update.h"

#include <QFile>
#include <stdexcept>

namespace quillark::log_util {
namespace {

[[noreturn]] void fail(const char* what, const QByteArray& name, const QByteArray& reason)
{
    throw std::runtime_error((QByteArray(what) + ' ' + name + ": " + reason).toStdString());
}

} // namespace

QString display_name(const QByteArray& name)
{
    return QFile::decodeName(name);
}

QByteArray read_log_file(const QByteArray& name)
{
    try {
        return read_regular_file(name, MAX_DEVICE_LOG_BYTES, QStringLiteral("a device log"));
    } catch (const FileReadError& e) {
        fail(e.step() == FileReadError::Step::Open ? "Can't open" : "Can't read", name,
            e.reason().toLocal8Bit());
    }
}

void write_log_file(const QByteArray& name, const QByteArray& bytes)
{
    try {
        replace_file(name, bytes);
    } catch (const FileWriteError& e) {
        fail("Failed to write the log to", name, e.text().toLocal8Bit());
    }
}

} // namespace quillark::log_util
