#include "common/platform/native_file.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillark::platform {

int open_file(const QString& path, OpenFor what, unsigned create_mode)
{
    int flags = O_CLOEXEC;
    switch (what) {
    case OpenFor::Reading:
        flags |= O_RDONLY;
        break;
    case OpenFor::Appending:
        flags |= O_WRONLY | O_APPEND | O_CREAT;
        break;
    case OpenFor::ReadingAndAppending:
        flags |= O_RDWR | O_APPEND | O_CREAT;
        break;
    }
    return ::open(QFile::encodeName(path).constData(), flags, mode_t(create_mode));
}

int close_file(int fd)
{
    return ::close(fd);
}

bool lock_file(int fd)
{
    int r = 0;
    while ((r = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) { }
    return r == 0;
}

bool try_lock_file(int fd)
{
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

void unlock_file(int fd)
{
    ::flock(fd, LOCK_UN);
}

qint64 read_at(int fd, char* buffer, qint64 size, qint64 offset)
{
    ssize_t n = -1;
    while ((n = ::pread(fd, buffer, std::size_t(size), off_t(offset))) < 0 && errno == EINTR) { }
    return qint64(n);
}

qint64 write_file(int fd, const char* data, qint64 size)
{
    ssize_t n = -1;
    while ((n = ::write(fd, data, std::size_t(size))) < 0 && errno == EINTR) { }
    return qint64(n);
}

qint64 file_size(int fd)
{
    struct stat st { };
    if (::fstat(fd, &st) != 0)
        return -1;
    return qint64(st.st_size);
}

bool truncate_file(int fd, qint64 size)
{
    return ::ftruncate(fd, off_t(size)) == 0;
}

bool sync_file(int fd)
{
    return ::fsync(fd) == 0;
}

bool sync_file_data(int fd)
{
#if defined(__APPLE__)
    return ::fsync(fd) == 0;
#else
    return ::fdatasync(fd) == 0;
#endif
}

void sync_directory_of(const QString& path)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace quillark::platform
