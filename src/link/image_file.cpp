#include "link/image_file.h"

#include "common/file_names.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quillark {

namespace {

ImageFileError cannot_open(const QString& name, const QString& reason)
{
    return ImageFileError(
        ImageFileError::Kind::CannotOpen, QStringLiteral("Can't open %1").arg(name), reason);
}

ImageFileError not_regular(const QString& name, const char* what)
{
    return ImageFileError(ImageFileError::Kind::NotRegular,
        QStringLiteral("%1 is %2, not a regular file").arg(name, QLatin1String(what)));
}

ImageFileError too_large(const QString& name)
{
    return ImageFileError(ImageFileError::Kind::TooLarge,
        QStringLiteral("%1 is larger than %2 MiB: not an image")
            .arg(name)
            .arg(MAX_IMAGE_BYTES / (1024 * 1024)));
}

#if defined(Q_OS_UNIX)

QString system_reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

void refuse_unless_regular(const QString& name, mode_t mode)
{
    if (S_ISREG(mode))
        return;
    if (S_ISFIFO(mode))
        throw not_regular(name, "a FIFO");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        throw not_regular(name, "a device");
    if (S_ISDIR(mode))
        throw not_regular(name, "a directory");
    if (S_ISSOCK(mode))
        throw not_regular(name, "a socket");
    throw not_regular(name, "something else");
}

struct Descriptor {
    int fd;
    ~Descriptor() { ::close(fd); }
};

#endif

} // namespace

QByteArray read_regular_file(const QString& name)
{
#if defined(Q_OS_UNIX)
    const QByteArray path = file_name_to_bytes(name);
    // Looked at before it is opened: opening a FIFO for reading waits for a writer, and opening
    // a device can act on it (a serial port raises its modem lines).
    struct stat st { };
    if (::stat(path.constData(), &st) != 0)
        throw cannot_open(name, system_reason(errno));
    refuse_unless_regular(name, st.st_mode);
    // Non-blocking, and looked at again once open, in case the name was swapped in between.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        throw cannot_open(name, system_reason(errno));
    const Descriptor closer { fd };
    if (::fstat(fd, &st) != 0)
        throw cannot_open(name, system_reason(errno));
    refuse_unless_regular(name, st.st_mode);
    if (st.st_size > MAX_IMAGE_BYTES)
        throw too_large(name);

    // Read to the end, not to the size seen: a file that grows meanwhile is still read whole, up
    // to the limit.
    QByteArray bytes(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    qsizetype got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got > MAX_IMAGE_BYTES)
                throw too_large(name);
            bytes.resize(std::min<qsizetype>(got * 2 + 4096, MAX_IMAGE_BYTES + 1));
        }
        const ssize_t n = ::read(fd, bytes.data() + got, std::size_t(bytes.size() - got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw cannot_open(name, system_reason(errno));
        }
        if (n == 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    return bytes;
#else
    const QFileInfo info(name);
    if (info.exists() && !info.isFile())
        throw not_regular(name, info.isDir() ? "a directory" : "a device");
    QFile file;
    if (!open_file_by_name(file, name, QIODevice::ReadOnly))
        throw cannot_open(name, file.errorString());
    if (file.size() > MAX_IMAGE_BYTES)
        throw too_large(name);
    QByteArray bytes = file.read(MAX_IMAGE_BYTES + 1);
    if (file.error() != QFileDevice::NoError)
        throw cannot_open(name, file.errorString());
    if (bytes.size() > MAX_IMAGE_BYTES)
        throw too_large(name);
    return bytes;
#endif
}

QByteArray read_image_file(const QString& name)
{
    QByteArray bytes = read_regular_file(name);
    if (bytes.isEmpty())
        throw ImageFileError(ImageFileError::Kind::Empty,
            QStringLiteral("%1 is empty: there is nothing to program").arg(name));
    return bytes;
}

} // namespace quillark
