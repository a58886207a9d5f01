#pragma once
// The module's event log format: the event codes, the payload layout of each known event and
// the reset reason texts. A log is a run of records, back to back from byte 0, all fields
// little-endian:
//
//   offset 0  u32  timestamp  seconds since 1970-01-01 00:00:00 UTC; 0xFFFFFFFF ends the log
//   offset 4  u16  length     payload bytes, 0 to 65535
//   offset 6  u16  code       event code
//   offset 8       payload    `length` bytes, then 0 to 3 padding bytes up to a multiple of 4
//
// The padding takes part in decoding: a payload is read with its padding, so a 3-byte module ID
// reads the padding byte as the top byte of its value.
#include <QtGlobal>
#include <optional>
#include <span>
#include <string_view>

namespace quillark::devicelog {

inline constexpr quint32 END_OF_LOG = 0xFFFFFFFFu;
inline constexpr qsizetype HEADER_SIZE = 8;

// Codes from 128 to 383 belong to the user's application: "User error code N" with N = code - 128.
inline constexpr quint16 USER_CODE_FIRST = 128;
inline constexpr quint16 USER_CODE_LAST = 383;
// The top of the user range, which the firmware itself uses for radio statistics.
inline constexpr quint16 SATELLITE_STATS_CODE = 383;
inline constexpr quint16 RESET_REASON_CODE = 12;

// Payload length rounded up to the 4-byte boundary the next record starts on.
constexpr qsizetype padded_length(quint16 length)
{
    return (qsizetype(length) + 3) & ~qsizetype(3);
}

// One unsigned little-endian field of a payload layout.
struct LogField {
    std::string_view name;
    int width; // 2, 4 or 8 bytes
};

struct LogEvent {
    std::string_view name;
    // Fields packed without gaps; empty for an event whose payload is not decoded.
    std::span<const LogField> layout;

    constexpr bool has_layout() const { return !layout.empty(); }
    constexpr qsizetype layout_size() const
    {
        qsizetype size = 0;
        for (const LogField& f : layout)
            size += f.width;
        return size;
    }
};

// The known event of a code (0 to 15 and 383), or nullptr.
const LogEvent* find_event(quint16 code);

// Text of a reset reason value, or nothing outside the table.
std::optional<std::string_view> reset_reason_text(quint64 value);

} // namespace quillark::devicelog
