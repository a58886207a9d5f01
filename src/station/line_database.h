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
//   module_claim(module_id PRIMARY KEY, station, port, claimed, expires, contested)
//                  a module ID being programmed now: the unique key lets one station hold it
//
// module_attempt.line_check says whether the station's look-up and claim were answered
// ("checked") or not ("not checked across the line"); NULL for records made without them.
//
// Every wait on the server is bounded: connecting by connect_timeout, each statement by the
// server's statement_timeout and, against a server that stopped answering altogether (a hung
// process, a cut cable), by interrupt(), which the owner calls from another thread when its
// own limit passes. Whether the server is away or refuses us is decided from SQLSTATE classes,
// libpq's connection status and ping, and Qt's error types, never from message texts, which
// libpq translates.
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
#include <QStringList>
#include <chrono>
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

// Whether a SQLSTATE says the server is away for now (connection lost, shutting down, starting
// up, out of connections, the statement timed out) rather than refusing what we asked.
bool sqlstate_means_away(const QString& sqlstate);

// How long connecting may take, in seconds (libpq's connect_timeout; it takes no less than 2).
inline constexpr int CONNECT_TIMEOUT_S = 3;
// The server ends a statement that runs longer (statement_timeout).
inline constexpr int STATEMENT_TIMEOUT_MS = 5000;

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

// A station holding the claim on a module ID: it is programming that module now.
struct ClaimHolder {
    QString station;
    QString port;
    QString claimed; // UTC text
};

// What the line says of a module whose identity was just read.
struct LineCheck {
    std::vector<LineSighting> programmed; // successful attempts before, oldest first
    std::optional<ClaimHolder> other; // another port or station claimed the ID and still holds it
    bool claimed = false; // this port now holds the claim
};

// A claim left by a station that died is taken over once it is this old.
inline constexpr std::chrono::minutes CLAIM_EXPIRY { 30 };

// Package: not a period; the yield table is cut by release package instead.
enum class ReportPeriod { Hour, Day, Shift, Package };

// How the report cuts time into periods.
struct ReportPeriods {
    ReportPeriod by = ReportPeriod::Day;
    std::vector<int> shifts; // shift starts, minutes after midnight, ascending (ReportPeriod::Shift)
    bool local_time = false; // periods in this computer's time zone instead of UTC
};

// A release as the report tells releases apart: the same product and version signed twice
// with other images is another release.
struct ReleaseKey {
    QString product;
    QString version;
    QString manifest_sha256;
    bool operator==(const ReleaseKey&) const = default;
};

struct YieldRow {
    QString period; // "2026-12-15", "2026-12-15 16:00" or "2026-12-15 06:00-14:00"; empty by package
    std::optional<ReleaseKey> package; // by package: the release; none for attempts without one
    QString station;
    qint64 attempts = 0;
    qint64 ok = 0;
    qint64 failed = 0;
    qint64 abandoned = 0;
    qint64 duplicates = 0; // attempts flagged as duplicates
    qint64 unchecked = 0; // attempts "not checked across the line"
};
struct ImageRow {
    QString sha256;
    QString file;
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
    std::vector<YieldRow> yield; // by period, then station
    std::vector<FailureRow> failures; // most frequent first
    std::vector<DuplicateRow> duplicates; // IDs programmed successfully more than once, each time
    std::vector<ImageRow> images; // by the image's SHA-256 and name, most attempts first
};

// Parses "06:00,14:00,22:00" into minutes after midnight; nullopt when it is not such a list.
std::optional<std::vector<int>> parse_shifts(const QString& text);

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
    // The look-up and the claim of a module whose identity `station` read at `port`, in one
    // transaction: a claim older than CLAIM_EXPIRY is taken over, a standing one of another
    // port is reported (and marked contested, so its holder learns of this one).
    LineCheck check_module(const QString& module_id, const QString& station, const QString& port);
    // Ends the claim of `station` at `port`. True when another port claimed the same ID while it
    // stood; nullopt when the claim was no longer there.
    std::optional<bool> release_claim(const QString& module_id, const QString& station, const QString& port);
    // Drops every claim of `station` (a station starting again holds none).
    void drop_claims(const QString& station);
    // Record IDs among `ids` that the database holds.
    std::vector<QString> known_ids(const std::vector<QString>& ids);
    LineReport report(const ReportFilter& filter, const ReportPeriods& periods = {});

    // The connection's socket, for interrupt(); -1 when there is none (SQLite).
    int socket() const { return m_socket; }
    // Thread-safe, for another thread while this one waits on the server: ends the connection's
    // socket, so the statement in progress fails at once as a lost connection. The object must
    // still exist; the owner closes it afterwards.
    static void interrupt(int socket);

    const DatabaseUrl& url() const { return m_url; }

private:
    void open();
    void migrate();
    [[noreturn]] void fail(const QString& what, const QSqlError& e);

    bool connection_lost() const;
    int connect_timeout_s() const;
    QStringList pg_options() const;
    QString ping_conninfo() const;

    DatabaseUrl m_url;
    QString m_connection; // Qt SQL connection name, unique per object
    int m_socket = -1;
};

} // namespace quillark::station
