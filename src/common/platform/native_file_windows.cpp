// Windows: CreateFileW handles wrapped in C run-time descriptors (_open_osfhandle), so the
// callers keep one descriptor type on every system. Written against the documented Win32 API
// and compiled with MinGW-w64; not run here (no Windows, and Wine's locking is not the real
// thing), see docs/porting.md.
#include "common/platform/native_file.h"

#include <QDir>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace quillark::platform {

namespace {

// LockFileEx locks are mandatory: a locked range cannot be read or written through any other
// handle, even one of the same process. The lock therefore covers one byte far beyond any
// data, which every locker asks for and no read or write ever touches.
constexpr DWORD LOCK_OFFSET_HIGH = 0x40000000;

void set_errno_from(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
        errno = ENOENT;
        break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_WRITE_PROTECT:
        errno = EACCES;
        break;
    case ERROR_LOCK_VIOLATION:
    case ERROR_IO_PENDING:
        errno = EWOULDBLOCK;
        break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        errno = ENOSPC;
        break;
    case ERROR_INVALID_HANDLE:
        errno = EBADF;
        break;
    case ERROR_DIRECTORY:
        errno = EISDIR;
        break;
    case ERROR_FILENAME_EXCED_RANGE:
        errno = ENAMETOOLONG;
        break;
    default:
        errno = EIO;
        break;
    }
}

HANDLE handle_of(int fd)
{
    const intptr_t h = _get_osfhandle(fd);
    if (h == intptr_t(-1) || h == intptr_t(-2)) {
        errno = EBADF;
        return INVALID_HANDLE_VALUE;
    }
    return reinterpret_cast<HANDLE>(h);
}

OVERLAPPED lock_range()
{
    OVERLAPPED o {};
    o.Offset = 0;
    o.OffsetHigh = LOCK_OFFSET_HIGH;
    return o;
}

bool lock(int fd, DWORD flags)
{
    const HANDLE h = handle_of(fd);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    OVERLAPPED o = lock_range();
    if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | flags, 0, 1, 0, &o))
        return true;
    set_errno_from(GetLastError());
    return false;
}

} // namespace

int open_file(const QString& path, OpenFor what, unsigned create_mode)
{
    // No permission bits on Windows: a new file takes its directory's access rules (a
    // profile's directories are the user's own).
    Q_UNUSED(create_mode);
    const DWORD access = what == OpenFor::Reading ? GENERIC_READ
        : what == OpenFor::Appending              ? GENERIC_WRITE
                                                  : GENERIC_READ | GENERIC_WRITE;
    const DWORD disposition = what == OpenFor::Reading ? OPEN_EXISTING : OPEN_ALWAYS;
    // Others may read, write and rename the file while it is open, as on POSIX systems; the
    // handle is not inheritable (no SECURITY_ATTRIBUTES).
    const QString native = QDir::toNativeSeparators(path);
    const HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(native.utf16()), access,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
        nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        set_errno_from(GetLastError());
        return -1;
    }
    // _O_APPEND: the run-time moves to the end before every write. Writes are binary (no
    // line-feed translation) since _O_TEXT is not given.
    const int flags = what == OpenFor::Reading ? _O_RDONLY : _O_APPEND;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags);
    if (fd < 0) {
        CloseHandle(h);
        errno = EMFILE;
    }
    return fd;
}

int close_file(int fd)
{
    return _close(fd);
}

bool lock_file(int fd)
{
    return lock(fd, 0);
}

bool try_lock_file(int fd)
{
    return lock(fd, LOCKFILE_FAIL_IMMEDIATELY);
}

void unlock_file(int fd)
{
    const HANDLE h = handle_of(fd);
    if (h == INVALID_HANDLE_VALUE)
        return;
    OVERLAPPED o = lock_range();
    UnlockFileEx(h, 0, 1, 0, &o);
}

qint64 read_at(int fd, char* buffer, qint64 size, qint64 offset)
{
    const HANDLE h = handle_of(fd);
    if (h == INVALID_HANDLE_VALUE)
        return -1;
    // A synchronous handle's ReadFile with an offset moves the file pointer too; the appending
    // descriptors seek to the end before each write, so that does not matter here.
    qint64 done = 0;
    while (done < size) {
        OVERLAPPED o {};
        const quint64 at = quint64(offset + done);
        o.Offset = DWORD(at & 0xffffffffu);
        o.OffsetHigh = DWORD(at >> 32);
        const DWORD want = DWORD(std::min<qint64>(size - done, 1 << 30));
        DWORD got = 0;
        if (!ReadFile(h, buffer + done, want, &got, &o)) {
            const DWORD e = GetLastError();
            if (e == ERROR_HANDLE_EOF)
                break;
            if (done > 0)
                break;
            set_errno_from(e);
            return -1;
        }
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

qint64 write_file(int fd, const char* data, qint64 size)
{
    // _write takes an unsigned int count; the callers write one line at a time.
    const int n = _write(fd, data, unsigned(std::min<qint64>(size, 1 << 30)));
    return n < 0 ? -1 : qint64(n);
}

qint64 file_size(int fd)
{
    const HANDLE h = handle_of(fd);
    if (h == INVALID_HANDLE_VALUE)
        return -1;
    LARGE_INTEGER size {};
    if (!GetFileSizeEx(h, &size)) {
        set_errno_from(GetLastError());
        return -1;
    }
    return qint64(size.QuadPart);
}

bool truncate_file(int fd, qint64 size)
{
    const HANDLE h = handle_of(fd);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    FILE_END_OF_FILE_INFO eof {};
    eof.EndOfFile.QuadPart = size;
    if (SetFileInformationByHandle(h, FileEndOfFileInfo, &eof, sizeof eof))
        return true;
    set_errno_from(GetLastError());
    return false;
}

bool sync_file(int fd)
{
    const HANDLE h = handle_of(fd);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    if (FlushFileBuffers(h))
        return true;
    set_errno_from(GetLastError());
    return false;
}

bool sync_file_data(int fd)
{
    // Windows has no data-only flush.
    return sync_file(fd);
}

void sync_directory_of(const QString& path)
{
    // NTFS journals a new directory entry itself, and FlushFileBuffers on a directory needs a
    // handle opened with FILE_FLAG_BACKUP_SEMANTICS and write access: nothing to do.
    Q_UNUSED(path);
}

} // namespace quillark::platform
