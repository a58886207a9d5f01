#include "common/atomic_file.h"

#include <QFile>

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

namespace quillark {
namespace {

#if defined(Q_OS_UNIX)

[[noreturn]] void fail(int error)
{
    throw FileWriteError(QString::fromLocal8Bit(std::strerror(error)));
}

// 0 when every byte went out, else the errno of the failure.
int write_all(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, std::size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        p += n;
        left -= n;
    }
    return 0;
}

void write_in_place(const QByteArray& path, const QByteArray& bytes)
{
    // O_TRUNC empties a regular file and is ignored by devices and FIFOs.
    const int fd = ::open(path.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        fail(errno);
    int error = write_all(fd, bytes);
    if (::close(fd) != 0 && !error)
        error = errno;
    if (error)
        fail(error);
}

// mkstemp creates the temporary file with mode 0600, so nobody else can read it at any moment;
// `mode`, when given, is applied before the first byte is written.
void write_replacing(const QByteArray& path, const QByteArray& bytes, const mode_t* mode)
{
    QByteArray temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        fail(errno);
    int error = 0;
    if (mode && ::fchmod(fd, *mode) != 0)
        error = errno;
    if (!error)
        error = write_all(fd, bytes);
    if (!error && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && !error)
        error = errno;
    if (!error && ::rename(temp.constData(), path.constData()) != 0)
        error = errno;
    if (error) {
        ::unlink(temp.constData());
        fail(error);
    }
}

mode_t new_file_mode()
{
    // What creating the file would have given it.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

#endif

} // namespace

void replace_file(const QByteArray& name, const QByteArray& bytes, FileKind kind)
{
#if defined(Q_OS_UNIX)
    if (kind == FileKind::Private) {
        write_replacing(name, bytes, nullptr);
        return;
    }
    // Through a symbolic link, the file it points to is the one to replace.
    QByteArray target = name;
    if (char* real = ::realpath(name.constData(), nullptr)) {
        target = QByteArray(real);
        std::free(real);
    }
    struct stat st { };
    if (::stat(target.constData(), &st) != 0) {
        const mode_t mode = new_file_mode();
        write_replacing(target, bytes, &mode);
        return;
    }
    if (!S_ISREG(st.st_mode) || st.st_nlink > 1) {
        write_in_place(target, bytes);
        return;
    }
    const mode_t mode = st.st_mode & 07777;
    write_replacing(target, bytes, &mode);
#else
    QSaveFile file(QFile::decodeName(name));
    if (!file.open(QIODevice::WriteOnly)
        || (kind == FileKind::Private
            && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        || file.write(bytes) != bytes.size() || !file.commit())
        throw FileWriteError(file.errorString());
#endif
}

void replace_file(const QString& path, const QByteArray& bytes, FileKind kind)
{
    replace_file(QFile::encodeName(path), bytes, kind);
}

void replace_text_file(const QString& path, const QString& text)
{
#if defined(Q_OS_WIN)
    QString native = text;
    native.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    replace_file(path, native.toUtf8());
#else
    replace_file(path, text.toUtf8());
#endif
}

} // namespace quillark
