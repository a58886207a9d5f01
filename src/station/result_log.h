#pragma once
// The station's result log: one record per module attempt, appended as one line to a JSON Lines
// file (and optionally to a CSV file). Each record is written with a single write() on a file
// opened for appending and flushed to the disk (fsync) before append() returns, so a crash or a
// power cut can lose at most the record being written. A line torn by such a crash is cut off
// when the file is opened next, so readers never meet half a record after a good one.
//
// A user may name the wrong file. A file is appended to only when it is empty or is one of
// ours (its first line is one of our records, or the CSV header); an incomplete last line is
// removed only when it begins like one of our lines. Anything else stops the start with the
// file untouched. Readers set aside a damaged or oversize line, say where it is, and go on.
#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

namespace quillark::station {

class ResultLogError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The longest line taken as a record. A record holds an ID, a few image names, checksums and
// short texts: a few kilobytes. A longer line was never written by a station, and holding it
// whole would let one damaged file take any amount of memory.
inline constexpr qint64 MAX_RECORD_LINE = 1024 * 1024;

// How the lines of one kind of file of ours are recognised when it is opened for appending.
struct LineFormat {
    QString what; // "result log", for texts
    QString first_line; // what its first line is: "a record", "the CSV header"
    QByteArray header; // written as the first line of an empty file, when not empty
    std::function<bool(const QByteArray&)> is_first_line; // a complete first line (no line feed)
    // The start of an incomplete last line (at most its first 64 bytes): one of ours, torn.
    std::function<bool(const QByteArray&)> begins_like_line;
};
const LineFormat& result_log_format();
const LineFormat& result_csv_format();
// True when `start` and `marker` agree as far as the shorter goes (a torn line may end inside
// the marker).
bool starts_like(const QByteArray& start, const QByteArray& marker);

// Checks the file open for reading at `fd`, of `size` bytes: it must be empty or one of ours.
// Returns where its complete lines end; bytes after that are an incomplete last line of ours,
// to be removed. Throws ResultLogError ("Cannot open the <what> <path>: ...") when the file is
// not one of ours; nothing is changed then.
qint64 check_line_file(int fd, qint64 size, const LineFormat& format, const QString& path);

// Writes `bytes` at the end of the file open at `fd` (opened for appending) in one write. On a
// failed or short write the file is cut back to `size_before`, so no part of a line stays behind.
// False, with errno set, on failure.
bool append_whole(int fd, const QByteArray& bytes, qint64 size_before);

// An append-only file of whole lines. Every append takes an exclusive lock on the file, so
// several stations may share one log.
class LineFile {
public:
    // Opens or creates the file (mode 0644 before the umask): a regular file or a new name,
    // through a symbolic link only to a regular file. Throws ResultLogError, also when the
    // file is not one of `format`'s. A file found empty gets the format's header as its first
    // line, written under the same lock as the check, so two stations starting on one new
    // file write it once.
    explicit LineFile(const QString& path, const LineFormat& format = result_log_format());
    ~LineFile();
    LineFile(const LineFile&) = delete;
    LineFile& operator=(const LineFile&) = delete;

    // Appends `line` (which must not hold a line feed) and a line feed with one write, then
    // fsync. On a failed or short write the file is cut back to where it was. Throws
    // ResultLogError.
    void append_line(const QByteArray& line);
    // Bytes of an incomplete last line removed when the file was opened.
    qint64 repaired_bytes() const { return m_repaired; }
    bool was_empty() const { return m_wasEmpty; }
    const QString& path() const { return m_path; }

private:
    void write_locked(const QByteArray& line); // the caller holds the file lock

    QString m_path;
    int m_fd = -1;
    qint64 m_repaired = 0;
    bool m_wasEmpty = true;
};

struct ImageRecord {
    QString command; // image command sent to the bootloader
    QString file; // file name; a merged file's part carries its kind: "fw.bin(system image)"
    // Of the image file's bytes, which the module stores. The transfer pads the last block, so
    // more bytes go over the wire than `size` says.
    qint64 size = 0;
    QString sha256; // lowercase hex
};

// Outcomes as they appear in the log.
inline const QString OUTCOME_OK = QStringLiteral("ok");
inline const QString OUTCOME_FAILED = QStringLiteral("failed");
inline const QString OUTCOME_ABANDONED = QStringLiteral("abandoned");

// The signed release package the images were taken from: which release a module carries.
struct PackageRecord {
    QString product; // may be empty: a package need not name one
    QString version;
    QString manifest_sha256; // lowercase hex, of manifest.json's bytes as signed
    QString key_id; // the minisign key that signed it, 16 hex digits
    bool operator==(const PackageRecord&) const = default;
};

struct ModuleRecord {
    QDateTime started; // UTC
    QDateTime ended;
    QString port;
    std::optional<QString> usb_location;
    QString module_id; // empty when it was never read
    QString registration_code;
    QString bootloader_version;
    std::vector<ImageRecord> images;
    std::optional<bool> purged; // absent when no purge was asked for
    std::optional<QString> boot_expect; // the text awaited after the boot, when asked for
    std::optional<bool> boot_seen;
    QString outcome; // OUTCOME_*
    QString error; // the exact failure text; empty on success
    QString hint; // one line of advice on the failure ("Hint: ..."), when there is one
    // The module ID was programmed before in this log, or was at another port while this one
    // was programmed (both records are flagged).
    bool duplicate = false;
    // With a line database only (absent otherwise): the station that made the record, and
    // whether the line database answered the module's look-up and claim (LINE_CHECKED) or not
    // (LINE_NOT_CHECKED).
    std::optional<QString> station;
    std::optional<QString> line_check;
    // With a release package only; a record without one has no "package" member at all, so
    // logs of stations that program loose files stay as they were.
    std::optional<PackageRecord> package;
};

inline const QString LINE_CHECKED = QStringLiteral("checked");
inline const QString LINE_NOT_CHECKED = QStringLiteral("not checked across the line");

QByteArray to_json_line(const ModuleRecord& r);
QByteArray csv_header();
// The header of CSV files begun before the package columns were added at the end; rows go to
// such a file in its own columns.
QByteArray csv_header_without_package();
// One physical line: line breaks inside a field are written as the two characters \n (or \r).
QByteArray to_csv_line(const ModuleRecord& r, bool package_columns = true);
QString utc_text(const QDateTime& t); // 2026-12-15T16:10:00.123Z

// A line of a result log that is not a record: damaged, or longer than MAX_RECORD_LINE.
struct SetAsideLine {
    qint64 line = 0; // 1 for the first line
    qint64 offset = 0; // of its first byte in the file
    qint64 length = 0; // without the line feed
    bool too_long = false;
};
// "line 7 (at byte 1234) is not a record" / "... is longer than any record (N bytes)".
QString set_aside_text(const SetAsideLine& l);

// The records of a JSON Lines log; lines that are not a JSON object are set aside and counted.
struct LogContents {
    std::vector<QJsonObject> records;
    int skipped_lines = 0;
    std::vector<SetAsideLine> set_aside;
};
LogContents read_result_log(const QString& path);
// The same, record by record in file order, without holding them (`records` stays empty).
LogContents scan_result_log(const QString& path, const std::function<void(const QJsonObject&)>& on_record);

class ResultLog {
public:
    // Opens the JSON Lines log and, when given, the CSV file (its header is written when it is
    // new). Reads the module IDs already programmed successfully in the log. Throws
    // ResultLogError.
    explicit ResultLog(const QString& jsonl_path, const std::optional<QString>& csv_path = {});

    // Thread-safe. Returns once the record is on the disk. Throws ResultLogError.
    void append(const ModuleRecord& r);

    // Thread-safe. Marks `module_id` as being programmed at `port` and says whether it is a
    // duplicate: programmed successfully before in this log, or in progress at another port.
    // The claims at other ports that this one makes duplicates are flagged too, and their ports
    // added to `also_flagged` when it is given.
    bool claim(const QString& module_id, const QString& port, std::vector<QString>* also_flagged = nullptr);
    // Ends the claim; a success makes the ID count as programmed. True when the claim was
    // flagged by a later claim of the same ID at another port.
    bool release(const QString& module_id, const QString& port, bool programmed);

    qint64 repaired_bytes() const;
    // Lines of the log that were not records when it was opened.
    const std::vector<SetAsideLine>& set_aside() const { return m_setAside; }
    const QString& path() const { return m_jsonl.path(); }

private:
    mutable std::mutex m_lock;
    LineFile m_jsonl;
    std::optional<LineFile> m_csv;
    bool m_csvPackageColumns = true; // false for a file begun with the older header
    std::set<QString> m_programmed;
    std::vector<SetAsideLine> m_setAside;
    struct Claim {
        QString module_id;
        QString port;
        bool flagged = false; // the same ID came to another port meanwhile
    };
    std::vector<Claim> m_inProgress;
};

} // namespace quillark::station
