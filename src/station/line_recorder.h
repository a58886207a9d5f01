#pragma once
// A station's link to its line database: it answers "was this module programmed at the line
// before, or is it being programmed elsewhere now?" (the look-up and the claim), and delivers
// the station's records, in order and once each, through a spool file that keeps them while the
// database is away (see record_spool.h). At its start it reads its result log from where the
// last run left it and brings every record the spool missed (see log_delivery.h).
//
// No wait on the server outlives its bound: a look-up waits at most `lookup_timeout` (then the
// record says "not checked across the line"), ends at once when the module's stop comes, and
// one that ran out of time ends the connection under the statement, so the next ones do not
// queue behind a server that stopped answering. The destructor ends what is in progress the
// same way.
//
// One thread of its own owns the database connection (Qt SQL connections belong to the thread
// that opens them). The station's workers call programmed() and record() from any thread; the
// owner reads notices (database lost, back again, records delivered) with take_notices().
#include "common/stop.h"
#include "station/line_database.h"
#include "station/log_delivery.h"
#include "station/record_spool.h"

#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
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
    std::chrono::milliseconds lookup_timeout { 3000 }; // longest a module waits for its look-up
};

QString default_station_name(); // the host name

// "station S, port P, at T" of the latest of `seen` (with "(N times in all)"), or nullopt.
std::optional<QString> where_programmed_text(const std::vector<LineSighting>& seen);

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
    // Thread-safe. The look-up and the claim of a module whose ID was read at `port`; nullopt
    // when the database did not answer within the look-up's limit, or `stop` came first.
    std::optional<LineCheck> check_module(
        const QString& module_id, const QString& port, const StopToken& stop = {});
    // Thread-safe. Ends this station's claim at `port`: true when another station or port
    // claimed the same ID meanwhile; nullopt when the database did not answer.
    std::optional<bool> release(const QString& module_id, const QString& port, const StopToken& stop = {});
    // Thread-safe. Puts the record in the spool (on the disk before it returns) for delivery.
    // Throws ResultLogError.
    void record(const ModuleRecord& r);
    // Waits until every record is delivered, or the database is away, or `timeout` passed, and
    // starts no connection that could outlast it, so the destructor right after it ends within
    // the same bound. Returns how many records still wait in the spool.
    qint64 flush(std::chrono::milliseconds timeout);
    // Thread-safe. Texts for the operator since the last call.
    std::vector<QString> take_notices();

    DuplicatePolicy duplicates() const { return m_settings.duplicates; }
    const QString& station() const { return m_settings.station; }
    QString database() const { return m_url.display(); }
    const QString& spool_path() const { return m_spool.path(); }
    qint64 delivered_total() const;

private:
    // A request of a module's thread, run on the recorder's thread.
    struct Job {
        std::function<void(LineDatabase&)> run;
        bool done = false;
        bool answered = false; // run without an error
    };
    bool call(const std::shared_ptr<Job>& job, const StopToken& stop);
    void reconcile(); // on the thread, at the start
    void drop_old_claims(); // on the thread
    void set_db(std::unique_ptr<LineDatabase> db); // on the thread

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
    std::deque<std::shared_ptr<Job>> m_jobs;
    std::shared_ptr<Job> m_running; // the job on the server now
    bool m_delivering = false; // records are on their way to the server now
    std::vector<QString> m_notices;
    // The recorder is ending: set under m_lock, so that a waiter that looked at it before
    // waiting is woken by the notify that follows.
    StopSource m_stop;
    bool m_away = false; // the database did not answer the last attempt
    qint64 m_attempts = 0; // deliveries tried
    std::optional<QString> m_startError; // a fatal error of the first connection
    bool m_started = false;
    qint64 m_delivered = 0;
    std::chrono::steady_clock::time_point m_nextTry {};
    // No connection is started that could end after this (flush()).
    std::optional<std::chrono::steady_clock::time_point> m_connectBefore;
    int m_socket = -1; // of m_db, for interrupting it from another thread
    bool m_claimsDropped = false; // the thread's only
    bool m_spoolFailed = false; // a record did not reach the spool: the log must be read again
    QString m_logPath;
    QString m_markPath;

    std::unique_ptr<LineDatabase> m_db; // the thread's only
    std::thread m_thread;
};

} // namespace quillark::station
