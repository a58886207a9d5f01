#pragma once
// The decoded log in the three forms a person or a script reads it in:
//
//   text   the rendering of log_to_string: per entry a title line "====<time> <key>====",
//          then the detail lines; "No log found" for a log without entries.
//   jsonl  JSON Lines: one object per entry and line, {"time":..,"key":..,"detail":..}, each
//          member a string or null when the entry has no such field; a detail's lines are
//          joined by "\n" inside its string. Nothing at all for a log without entries.
//   csv    RFC 4180: the header record "time,key,detail", then one record per entry, each
//          ended by CR LF; a field holding a comma, a double quote, CR or LF is quoted, with
//          double quotes doubled (a detail of several lines is one quoted field). An absent
//          field is empty.
//
// Texts are UTF-8; a byte sequence that is not valid UTF-8 becomes U+FFFD in JSON, so every line
// parses. Every writer renders entry by entry into pieces of about 64 KiB, so a log of any size
// is written in constant memory beyond the log itself.
#include "devicelog/log_entries.h"

#include <QByteArray>
#include <QByteArrayView>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace quillark {

enum class LogOutputFormat { TEXT, JSON_LINES, CSV };

// "text", "jsonl" or "csv".
std::optional<LogOutputFormat> log_output_format(std::string_view name);

// The CSV header record, CR LF included.
inline constexpr std::string_view LOG_CSV_HEADER = "time,key,detail\r\n";

// One entry as a JSON line, line feed included.
void append_json_line(QByteArray& out, const LogEntryView& entry);
// One entry as a CSV record, CR LF included.
void append_csv_record(QByteArray& out, const LogEntryView& entry);

// Decodes the log and hands its rendering in `format` to `write`, in pieces, entry by entry.
// For TEXT this is write_log_text. Stops and returns false as soon as `write` returns false.
bool write_log(QByteArrayView log, LogOutputFormat format, const std::function<bool(QByteArrayView)>& write);

// The rendering in `format` of the entries of `entries` at `rows` (indexes, in the order
// given), as the whole log's rendering would show those entries: in TEXT the same lines that
// the whole text has for them, joined by "\n" without a final line feed ("No log found" when
// `rows` is empty); in the other formats their lines or records.
QByteArray render_log_entries(
    const LogEntries& entries, std::span<const quint32> rows, LogOutputFormat format);

} // namespace quillark
