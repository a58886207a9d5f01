#include "common/file_names.h"

#include "common/atomic_file.h"
#include "common/output_file.h"

#include <QDir>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quillark {

namespace {

constexpr char16_t ESCAPE_BASE = 0xDC00; // + a byte of 0x80 to 0xFF

// The range starts at 0x80 because a lower byte is valid UTF-8 by itself and so never gets
// escaped; byte 0xE9 becomes U+DCE9.
bool is_escape(QChar c)
{
    return c.unicode() >= ESCAPE_BASE + 0x80 && c.unicode() <= ESCAPE_BASE + 0xFF;
}

bool continuation(uchar b)
{
    return (b & 0xC0) == 0x80;
}

// Length of the valid UTF-8 sequence at `i` (its code point in `cp`), or 0.
int utf8_sequence(const QByteArray& s, qsizetype i, char32_t& cp)
{
    const auto at = [&](qsizetype k) { return uchar(s[k]); };
    const uchar b = at(i);
    int n = 0;
    // Smallest code point that needs n bytes. C0 AF would give 0x2F, below 0x80, so it is refused
    // and both bytes are escaped; accepting it would turn two bytes into a plain "/".
    char32_t min = 0;
    if (b < 0x80) {
        cp = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        n = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        n = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        n = 4, cp = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // Must precede the loop, which would otherwise read past the end of a truncated sequence.
    if (i + n > s.size())
        return 0;
    for (int k = 1; k < n; ++k) {
        if (!continuation(at(i + k)))
            return 0;
        cp = (cp << 6) | (at(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

// Surrogate pairs are skipped whole because the low half of a real character can fall in the
// escape range: U+1F480 is D83D DC80.
bool has_escapes(const QString& name)
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (c.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (is_escape(c))
            return true;
    }
    return false;
}

} // namespace

QString file_name_from_bytes(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        char32_t cp = 0;
        const int n = utf8_sequence(bytes, i, cp);
        if (n == 0) {
            out.append(QChar(char16_t(ESCAPE_BASE + uchar(bytes[i]))));
            // Only the one byte is consumed, so decoding resumes at the next: E2 41 gives U+DCE2
            // and then "A".
            ++i;
            continue;
        }
        out.append(QString::fromUcs4(&cp, 1));
        i += n;
    }
    return out;
}

QByteArray file_name_to_bytes(const QString& name)
{
    if (!has_escapes(name))
        return name.toUtf8();
    QByteArray out;
    qsizetype from = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (c.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (!is_escape(c))
            continue;
        // Ordinary text is encoded a run at a time, from the last escape up to this one, which
        // keeps surrogate pairs together.
        out += QStringView(name).mid(from, i - from).toUtf8();
        out += char(c.unicode() - ESCAPE_BASE);
        from = i + 1;
    }
    out += QStringView(name).mid(from).toUtf8();
    return out;
}

bool open_file_by_name(QFile& file, const QString& name, QIODevice::OpenMode mode)
{
#if defined(Q_OS_UNIX)
    if (has_escapes(name)) {
        int fd = -1;
        if (mode & QIODevice::WriteOnly) {
            // A file we write: the same rules as every other (regular files or new names only).
            OutputFileOptions options;
            options.readable = (mode & QIODevice::ReadOnly) != 0;
            options.truncate = !options.readable;
            options.create_mode = 0666;
            try {
                fd = open_output_file(file_name_to_bytes(name), options).release();
            } catch (const FileWriteError&) {
                errno = errno ? errno : EINVAL;
                return false;
            }
        } else {
            fd = ::open(file_name_to_bytes(name).constData(), O_RDONLY | O_CLOEXEC);
        }
        if (fd < 0)
            return false;
        if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return false;
        }
        return true;
    }
#endif
    file.setFileName(name);
    return file.open(mode);
}

bool make_directory_path(const QString& name)
{
#if defined(Q_OS_UNIX)
    if (has_escapes(name)) {
        const QByteArray path = file_name_to_bytes(name);
        // Each prefix up to a slash, then the whole path.
        for (qsizetype i = 1; i <= path.size(); ++i) {
            if (i < path.size() && path[i] != '/')
                continue;
            const QByteArray prefix = path.left(i);
            if (::mkdir(prefix.constData(), 0777) != 0 && errno != EEXIST)
                return false;
        }
        // EEXIST is also what mkdir reports for a plain file, so only this check proves a
        // directory is there.
        struct stat st { };
        return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
    }
#endif
    return QDir().mkpath(name);
}

QString save_file_by_name(const QString& name, const QByteArray& bytes)
{
    try {
        replace_file(file_name_to_bytes(name), bytes);
    } catch (const FileWriteError& e) {
        return e.text();
    }
    return QString();
}

} // namespace quillark
