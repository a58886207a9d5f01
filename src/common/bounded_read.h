#pragma once
// Reading a whole file that a user, a device or another program supplied. Such a file is data
// of a known kind with a known greatest size: a name that turns out to be a device, a FIFO or a
// directory, or a file far larger than its kind can be, would otherwise block the reader or fill
// its memory (`/dev/zero` never ends). The file is opened without waiting (a FIFO with no writer
// does not block the open), checked through its descriptor, and read up to the limit; what
// grows past the limit while it is read is refused as well.
#include <QByteArray>
#include <QString>
#include <stdexcept>

namespace quillark {

class FileReadError : public std::runtime_error {
public:
    enum class Step { Open, Read };
    FileReadError(Step step, const QString& reason);
    // Open: the file could not be opened; Read: it could not be read, is of the wrong kind or
    // is too large.
    Step step() const { return m_step; }
    // Why, without the file name ("not a regular file", "No such file or directory").
    const QString& reason() const { return m_reason; }

private:
    Step m_step;
    QString m_reason;
};

// The whole content of the regular file `name` (native bytes on Unix), at most `max_bytes`.
// `kind` names what the file should hold ("a device log") for the error text of one too
// large. Throws FileReadError.
QByteArray read_regular_file(const QByteArray& name, qint64 max_bytes, const QString& kind);

// "8 MiB", "64 KiB", "100 bytes": a limit as people read it in an error text.
QString size_text(qint64 bytes);

} // namespace quillark
