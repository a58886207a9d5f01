#pragma once
// Merged image files: several module images in one file, each behind a 16-byte header with its
// type, payload length and CRC-16/XMODEM. Splitting one yields a programming entry per part, each
// reading a private temporary copy of the part's payload.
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
    // Open stream over the image, or null to open `name`. Parts of a merged file hold a
    // QTemporaryFile here: it stays readable (update_image reopens and rewinds it) and is removed
    // from disk when the last reference goes, so keep the entry list until programming has
    // ended, successfully or not, and then drop it.
    std::shared_ptr<QIODevice> stream {};
};

using ProgrammingList = std::vector<ProgrammingEntry>;

// True when the whole file is a sequence of valid parts (known type, matching CRC, payload
// complete). A file of 16 bytes or less, or whose last bytes are too few for a header, is not
// merged. Throws LinkError "Can't open <name>" when the file cannot be read.
bool is_merged_binary(const QString& file_name);

// Appends one entry per part, in file order. Call only for a file is_merged_binary accepted.
// Throws LinkError "Can't open <name>" when the file cannot be read, and LinkError when a
// temporary file cannot be created or written.
void append_merged_files(const QString& file_name, ProgrammingList& entries);

} // namespace quillark
