#pragma once
// Files that must survive a crash (the station's result log and record spool) are used through
// plain descriptors: appends that are whole or nothing, a lock shared with other processes,
// reads at an offset that leave the append position alone, truncation and flushing to the disk.
// This is the part of that which differs between systems; native_file_posix.cpp and
// native_file_windows.cpp implement it.
//
// Every call answers like its POSIX namesake: a failure returns -1 (or false) with errno set,
// so the callers' messages (strerror) read the same everywhere.
#include <QString>
#include <QtGlobal>

namespace quillark::platform {

enum class OpenFor {
    Reading,
    Appending, // write only; every write goes to the end
    ReadingAndAppending,
};

// Opens `path`; the appending forms create a missing file with `create_mode` (POSIX permission
// bits; Windows gives a new file its directory's access rules instead). The descriptor is not
// inherited by programs this process starts. Returns the descriptor, or -1.
int open_file(const QString& path, OpenFor what, unsigned create_mode = 0644);
int close_file(int fd);

// An exclusive lock shared by every process that opens the same file: lock_file waits for it,
// try_lock_file fails with EWOULDBLOCK while another descriptor holds it. The lock does not
// keep anybody from reading or writing the file; only lockers wait for each other.
bool lock_file(int fd);
bool try_lock_file(int fd);
void unlock_file(int fd);

// Up to `size` bytes from `offset` without moving the append position: the count read (0 at the
// end of the file), or -1.
qint64 read_at(int fd, char* buffer, qint64 size, qint64 offset);
// The bytes written by one write call (a short count means the disk refused the rest), or -1.
qint64 write_file(int fd, const char* data, qint64 size);
qint64 file_size(int fd);
bool truncate_file(int fd, qint64 size);

// Whether everything written so far (sync_file), or at least the data and the length
// (sync_file_data), is on the disk.
bool sync_file(int fd);
bool sync_file_data(int fd);
// Makes a new directory entry in `path`'s directory durable, where the system needs that
// asked separately. Quiet when it cannot.
void sync_directory_of(const QString& path);

} // namespace quillark::platform
