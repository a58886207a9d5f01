#include "common/bounded_read.h"

#include <QFile>
#include <algorithm>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QFileInfo>
#endif

namespace quillark {

FileReadError::FileReadError(Step step, const QString& reason)
    : std::runtime_error(reason.toStdString())
    , m_step(step)
    , m_reason(reason)
{
}

QString size_text(qint64 bytes)
{
    constexpr qint64 KIB = 1024;
    if (bytes >= KIB * KIB && bytes % (KIB * KIB) == 0)
        return QStringLiteral("%1 MiB").arg(bytes / (KIB * KIB));
    if (bytes >= KIB && bytes % KIB == 0)
        return QStringLiteral("%1 KiB").arg(bytes / KIB);
    return QStringLiteral("%1 bytes").arg(bytes);
}

static QString too_large(qint64 max_bytes, const QString& kind)
{
    return QStringLiteral("larger than %1, more than %2 can be").arg(size_text(max_bytes), kind);
}

#if defined(Q_OS_UNIX)

static QString last_error()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

QByteArray read_regular_file(const QByteArray& name, qint64 max_bytes, const QString& kind)
{
    using Step = FileReadError::Step;
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        throw FileReadError(Step::Open, last_error());
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { fd };
    struct stat st { };
    if (::fstat(fd, &st) != 0)
        throw FileReadError(Step::Read, last_error());
    if (!S_ISREG(st.st_mode))
        throw FileReadError(Step::Read, QStringLiteral("not a regular file"));
    if (st.st_size > max_bytes)
        throw FileReadError(Step::Read, too_large(max_bytes, kind));

    QByteArray bytes;
    bytes.resize(qsizetype(st.st_size));
    qsizetype have = 0;
    for (;;) {
        // One byte beyond the limit tells a file that grew past it from one that ends there.
        if (have == bytes.size()) {
            if (have > max_bytes)
                throw FileReadError(Step::Read, too_large(max_bytes, kind));
            bytes.resize(qsizetype(std::min<qint64>(max_bytes + 1, qint64(have) + 64 * 1024)));
        }
        const ssize_t got = ::read(fd, bytes.data() + have, size_t(bytes.size() - have));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw FileReadError(Step::Read, last_error());
        if (got == 0)
            break;
        have += got;
    }
    if (have > max_bytes)
        throw FileReadError(Step::Read, too_large(max_bytes, kind));
    bytes.truncate(have);
    return bytes;
}

#else

QByteArray read_regular_file(const QByteArray& name, qint64 max_bytes, const QString& kind)
{
    using Step = FileReadError::Step;
    const QString path = QFile::decodeName(name);
    if (QFileInfo(path).exists() && !QFileInfo(path).isFile())
        throw FileReadError(Step::Read, QStringLiteral("not a regular file"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileReadError(Step::Open, file.errorString());
    if (file.size() > max_bytes)
        throw FileReadError(Step::Read, too_large(max_bytes, kind));
    QByteArray bytes = file.read(max_bytes + 1);
    if (file.error() != QFileDevice::NoError)
        throw FileReadError(Step::Read, file.errorString());
    if (bytes.size() > max_bytes)
        throw FileReadError(Step::Read, too_large(max_bytes, kind));
    return bytes;
}

#endif

} // namespace quillark
