#pragma once
// The list of images a command line asks to program, in the order the bootloader gets them, and
// the baud rate option: shared by the programs that program modules from a terminal.
#include "link/merged_image.h"

#include <QString>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

namespace quillark {

// Image files as named on a command line; an empty name means the option was not given.
struct ImageFileOptions {
    QString system_image; // -f: merged or a plain system image ("a4000")
    QString user_app; // -u: merged or a plain user application ("s")
    QString network_info; // -n: always sent whole ("o")
    QString merged; // -m: must be a merged file
    std::vector<std::pair<QString, QString>> raw; // -r: image command and file, in order
    QString test_image; // -t: a system image ("a4000")
};

// Why the list could not be built, with the text exactly as the programs print it
// ("\nCan't open <name>\n", "Failed to extract files\n").
class UpdateListError : public std::runtime_error {
public:
    explicit UpdateListError(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
    QString text() const { return QString::fromStdString(what()); }
};

// -f, -u, -n, -m, -r, -t in that order; merged files become one entry per part. Every file is
// read once (image_file.h) and every entry holds a stream over those bytes, so what the module
// gets is what the files held now, whatever happens to them later. Throws UpdateListError, with
// a refused file's ImageFileError text between line feeds, before any module is touched.
ProgrammingList build_update_list(const ImageFileOptions& files);
// The same list, with a file that cannot be read or is refused reported as its ImageFileError
// (the desktop program shows that text as it is).
ProgrammingList build_update_list_unwrapped(const ImageFileOptions& files);

// A decimal baud rate between 9600 and 921600 (empty: DEFAULT_BAUD_RATE), or the message that refuses it.
std::variant<qint32, QString> parse_baud_rate(const QString& value);

} // namespace quillark
