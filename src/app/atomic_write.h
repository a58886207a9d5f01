#pragma once
// Writing files that replace what the user already has (saved logs, exports): the content goes
// to a temporary file beside the target, which replaces the target only once it was written
// completely, so a failed write leaves the old file as it was.
#include <QByteArray>
#include <QString>
#include <stdexcept>

namespace quillark {

class FileWriteError : public std::runtime_error {
public:
    explicit FileWriteError(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
    QString text() const { return QString::fromStdString(what()); }
};

// Raw bytes, unchanged. Throws FileWriteError with the system's reason.
void write_file_atomically(const QString& path, const QByteArray& bytes);

// Text as UTF-8; each "\n" becomes the platform's line separator. Throws FileWriteError.
void write_text_file_atomically(const QString& path, const QString& text);

} // namespace quillark
