/*
 * Reads a whole log into memory and replaces one on disk, turning failures into a runtime_error
 * that carries the action, the file name as given and the reason.
 */
#include "log_file.h"

#include "common/atomic_file.h"

#include <QFile>
#include <stdexcept>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace quillark::log_util {
namespace {

[[noreturn]] void fail(const char* what, const QByteArray& name, const QByteArray& reason)
{
    throw std::runtime_error((QByteArray(what) + ' ' + name + ": " + reason).toStdString());
}

#if defined(Q_OS_UNIX)

QByteArray last_error()
{
    return QByteArray(std::strerror(errno));
}

#endif

} // namespace

QString display_name(const QByteArray& name)
{
    return QFile::decodeName(name);
}

QByteArray read_log_file(const QByteArray& name)
{
    QFile file;
#if defined(Q_OS_UNIX)
    // Opened through the system call so the name's bytes are used unchanged, without a trip
    // through QString.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail("Can't open", name, last_error());
    // The QFile takes over the descriptor and closes it when it goes out of scope.
    file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
#else
    file.setFileName(display_name(name));
    if (!file.open(QIODevice::ReadOnly))
        fail("Can't open", name, file.errorString().toLocal8Bit());
#endif
    QByteArray bytes = file.readAll();
    // readAll() can return a shortened result on an error, so the state is checked before the
    // bytes are handed on.
    if (file.error() != QFileDevice::NoError)
        fail("Can't read", name, file.errorString().toLocal8Bit());
    return bytes;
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
