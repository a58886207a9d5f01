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
// never deliver from one spool.
#include "station/line_database.h"

#include <QString>
#include <mutex>
#include <vector>

namespace quillark::station {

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
        int skipped_lines = 0; // lines that were not a record (never written by a station)
    };
    // Thread-safe. At most `max` records not yet delivered, oldest first.
    Batch pending(int max) const;
    // Thread-safe. Marks everything up to `end` delivered; empties the file when nothing is left.
    void delivered(qint64 end);
    // Thread-safe. Whether a line waits for delivery.
    bool has_pending() const;
    // Thread-safe. Records not yet delivered (counted on the disk).
    qint64 waiting() const;
    const QString& path() const { return m_path; }
    qint64 repaired_bytes() const { return m_repaired; }

private:
    qint64 size_locked() const;

    QString m_path;
    int m_fd = -1;
    mutable std::mutex m_lock;
    qint64 m_delivered = 0; // offset up to which lines are delivered
    qint64 m_repaired = 0;
};

} // namespace quillark::station
