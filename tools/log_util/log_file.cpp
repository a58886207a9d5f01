#include "log_file.h"

#include <QFile>
#include <stdexcept>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QSaveFile>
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

bool write_all(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, std::size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

// `path` is the file to write, `name` the one the user gave, for messages.
void write_in_place(const QByteArray& path, const QByteArray& name, const QByteArray& bytes)
{
    // O_TRUNC empties a regular file and is ignored by devices and FIFOs.
    const int fd = ::open(path.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        fail("Failed to write the log to", name, last_error());
    const bool written = write_all(fd, bytes);
    const QByteArray reason = last_error();
    if (::close(fd) != 0 && written)
        fail("Failed to write the log to", name, last_error());
    if (!written)
        fail("Failed to write the log to", name, reason);
}

void write_replacing(
    const QByteArray& path, const QByteArray& name, const QByteArray& bytes, const struct stat* old)
{
    QByteArray temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        fail("Failed to write the log to", name, last_error());
    mode_t mode = 0;
    if (old) {
        mode = old->st_mode & 07777;
    } else {
        // What creating the file would have given it.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    const bool ok = ::fchmod(fd, mode) == 0 && write_all(fd, bytes) && ::fsync(fd) == 0;
    const QByteArray reason = last_error();
    if (::close(fd) != 0 || !ok || ::rename(temp.constData(), path.constData()) != 0) {
        const QByteArray why = ok ? last_error() : reason;
        ::unlink(temp.constData());
        fail("Failed to write the log to", name, why);
    }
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
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail("Can't open", name, last_error());
    file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
#else
    file.setFileName(display_name(name));
    if (!file.open(QIODevice::ReadOnly))
        fail("Can't open", name, file.errorString().toLocal8Bit());
#endif
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        fail("Can't read", name, file.errorString().toLocal8Bit());
    return bytes;
}

void write_log_file(const QByteArray& name, const QByteArray& bytes)
{
#if defined(Q_OS_UNIX)
    // Through a symbolic link, the file it points to is the one to replace.
    QByteArray target = name;
    if (char* real = ::realpath(name.constData(), nullptr)) {
        target = QByteArray(real);
        std::free(real);
    }
    struct stat st { };
    if (::stat(target.constData(), &st) != 0) {
        write_replacing(target, name, bytes, nullptr);
        return;
    }
    if (!S_ISREG(st.st_mode) || st.st_nlink > 1)
        write_in_place(target, name, bytes);
    else
        write_replacing(target, name, bytes, &st);
#else
    QSaveFile file(display_name(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        fail("Failed to write the log to", name, file.errorString().toLocal8Bit());
#endif
}

} // namespace quillark::log_util
