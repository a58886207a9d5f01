#pragma once
// Replacing a file so that a failure leaves the old one whole: the new content goes to a
// temporary file beside the target, is flushed to disk, and is renamed over the target in one
// step. Saved logs, exports, the raw log file, downloads and the login token cache all go
// through here.
//
// Nothing is ever written in place. What cannot be replaced by a rename is refused with a text
// that says why and left exactly as it was: a directory, FIFO, device node or socket; a regular
// file with more than one hard link (a new file under one name would part it from the others,
// and writing into it could leave every name half written on a full disk); a file whose
// directory takes no new file (read-only) or whose rename fails.
#include "common/output_file.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QSaveFile;

namespace quillark {

enum class FileKind {
    // What the user keeps: a regular file keeps its mode (a new one gets what creating it would
    // have given it); through a symbolic link that is the user's path, the link's target is
    // replaced (it must be a regular file), and the link stays.
    Kept,
    // A secret: the file is readable and writable by its owner only from its first byte, and a
    // symbolic link at the name is replaced itself, never followed.
    Private,
};

// A replacement written in pieces (a download): nothing changes at the name until commit().
// Dropping it uncommitted removes the temporary file.
class AtomicFile {
public:
    // Checks the target and creates the temporary file beside it. Throws FileWriteError.
    AtomicFile(const QByteArray& name, FileKind kind = FileKind::Kept);
    explicit AtomicFile(const QString& path, FileKind kind = FileKind::Kept);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void write(const char* data, qsizetype size); // throws FileWriteError
    void write(const QByteArray& bytes) { write(bytes.constData(), bytes.size()); }
    // Flushes the new content to the disk and renames it over the target. Throws
    // FileWriteError; the target is then as it was.
    void commit();

private:
    void discard();

#if defined(Q_OS_UNIX)
    QByteArray m_target; // the name that is replaced (a link's target for FileKind::Kept)
    QByteArray m_temp;
    int m_fd = -1;
#else
    std::unique_ptr<QSaveFile> m_file;
#endif
};

// Writes `bytes` to the file `name`, given as the bytes the system knows it by (on Unix a file
// name is bytes in no particular encoding). Throws FileWriteError.
void replace_file(const QByteArray& name, const QByteArray& bytes, FileKind kind = FileKind::Kept);

// The same for a file name as text (QFile::encodeName).
void replace_file(const QString& path, const QByteArray& bytes, FileKind kind = FileKind::Kept);

// Text as UTF-8, each "\n" written as the platform's line separator.
void replace_text_file(const QString& path, const QString& text);

} // namespace quillark
