#pragma once
// Reading an image file to program, for every program that programs one (the updater, the
// desktop program's module and BLE updates, the station, ble_update).
//
// An image is read once, whole, into memory, and what goes to the device is that copy: a file
// that changes or is cut short while a module is being programmed cannot end in a module that
// holds neither version. Only regular files are images (symbolic links to one are followed):
// a FIFO, a device node or a directory is refused before it is opened for reading, so a wrong
// path never blocks and never reaches a device. An empty image is refused too: programming it
// would replace the module's image with nothing.
#include "link/link_errors.h"

#include <QByteArray>
#include <QString>

namespace quillark {

// Far above the flash of any module or BLE adapter (a few MiB), and small enough to hold in
// memory: a larger file is a wrong path (a disk image, a log), refused before it is read.
inline constexpr qint64 MAX_IMAGE_BYTES = qint64(64) * 1024 * 1024;

// Why an image file was refused. text() is one line for the user, naming the file.
class ImageFileError : public LinkError {
public:
    enum class Kind {
        CannotOpen, // "Can't open <name>"; reason() is the system's reason
        NotRegular, // "<name> is a FIFO, not a regular file" (a device, a directory, a socket)
        Empty, // "<name> is empty: there is nothing to program"
        TooLarge, // "<name> is larger than 64 MiB: not an image"
        EmptyPart, // "<name>: its <kind> part is empty"
        RepeatedPart, // "<name> has two <kind> parts"
    };
    ImageFileError(Kind kind, const QString& message, QString reason = {})
        : LinkError(message)
        , m_kind(kind)
        , m_reason(std::move(reason))
    {
    }
    Kind kind() const { return m_kind; }
    const QString& reason() const { return m_reason; }

private:
    Kind m_kind;
    QString m_reason;
};

// The whole file `name` stands for (see common/file_names.h: any bytes). Throws ImageFileError
// for a file that is not a regular file, too large or unreadable; an empty file is returned
// as it is (for callers that only look at a file, such as the merged-file test).
QByteArray read_regular_file(const QString& name);

// An image to program: read_regular_file, and an empty file refused (ImageFileError Empty).
QByteArray read_image_file(const QString& name);

} // namespace quillark
