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

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void fail(int error)
{
    throw FileWriteError(reason(error));
}

// 0 when every byte went out, else the errno of the failure.
int write_all(int fd, const char* p, qsizetype left)
{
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

mode_t new_file_mode()
{
    // What creating the file would have given it.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// A regular file that may be replaced by a rename, or refused with the reason.
void check_replaceable(const struct stat& st)
{
    if (!S_ISREG(st.st_mode))
        throw FileWriteError(QStringLiteral("%1, not a regular file").arg(file_kind_text(st.st_mode)));
    if (st.st_nlink > 1) {
        throw FileWriteError(QStringLiteral("it has %1 hard links, and replacing it would part them; "
                                            "it was left as it was")
                                 .arg(qulonglong(st.st_nlink)));
    }
}

void fsync_directory_of(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray dir = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

#endif

} // namespace

#if defined(Q_OS_UNIX)

AtomicFile::AtomicFile(const QByteArray& name, FileKind kind)
    : m_target(name)
{
    // The checks look at the name, not at a descriptor: nothing is ever written through the
    // name, and the rename replaces its directory entry only, so a name swapped after the check
    // (for a device, a link or another file's hard link) cannot make us write into that file.
    struct stat st { };
    bool exists = ::lstat(name.constData(), &st) == 0;
    if (!exists && errno != ENOENT)
        fail(errno);
    if (exists && S_ISLNK(st.st_mode) && kind == FileKind::Kept) {
        // The user's own path is a link: the file it points to is the one to replace, and only
        // a regular one. realpath gives a name without links, so the rename below lands on
        // that file's own directory entry.
        char* real = ::realpath(name.constData(), nullptr);
        if (!real) {
            if (errno == ENOENT)
                throw FileWriteError(QStringLiteral("a symbolic link to a file that does not exist"));
            fail(errno);
        }
        m_target = QByteArray(real);
        std::free(real);
        if (::lstat(m_target.constData(), &st) != 0)
            fail(errno);
        if (!S_ISREG(st.st_mode)) {
            throw FileWriteError(QStringLiteral("a symbolic link to %1, not to a regular file")
                                     .arg(file_kind_text(st.st_mode)));
        }
    }
    // A secret replaces a link at its name rather than writing where the link points.
    if (exists && !(S_ISLNK(st.st_mode) && kind == FileKind::Private))
        check_replaceable(st);

    m_temp = m_target + ".XXXXXX";
    // mkstemp creates the file with mode 0600, so nobody else can read it at any moment.
    m_fd = ::mkstemp(m_temp.data());
    if (m_fd < 0) {
        const int error = errno;
        if (exists) {
            throw FileWriteError(
                QStringLiteral("cannot create its replacement beside it (%1); it was left as it was")
                    .arg(reason(error)));
        }
        fail(error);
    }
    int error = 0;
    if (kind == FileKind::Kept) {
        const bool regular = exists && S_ISREG(st.st_mode);
        const mode_t mode = regular ? (st.st_mode & 07777) : new_file_mode();
        if (regular && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
            // Keeps the owner where we may (as root); elsewhere the new file is ours.
            (void)!::fchown(m_fd, st.st_uid, st.st_gid);
        }
        if (::fchmod(m_fd, mode) != 0)
            error = errno;
    }
    if (error) {
        discard();
        fail(error);
    }
}

AtomicFile::AtomicFile(const QString& path, FileKind kind)
    : AtomicFile(QFile::encodeName(path), kind)
{
}

AtomicFile::~AtomicFile()
{
    discard();
}

void AtomicFile::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
        ::unlink(m_temp.constData());
    }
}

void AtomicFile::write(const char* data, qsizetype size)
{
    if (m_fd < 0)
        throw FileWriteError(QStringLiteral("the file is closed"));
    if (const int error = write_all(m_fd, data, size)) {
        discard();
        fail(error);
    }
}

void AtomicFile::commit()
{
    if (m_fd < 0)
        throw FileWriteError(QStringLiteral("the file is closed"));
    int error = 0;
    if (::fsync(m_fd) != 0)
        error = errno;
    if (::close(m_fd) != 0 && !error)
        error = errno;
    m_fd = -1;
    if (error) {
        ::unlink(m_temp.constData());
        fail(error);
    }
    if (::rename(m_temp.constData(), m_target.constData()) != 0) {
        error = errno;
        ::unlink(m_temp.constData());
        throw FileWriteError(
            QStringLiteral("cannot replace it by rename (%1); it was left as it was").arg(reason(error)));
    }
    // The new directory entry must survive a power cut too.
    fsync_directory_of(m_target);
}

#else

AtomicFile::AtomicFile(const QByteArray& name, FileKind kind)
    : AtomicFile(QFile::decodeName(name), kind)
{
}

AtomicFile::AtomicFile(const QString& path, FileKind kind)
    : m_file(std::make_unique<QSaveFile>(path))
{
    if (!m_file->open(QIODevice::WriteOnly)
        || (kind == FileKind::Private
            && !m_file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)))
        throw FileWriteError(m_file->errorString());
}

AtomicFile::~AtomicFile() = default;

void AtomicFile::discard()
{
    m_file->cancelWriting();
}

void AtomicFile::write(const char* data, qsizetype size)
{
    if (m_file->write(data, size) != size)
        throw FileWriteError(m_file->errorString());
}

void AtomicFile::commit()
{
    if (!m_file->commit())
        throw FileWriteError(m_file->errorString());
}

#endif

void replace_file(const QByteArray& name, const QByteArray& bytes, FileKind kind)
{
    AtomicFile file(name, kind);
    file.write(bytes);
    file.commit();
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
