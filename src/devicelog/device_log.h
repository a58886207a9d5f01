#pragma once
// Decoder for the module's binary event log (format in log_format.h) and its plain-text
// rendering. One decoder, LogDecoder, walks the records; decode_log collects its entries into a
// list for random access (the log table), write_log_text renders them as they come, so that a
// log of any size is printed in constant memory. Decoding never fails: every defect in the data
// becomes text in an entry.
#include "devicelog/log_entries.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillark {

// Forward reader over log bytes; it never reads past the end of its data.
class LogReader {
public:
    explicit LogReader(QByteArrayView data)
        : m_data(data)
    {
    }
    qsizetype position() const { return m_pos; }
    qsizetype remaining() const { return m_data.size() - m_pos; }
    // Up to n bytes from the current position (fewer at the end of the data).
    QByteArrayView read(qsizetype n)
    {
        const qsizetype take = std::min(n, remaining());
        const QByteArrayView out = m_data.sliced(m_pos, take);
        m_pos += take;
        return out;
    }
    void seek(qsizetype pos) { m_pos = std::clamp<qsizetype>(pos, 0, m_data.size()); }

private:
    QByteArrayView m_data;
    qsizetype m_pos = 0;
};

// A payload that runs past the end of the log. The message is "Incomplete log payload\n"
// followed by the byte dump of what was left.
class IncompleteLogPayload : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Payload of `length` bytes plus its padding to a multiple of 4 (fewer padding bytes when the
// data ends first), as a view into the reader's data. Throws IncompleteLogPayload when fewer
// than `length` bytes remain; the reader is then at the end of the data.
QByteArrayView read_and_check_completion(LogReader& reader, quint16 length);

// Every byte as two lowercase hex digits, separated by single spaces: "0b 00 00 00".
QString bytes_to_str(QByteArrayView bytes);

// Appends a line to an optional multi-line text: the text itself when absent.
void append_newline(std::optional<QString>& detail, const QString& line);

// "%Y-%m-%d %H:%M:%S UTC" of a count of seconds since 1970-01-01 00:00:00 UTC.
using LogTimestampText = std::array<char, 23>;
LogTimestampText log_timestamp_text(quint32 seconds);
QString format_log_timestamp(quint32 seconds);

// One decoded entry, valid until the decoder's next call. Its detail (lines joined by "\n") is
// not here: the decoder writes it to a text of the caller's.
struct DecodedEntry {
    LogTimestampText timestamp_text {};
    bool has_timestamp = false; // false only for a header cut short at the end
    std::optional<std::string_view> key;
    // Stands for the key's text: within one decoder, the same id always comes with the same key.
    quint32 key_id = 0;
    qsizetype detail_size = 0; // bytes of detail written; 0 when absent (a decoded detail never is empty)
    int detail_lines = 0; // lines of the detail; 0 when absent
    quint32 seconds = 0; // the header's time, when has_timestamp

    std::optional<QUtf8StringView> timestamp() const;
};

class DetailLines;

// Where and how a log is damaged, as the decoder met it. A damaged log still decodes up to the
// damage; this says what the entries alone do not: that the rest is missing.
struct LogDamage {
    enum class Kind {
        NONE,
        HEADER_CUT, // fewer bytes than a record header after the last record
        PAYLOAD_CUT, // a record whose payload runs past the end of the data
    };
    Kind kind = Kind::NONE;
    std::size_t whole_entries = 0; // entries decoded in full before the damage
    qsizetype offset = 0; // byte offset of the damaged record (or of the stray bytes)
    qsizetype present = 0; // bytes of it in the data
    qsizetype needed = 0; // bytes it takes: a header's 8 for HEADER_CUT, header and payload otherwise

    explicit operator bool() const { return kind != Kind::NONE; }
    friend bool operator==(const LogDamage&, const LogDamage&) = default;
};

// Walks the records of a log, one entry per call.
class LogDecoder {
public:
    explicit LogDecoder(QByteArrayView log)
        : m_reader(log)
    {
    }
    // Decodes the next entry into `entry`, writing its detail to `detail`; false when the log
    // has ended.
    bool next(DecodedEntry& entry, TextWriter& detail);
    // What ended the log early, once next() has returned the damaged entry.
    const LogDamage& damage() const { return m_damage; }

private:
    void decode_payload(quint16 code, quint16 length, DecodedEntry& entry, DetailLines& detail);

    LogReader m_reader;
    bool m_done = false;
    std::size_t m_entries = 0;
    LogDamage m_damage;
    std::string m_key; // "User error code N" and "Unknown error code N"
    quint32 m_day = 0xFFFFFFFFu; // day of m_day_text; no day number gets this large
    LogTimestampText m_day_text {};
};

// Time of an entry in seconds since 1970-01-01 00:00:00 UTC; LOG_NO_TIME for an entry without
// a timestamp (a record header cut short). A record's time is 32 bits and 0xFFFFFFFF ends the
// log, so no entry has that time.
inline constexpr quint32 LOG_NO_TIME = 0xFFFFFFFFu;

// What the log view needs of every entry besides its texts, known while decoding.
struct LogEntryFacts {
    std::vector<quint32> times; // per entry: its time, or LOG_NO_TIME
    // Per entry: the most lines any of its three texts takes (0 when all are absent),
    // saturating at 65535.
    std::vector<quint16> line_counts;
    LogDamage damage;
};

// Decodes the whole log, in log order. Never throws and never reads past the data.
LogEntries decode_log(QByteArrayView data);
// The same, filling `facts` (when given) for each entry.
LogEntries decode_log(QByteArrayView data, LogEntryFacts* facts);

// One entry's text: the title line "====<timestamp> <key>====" (the title without leading or
// trailing spaces), then its detail lines if it has any. No line feed before or after.
void append_entry_text(QByteArray& out, const LogEntryView& entry);

// Title line "====<timestamp> <key>====" and the detail lines of every entry, joined by "\n"
// without a final line feed; "No log found" for an empty or absent list.
QString log_to_string(const LogEntries& entries);
QString log_to_string(const std::optional<LogEntries>& entries);

// Decodes the log and hands the UTF-8 text log_to_string(decode_log(log)) would give to `write`
// in pieces of about 64 KiB, entry by entry, without building the whole text. Stops and returns
// false as soon as `write` returns false.
bool write_log_text(QByteArrayView log, const std::function<bool(QByteArrayView)>& write);

} // namespace quillark
