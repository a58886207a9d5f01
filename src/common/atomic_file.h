#pragma once
// Replacing a file so that a failure leaves the old one whole: the new content goes to a
// temporary file beside the target, is flushed to disk, and is renamed over the target in one
// step. Saved logs, exports, the raw log file and the login token cache all go through here.
#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace quillark {

// The system's reason for a failed write ("Permission denied", "No space left on device").
class FileWriteError : public std::runtime_error {
public:
    explicit FileWriteError(const QString& reason)
        : std::runtime_error(reason.toStdString())
    {
    }
    QString text() const { return QString::fromStdString(what()); }
};

enum class FileKind {
    // What the user keeps: a regular file keeps its mode (a new one gets what creating it would
    // have given it); through a symbolic link the link's target is replaced, not the link; a
    // device node, FIFO or other special file is written in place, as is a regular file with
    // more than one hard link, so that every name keeps seeing the same file.
    Kept,
    // A secret: the file is readable and writable by its owner only from its first byte, and
    // replaces whatever was at the name (a symbolic link included).
    Private,
};

// Writes `bytes` to the file `name`, given as the bytes the system knows it by (on Unix a file
// name is bytes in no particular encoding). Throws FileWriteError.
void replace_file(const QByteArray& name, const QByteArray& bytes, FileKind kind = FileKind::Kept);

// The same for a file name as text (QFile::encodeName).
void replace_file(const QString& path, const QByteArray& bytes, FileKind kind = FileKind::Kept);

// Text as UTF-8, each "\n" written as the platform's line separator.
void replace_text_file(const QString& path, const QString& text);

} // namespace quillark
