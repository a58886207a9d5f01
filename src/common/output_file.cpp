#include "common/output_file.h"

#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <utility>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#else
#include <io.h>
#endif

namespace quillark {

namespace {

[[noreturn]] void fail_errno(int error)
{
    throw FileWriteError(QString::fromLocal8Bit(std::strerror(error)));
}

[[noreturn]] void refuse(unsigned st_mode)
{
    throw FileWriteError(QStringLiteral("%1, not a regular file").arg(file_kind_text(st_mode)));
}

void close_fd(int fd)
{
#if defined(Q_OS_UNIX)
    ::close(fd);
#else
    ::_close(fd);
#endif
}

} // namespace

QString file_kind_text(unsigned st_mode)
{
#if defined(Q_OS_UNIX)
    if (S_ISDIR(st_mode))
        return QStringLiteral("a directory");
    if (S_ISFIFO(st_mode))
        return QStringLiteral("a FIFO");
    if (S_ISCHR(st_mode) || S_ISBLK(st_mode))
        return QStringLiteral("a device node");
    if (S_ISSOCK(st_mode))
        return QStringLiteral("a socket");
    if (S_ISLNK(st_mode))
        return QStringLiteral("a symbolic link");
    if (S_ISREG(st_mode))
        return QStringLiteral("a regular file");
#else
    if ((st_mode & _S_IFMT) == _S_IFDIR)
        return QStringLiteral("a directory");
    if ((st_mode & _S_IFMT) == _S_IFCHR)
        return QStringLiteral("a device");
    if ((st_mode & _S_IFMT) == _S_IFREG)
        return QStringLiteral("a regular file");
#endif
    return QStringLiteral("a special file");
}

OutputFile::~OutputFile()
{
    if (m_fd >= 0)
        close_fd(m_fd);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_created(other.m_created)
{
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            close_fd(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_created = other.m_created;
    }
    return *this;
}

int OutputFile::release()
{
    return std::exchange(m_fd, -1);
}

#if defined(Q_OS_UNIX)

OutputFile open_output_file(const QByteArray& name, const OutputFileOptions& options)
{
    int flags = (options.readable ? O_RDWR : O_WRONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (options.append)
        flags |= O_APPEND;
    // The name may change under us (created, removed, replaced by a link) between the look and
    // the open; each such race is met by looking again, a few times at most.
    for (int attempt = 0; attempt < 4; ++attempt) {
        struct stat st { };
        if (::lstat(name.constData(), &st) != 0) {
            if (errno != ENOENT)
                fail_errno(errno);
            // A new name: O_EXCL makes sure it is this open that creates it, and that it does
            // not create the target of a link that appeared meanwhile.
            const int fd = ::open(
                name.constData(), flags | O_CREAT | O_EXCL | O_NOFOLLOW, mode_t(options.create_mode));
            if (fd >= 0) {
                ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
                return OutputFile(fd, true);
            }
            if (errno == EEXIST)
                continue;
            fail_errno(errno);
        }
        int open_flags = flags | O_NOFOLLOW;
        if (S_ISLNK(st.st_mode)) {
            if (!options.follow_link)
                throw FileWriteError(QStringLiteral("a symbolic link, which is not followed here"));
            struct stat target { };
            if (::stat(name.constData(), &target) != 0) {
                if (errno == ENOENT)
                    throw FileWriteError(QStringLiteral("a symbolic link to a file that does not exist"));
                fail_errno(errno);
            }
            if (!S_ISREG(target.st_mode)) {
                throw FileWriteError(QStringLiteral("a symbolic link to %1, not to a regular file")
                                         .arg(file_kind_text(target.st_mode)));
            }
            open_flags = flags;
        } else if (!S_ISREG(st.st_mode)) {
            // Refused before any open: opening a FIFO waits for a reader, and opening a device
            // can act on it (a serial port's control lines, a tape's rewind).
            refuse(st.st_mode);
        }
        const int fd = ::open(name.constData(), open_flags);
        if (fd < 0) {
            if (errno == ENOENT || errno == ELOOP)
                continue; // removed or replaced by a link since the look: look again
            fail_errno(errno);
        }
        OutputFile file(fd, false);
        // The descriptor is what gets written: its file must be a regular one, whatever the
        // name pointed to a moment ago.
        struct stat opened { };
        if (::fstat(fd, &opened) != 0)
            fail_errno(errno);
        if (!S_ISREG(opened.st_mode))
            refuse(opened.st_mode);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        if (options.truncate && opened.st_size > 0 && ::ftruncate(fd, 0) != 0)
            fail_errno(errno);
        return file;
    }
    throw FileWriteError(QStringLiteral("the file kept changing while it was opened"));
}

#else

OutputFile open_output_file(const QByteArray& name, const OutputFileOptions& options)
{
    // Windows has no FIFOs or device nodes under ordinary names, and its links are not
    // followed by a plain open of a regular file's name.
    struct _stat64 st { };
    const bool exists = ::_stat64(name.constData(), &st) == 0;
    if (exists && (st.st_mode & _S_IFMT) != _S_IFREG)
        refuse(st.st_mode);
    int flags = (options.readable ? _O_RDWR : _O_WRONLY) | _O_BINARY | _O_NOINHERIT | _O_CREAT;
    if (options.append)
        flags |= _O_APPEND;
    const int fd = ::_open(name.constData(), flags, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        fail_errno(errno);
    OutputFile file(fd, !exists);
    if (options.truncate && ::_chsize_s(fd, 0) != 0)
        fail_errno(errno);
    return file;
}

#endif

} // namespace quillark
