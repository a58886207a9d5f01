#pragma once
// The line database: the shared record of every station of a production line, in PostgreSQL
// (a server the line's stations share) or in SQLite (one computer), through Qt SQL. Both hold
// the same schema:
//
//   schema_version(version)                     one row: the last migration applied
//   module_attempt(record_id PRIMARY KEY, station, started, ended, port, usb_location,
//                  module_id, registration_code, bootloader_version, purged, boot_expect,
//                  boot_seen, outcome, error, duplicate)          indexed by module_id, started
//   attempt_image(record_id, position, command, file, size, sha256)   one row per image
//
// Times are UTC texts as in the result log (2026-12-15T16:10:00.123Z), so they sort as texts and
// the day is their first ten characters in both databases; booleans are 0/1 (NULL: not asked).
// The record ID is made by the station (see record_id()); a record stored twice is kept once.
// Every statement binds its values: no text from a module or an operator is ever part of SQL.
//
// A LineDatabase is one connection and belongs to the thread that opened it (a Qt SQL rule).
#include "station/result_log.h"

#include <QJsonObject>
#include <QString>
#include <optional>
#include <stdexcept>
#include <vector>

class QSqlError;

namespace quillark::station {

class LineDatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The database could not be reached (server down, no socket, time-out): the station keeps its
// records in the spool. Anything else (a refused login, a missing database) is a plain
// LineDatabaseError and ends the start.
class LineDatabaseAway : public LineDatabaseError {
public:
    using LineDatabaseError::LineDatabaseError;
};

// postgresql://[user[:password]@]host[:port]/dbname[?sslmode=...&...] or sqlite:PATH.
// A host may be a socket directory written %2F-encoded, or given as ?host=/dir as libpq allows.
struct DatabaseUrl {
    enum class Kind { Postgres, Sqlite };
    Kind kind = Kind::Sqlite;
    QString host;
    std::optional<int> port;
    QString user;
    std::optional<QString> password; // only from the URL; never shown
    QString database; // PostgreSQL database name, or the SQLite file
    std::vector<std::pair<QString, QString>> options; // libpq keywords (sslmode, ...)

    // The URL without its password, for every text shown to a person.
    QString display() const;
};

// Throws LineDatabaseError with a text that names the fault (never the password).
DatabaseUrl parse_database_url(const QString& url);

// The URL as given with its password (if any) removed, for a URL that did not parse.
QString redact_url(const QString& url);

struct LineSighting {
    QString station;
    QString port;
    QString ended; // UTC text
};

// The record's ID: the SHA-256 (hex) of its result log line, so a record delivered by its station
// and the same line imported from the station's log later are one record.
QString record_id(const QByteArray& json_line);

// A result log record read back (import, spool). Fields missing from an older log stay empty.
ModuleRecord record_from_json(const QJsonObject& o);

// A record as the line database keeps it: with its ID and the station that made it.
struct StationRecord {
    QString record_id;
    QString station;
    ModuleRecord record;
};

struct YieldRow {
    QString day;
    QString station;
    qint64 attempts = 0;
    qint64 ok = 0;
    qint64 failed = 0;
    qint64 abandoned = 0;
};
struct FailureRow {
    QString error;
    qint64 attempts = 0;
    qint64 modules = 0;
};
struct DuplicateRow {
    QString module_id;
    QString station;
    QString port;
    QString ended;
};
struct ReportFilter {
    std::optional<QString> since; // yyyy-MM-dd, inclusive
    std::optional<QString> until; // yyyy-MM-dd, inclusive
    std::optional<QString> station;
};
struct LineReport {
    std::vector<YieldRow> yield; // by day, then station
    std::vector<FailureRow> failures; // most frequent first
    std::vector<DuplicateRow> duplicates; // IDs programmed successfully more than once, each time
};

class LineDatabase {
public:
    // Connects and applies the migrations this program knows. Throws LineDatabaseAway when the
    // server cannot be reached, LineDatabaseError otherwise.
    explicit LineDatabase(const DatabaseUrl& url);
    ~LineDatabase();
    LineDatabase(const LineDatabase&) = delete;
    LineDatabase& operator=(const LineDatabase&) = delete;

    static int schema_version_known();
    int schema_version();

    // Stores the records and their images, in order, in one transaction; those whose ID was stored
    // before are skipped. Returns how many were new. Throws LineDatabaseAway when the connection
    // is lost, LineDatabaseError otherwise; nothing is stored then.
    int insert(const std::vector<StationRecord>& records);
    // The line's successful attempts at this module ID, oldest first.
    std::vector<LineSighting> programmed(const QString& module_id);
    LineReport report(const ReportFilter& filter);

    const DatabaseUrl& url() const { return m_url; }

private:
    void open();
    void migrate();
    [[noreturn]] void fail(const QString& what, const QSqlError& e);

    DatabaseUrl m_url;
    QString m_connection; // Qt SQL connection name, unique per object
};

} // namespace quillark::station
