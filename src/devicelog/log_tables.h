#pragma once
// The module's event codes, the payload layout of each known event and the reset reason texts.
#include <QString>
#include <QtGlobal>
#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace quillark::devicelog {

// Code at the top of the user range that the firmware itself uses for radio statistics.
inline constexpr quint16 SATELLITE_STATS_CODE = 383;
inline constexpr quint16 USER_CODE_FIRST = 128;
inline constexpr quint16 USER_CODE_LAST = 383;
inline constexpr quint16 RESET_REASON_CODE = 12;

struct LogField {
    const char* name;
    int width; // 2, 4 or 8 bytes, little-endian, unsigned
};

struct LogLayout {
    std::span<const LogField> fields;
    int size; // sum of the field widths
};

// Name of a known event code (0 to 15 and 383), else nullptr.
const char* event_name(quint16 code);
// Payload layout of a known event, or nullptr for events that carry no decodable payload.
const LogLayout* event_layout(quint16 code);
// Text of a reset reason value, or nullptr outside the table.
const char* reset_reason_text(quint64 value);

// Keys every decoded list shares instead of storing them per entry: the 17 event names (codes
// 0 to 15, then 383), then "User error code 0" to "User error code 255".
inline constexpr int SHARED_KEY_COUNT = 17 + 256;
// Index of a known code's name among the shared keys; the code must have a name.
int named_key_index(quint16 code);
// Index of "User error code N" for a code from USER_CODE_FIRST to USER_CODE_LAST.
int user_key_index(quint16 code);
// Text of a shared key, 0 <= index < SHARED_KEY_COUNT.
std::string_view shared_key(int index);

} // namespace quillark::devicelog
