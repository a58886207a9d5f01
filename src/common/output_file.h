#pragma once
// Opening a file we write in place (a log we append to, a trace), by the one set of rules every
// writer of a file a user names follows:
//
// - Only a regular file or a new name is written. A directory, FIFO, device node or socket is
//   refused with a text that says what it is, before anything opens it: a FIFO never blocks the
//   program and a device never sees an open().
// - A symbolic link is followed only where the user's own path is that link and its target is
//   a regular file (`follow_link`); paths a program derives itself never follow one.
// - What counts is the file the descriptor refers to: the kind is checked again on the opened
//   descriptor, so a name swapped between the check and the open is refused all the same.
// - The mode of a file that exists is never changed. A file created here gets `create_mode`
//   (reduced by the umask): 0600 for files that hold secrets or device identities.
// - Emptying (`truncate`) happens only after the checks, so a refused file keeps its bytes.
//
// Replacing a file's whole content goes through atomic_file.h instead.
#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace quillark {

// Why a file could not be written: the system's reason ("Permission denied", "No space left on
// device") or the rule that refused it ("a FIFO, not a regular file").
class FileWriteError : public std::runtime_error {
public:
    explicit FileWriteError(const QString& reason)
        : std::runtime_error(reason.toStdString())
    {
    }
    QString text() const { return QString::fromStdString(what()); }
};

struct OutputFileOptions {
    bool append = false; // every write goes to the end (O_APPEND)
    bool truncate = false; // an existing file is emptied once it passed the checks
    bool readable = false; // opened for reading too
    bool follow_link = true; // the name is the user's own: a link to a regular file is followed
    unsigned create_mode = 0644; // for a file created here, before the umask
};

// An open descriptor on a file we write; closed with the object unless released.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(int fd, bool created)
        : m_fd(fd)
        , m_created(created)
    {
    }
    ~OutputFile();
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    int fd() const { return m_fd; }
    bool created() const { return m_created; } // the name did not exist before
    int release(); // the caller owns the descriptor from now on

private:
    int m_fd = -1;
    bool m_created = false;
};

// Opens (or creates) the file `name`, given as the bytes the system knows it by. Throws
// FileWriteError; a refused file is left as it was.
OutputFile open_output_file(const QByteArray& name, const OutputFileOptions& options);

// What a file of this mode is, for refusals: "a FIFO", "a device node", "a directory", ...
QString file_kind_text(unsigned st_mode);

} // namespace quillark
