#pragma once
// Merged image files: several module images in one file, each behind a 16-byte header with its
// type, payload length and CRC-16/XMODEM. Splitting one yields a programming entry per part, each
// reading its own copy of the part's payload.
#include <QIODevice>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quillark {

// Flash address of the system image; its image command is "a" and this in lowercase hex.
inline constexpr std::uint32_t FIRMWARE_START_ADDRESS = 0x4000;

inline const QString IMAGE_COMMAND_SYS_IMG = QStringLiteral("a4000");
inline const QString IMAGE_COMMAND_USER_APP = QStringLiteral("s");
inline const QString IMAGE_COMMAND_NETWORK_INFO = QStringLiteral("o");
inline const QString IMAGE_COMMAND_SYS_IMG_2 = QStringLiteral("S");

// Part types of the merged file format (not to be confused with the BLE adapter's own types).
inline constexpr std::uint16_t FILE_TYPE_SYS_IMG = 1;
inline constexpr std::uint16_t FILE_TYPE_USER_APP = 2;
inline constexpr std::uint16_t FILE_TYPE_NETWORK_INFO = 3;
inline constexpr std::uint16_t FILE_TYPE_SYS_IMG_2 = 4;

inline constexpr int header_length = 16;
inline constexpr std::uint8_t header_version = 0;

// "system image", "user application", "network information", "system image part 2";
// empty for any other value.
QString file_type_name(std::uint16_t file_type);
// "a4000", "s", "o", "S"; empty for any other value.
QString file_type_command(std::uint16_t file_type);

// One image to program: what TarvexaModuleUpdate::update_image takes.
struct ProgrammingEntry {
    QString command; // image command sent to the bootloader ("a4000", "s", "o", "S" or raw)
    QString name; // file to open, or display name when `stream` is set ("fw.bin(system image)")
    // Open stream over the image's bytes, or null to open `name`. The update list holds every
    // image as a buffer read once from its file (see image_file.h); update_image rewinds it and
    // may close it, and reopens a closed one.
    std::shared_ptr<QIODevice> stream {};
};

using ProgrammingList = std::vector<ProgrammingEntry>;

// An open, read-only stream over `bytes`.
std::shared_ptr<QIODevice> image_stream(const QByteArray& bytes);

// True when the bytes are a sequence of valid parts (known type, matching CRC, payload
// complete). 16 bytes or less, or a tail too short for a header, are not merged.
bool is_merged_image(const QByteArray& bytes);
// is_merged_image of the file. Throws ImageFileError (a LinkError, "Can't open <name>" when the
// file cannot be read; see image_file.h for what else is refused).
bool is_merged_binary(const QString& file_name);

// Appends one entry per part of the merged file `file_name` whose bytes are `bytes`, in file
// order, each over a copy of its payload. Before anything is appended, a part with no payload or
// a second part of one type is refused (ImageFileError EmptyPart, RepeatedPart): the module
// would lose an image, or get one only to have it replaced. Throws LinkError for bytes that are
// not a merged file.
void append_merged_parts(const QString& file_name, const QByteArray& bytes, ProgrammingList& entries);
// append_merged_parts of the file, read once (ImageFileError when it cannot be).
void append_merged_files(const QString& file_name, ProgrammingList& entries);

} // namespace quillark
