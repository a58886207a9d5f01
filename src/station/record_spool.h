#pragma once
// Records on their way to the line database. A station writes every record here (after its
// result log) and a delivery thread sends them on; while the database is away they wait here,
// and a station killed meanwhile finds them at its next start.
//
// The file (by default beside the result log: LOG.STATION.spool) holds one JSON object per line:
//   {"record_id": "<sha256 hex>", "station": "<name>", "record": { ...the result log record... }}
// Each line is written with one write() and flushed to the disk (fsync) before append() returns;
// an incomplete last line left by a crash is removed when the file is opened. Lines are delivered
// in file order. Once every line has been delivered the file is emptied; a line delivered again
// after a crash (stored, but not yet marked delivered) is dropped by the database, which keeps a
// record ID once. The station holds an exclusive lock on the file while it runs, so two stations
// never deliver from one spool. A line that is not a record (damaged, or longer than
// MAX_SPOOL_LINE) is passed over and reported with its line number; it never holds up the lines
// after it. The result log stays the source of truth: what the spool lost, the station finds
// in its log again at its next start (see log_delivery.h).
#include "station/line_database.h"

#include <QString>
#include <mutex>
#include <vector>

namespace quillark::station {

// A record of the result log is far shorter; a longer line was not written by a station.
inline constexpr qint64 MAX_SPOOL_LINE = 256 * 1024;

class RecordSpool {
public:
    // Opens or creates the spool. Throws ResultLogError (also when another station holds it).
    explicit RecordSpool(const QString& path);
    ~RecordSpool();
    RecordSpool(const RecordSpool&) = delete;
    RecordSpool& operator=(const RecordSpool&) = delete;

    // Thread-safe. Returns once the line is on the disk. Throws ResultLogError.
    void append(const StationRecord& r);

    struct Batch {
        std::vector<StationRecord> records;
        qint64 end = 0; // where the batch ends in the file
        qint64 end_line = 0; // lines before `end`
        std::vector<qint64> bad_lines; // numbers (from 1) of lines that are not a record
    };
    // Thread-safe. At most `max` records not yet delivered, oldest first.
    Batch pending(int max) const;
    // Thread-safe. Marks everything up to the batch's end delivered; empties the file when
    // nothing is left.
    void delivered(const Batch& batch);
    // Thread-safe. Whether a line waits for delivery.
    bool has_pending() const;
    // Thread-safe. Records not yet delivered (counted on the disk; lines that are not records
    // do not count).
    qint64 waiting() const;
    // Thread-safe. The IDs of the records not yet delivered.
    std::vector<QString> waiting_ids() const;
    const QString& path() const { return m_path; }
    qint64 repaired_bytes() const { return m_repaired; }

private:
    qint64 size_locked() const;
    Batch read_locked(qint64 at, qint64 line_number, int max) const;

    QString m_path;
    int m_fd = -1;
    mutable std::mutex m_lock;
    qint64 m_delivered = 0; // offset up to which lines are delivered
    qint64 m_deliveredLines = 0; // lines before m_delivered
    qint64 m_repaired = 0;
};

} // namespace quillark::station
