#pragma once
// A station's link to its line database: it answers "was this module programmed at the line
// before?" and delivers the station's records, in order and once each, through a spool file
// that keeps them while the database is away (see record_spool.h).
//
// One thread of its own owns the database connection (Qt SQL connections belong to the thread
// that opens them). The station's workers call programmed() and record() from any thread; the
// owner reads notices (database lost, back again, records delivered) with take_notices().
#include "station/line_database.h"
#include "station/record_spool.h"

#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quillark::station {

// What a station does with a module whose ID the line programmed before.
enum class DuplicatePolicy {
    Flag, // program it; its record and the live view say "duplicate"
    Refuse, // stop before programming; the record says why
};

// The station's line settings, as a front end (command line or window) collects them.
struct LineSettings {
    QString database_url; // postgresql://... or sqlite:PATH
    QString station; // the name in every record; empty: the host name
    DuplicatePolicy duplicates = DuplicatePolicy::Flag;
    std::optional<QString> spool_path; // default: beside the result log
    std::chrono::milliseconds retry { 2000 }; // between attempts to reach a database that is away
    std::chrono::milliseconds lookup_timeout { 10000 }; // longest a module waits for its look-up
};

QString default_station_name(); // the host name

// Where the spool of `station` goes for the result log at `log_path`.
QString default_spool_path(const QString& log_path, const QString& station);

class LineRecorder {
public:
    // Parses the URL, opens the spool and reaches the database. Throws LineDatabaseError for a
    // URL that does not parse, a refused login, a missing database or a schema this program
    // does not know, ResultLogError for a spool it cannot open. A database that does not answer
    // is not an error: the records wait in the spool and a notice says so.
    LineRecorder(const LineSettings& settings, const QString& log_path);
    ~LineRecorder(); // stops the delivery; undelivered records stay in the spool
    LineRecorder(const LineRecorder&) = delete;
    LineRecorder& operator=(const LineRecorder&) = delete;

    // Thread-safe. The line's successful attempts at `module_id`; nullopt when the database did
    // not answer.
    std::optional<std::vector<LineSighting>> programmed(const QString& module_id);
    // Thread-safe. Where the line programmed `module_id` before ("station S, port P, at T"; the
    // latest of several), or nullopt when it did not or the database did not answer.
    std::optional<QString> where_programmed(const QString& module_id);
    // Thread-safe. Puts the record in the spool (on the disk before it returns) for delivery.
    // Throws ResultLogError.
    void record(const ModuleRecord& r);
    // Waits until every record is delivered, or the database is away, or `timeout` passed.
    // Returns how many records still wait in the spool.
    qint64 flush(std::chrono::milliseconds timeout);
    // Thread-safe. Texts for the operator since the last call.
    std::vector<QString> take_notices();

    DuplicatePolicy duplicates() const { return m_settings.duplicates; }
    const QString& station() const { return m_settings.station; }
    QString database() const { return m_url.display(); }
    const QString& spool_path() const { return m_spool.path(); }
    qint64 delivered_total() const;

private:
    struct Lookup {
        QString module_id;
        std::optional<std::vector<LineSighting>> answer;
        bool done = false;
    };

    void run(); // the delivery thread
    bool connect_now(); // on the thread; false when away
    void lost(const QString& why); // on the thread
    void notice(const QString& text);

    LineSettings m_settings;
    DatabaseUrl m_url;
    RecordSpool m_spool;

    mutable std::mutex m_lock;
    std::condition_variable m_wake; // the thread waits for work here
    std::condition_variable m_done; // callers wait for answers and deliveries here
    std::deque<std::shared_ptr<Lookup>> m_lookups;
    std::vector<QString> m_notices;
    bool m_stop = false;
    bool m_away = false; // the database did not answer the last attempt
    qint64 m_attempts = 0; // deliveries tried
    std::optional<QString> m_startError; // a fatal error of the first connection
    bool m_started = false;
    qint64 m_delivered = 0;
    std::chrono::steady_clock::time_point m_nextTry {};

    std::unique_ptr<LineDatabase> m_db; // the thread's only
    std::thread m_thread;
};

} // namespace quillark::station
