#pragma once
// The result log is the source of truth for the line database. A station writes each record to
// its log (flushed to the disk), then to its spool; killed between the two, the log holds a
// record the spool never saw. So at every start the station reads its log from where the last
// run left it and hands the spool each record that neither the spool nor the database holds.
//
// Where the last run left it is kept in a mark file beside the spool (SPOOL.mark), one JSON
// object: {"log_offset": N, "line": L, "record_id": "<ID of the line that ends at N>"}. Every
// record of this station before the offset is in the spool or the database. A log that was cut
// or replaced (the line before the offset is not that record any more) is read from its start;
// the database keeps a record ID once, so reading too much costs time, never a double record.
//
// A shared log holds other stations' records too: a record that names another station (its
// "station" field) is theirs to deliver. One without a station field is taken as this
// station's, as `import` takes it.
#include "station/line_database.h"

#include <QString>
#include <vector>

namespace quillark::station {

struct LogPosition {
    qint64 offset = 0;
    qint64 line = 0; // lines before `offset`
    QString record_id; // of the line that ends at `offset`; empty at 0
};

struct LogTail {
    // The records after the position, in order; each with the station it names, or `station`.
    std::vector<StationRecord> records;
    std::vector<qint64> bad_lines; // numbers (from 1) of lines that are not records
    LogPosition end; // after the last whole line
};

// The log's records after `from` (from its start when `from` does not fit the log), at most
// `max_records` of them (negative: all). A last line without its line feed is still being
// written, or was torn by a crash: it is left for later.
LogTail read_log_tail(
    const QString& log_path, const LogPosition& from, const QString& station, qint64 max_records = -1);

// The mark file: nullopt when there is none or it cannot be read.
std::optional<LogPosition> load_log_mark(const QString& mark_path);
// Replaces the mark file (atomically). Throws ResultLogError.
void save_log_mark(const QString& mark_path, const LogPosition& p);

// A result log line is taken as a record only up to this length.
inline constexpr qint64 MAX_LOG_LINE = 256 * 1024;

} // namespace quillark::station
