#include "station/line_recorder.h"

#include "station/record_check.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>
#include <algorithm>
#include <set>

namespace quillark::station {

using Clock = std::chrono::steady_clock;

namespace {
constexpr int BATCH = 200; // records per transaction while a backlog is delivered
}

QString default_station_name()
{
    const QString name = QSysInfo::machineHostName();
    return name.isEmpty() ? QStringLiteral("station") : name;
}

// Replaces characters that may be awkward in a file name: line.log and the station Bench 3 give
// line.log.Bench_3.spool.
QString default_spool_path(const QString& log_path, const QString& station)
{
    QString safe = station;
    safe.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    return log_path + QLatin1Char('.') + safe + QStringLiteral(".spool");
}

std::optional<QString> where_programmed_text(const std::vector<LineSighting>& seen)
{
    if (seen.empty())
        return std::nullopt;
    const LineSighting& last = seen.back();
    QString text = QStringLiteral("station %1, port %2, at %3").arg(last.station, last.port, last.ended);
    if (seen.size() > 1)
        text += QStringLiteral(" (%1 times in all)").arg(seen.size());
    return text;
}

static LineSettings completed(LineSettings s)
{
    if (s.station.isEmpty())
        s.station = default_station_name();
    return s;
}

LineRecorder::LineRecorder(const LineSettings& settings, const QString& log_path)
    : m_settings(completed(settings))
    , m_url(parse_database_url(m_settings.database_url))
    , m_spool(m_settings.spool_path.value_or(default_spool_path(log_path, m_settings.station)))
{
    m_logPath = log_path;
    m_markPath = m_spool.path() + QStringLiteral(".mark");
    if (const qint64 n = m_spool.waiting(); n > 0)
        notice(QStringLiteral("%1 records of an earlier run wait in %2 for the line database")
                   .arg(n)
                   .arg(m_spool.path()));
    m_thread = std::thread([this] { run(); });
    std::unique_lock lock(m_lock);
    m_done.wait(lock, [this] { return m_started; });
    if (m_startError) {
        const std::string text = m_startError->toStdString();
        m_stop.request_stop();
        lock.unlock();
        m_thread.join();
        throw LineDatabaseError(text);
    }
}

LineRecorder::~LineRecorder()
{
    {
        std::lock_guard lock(m_lock);
        m_stop.request_stop();
        // Whatever waits on the server now ends at once.
        LineDatabase::interrupt(m_socket);
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    // Every record of this run reached the spool or the database: the next start need not read
    // the log before its present end.
    if (!m_spoolFailed) {
        try {
            const LogTail rest = read_log_tail(
                m_logPath, load_log_mark(m_markPath).value_or(LogPosition {}), m_settings.station);
            save_log_mark(m_markPath, rest.end);
        } catch (const ResultLogError&) {
            // The next start reads the log from the old mark: slower, nothing lost.
        }
    }
}

void LineRecorder::notice(const QString& text)
{
    std::lock_guard lock(m_lock);
    m_notices.push_back(text);
}

std::vector<QString> LineRecorder::take_notices()
{
    std::lock_guard lock(m_lock);
    return std::exchange(m_notices, {});
}

qint64 LineRecorder::delivered_total() const
{
    std::lock_guard lock(m_lock);
    return m_delivered;
}

void LineRecorder::set_db(std::unique_ptr<LineDatabase> db)
{
    {
        // The socket is forgotten before the connection closes, so no interrupt can reach a
        // descriptor that was reused meanwhile.
        std::lock_guard lock(m_lock);
        m_socket = db ? db->socket() : -1;
    }
    m_db = std::move(db);
}

void LineRecorder::lost(const QString& why)
{
    set_db(nullptr);
    std::lock_guard lock(m_lock);
    if (!m_away) {
        m_notices.push_back(QStringLiteral("The line database does not answer: %1. Programming goes on; the "
                                           "records wait in %2 and are delivered when it answers again")
                                .arg(why, m_spool.path()));
    }
    m_away = true;
    m_nextTry = Clock::now() + m_settings.retry;
}

bool LineRecorder::connect_now()
{
    {
        std::lock_guard lock(m_lock);
        const auto limit = std::chrono::seconds(CONNECT_TIMEOUT_S);
        if (m_stop.stop_requested() || (m_connectBefore && Clock::now() + limit > *m_connectBefore))
            return false;
    }
    try {
        set_db(std::make_unique<LineDatabase>(m_url));
        drop_old_claims();
    } catch (const LineDatabaseError& e) {
        lost(QString::fromUtf8(e.what()));
        return false;
    }
    std::lock_guard lock(m_lock);
    if (m_away)
        m_notices.push_back(QStringLiteral("The line database %1 answers again").arg(m_url.display()));
    m_away = false;
    return true;
}

void LineRecorder::drop_old_claims()
{
    // Claims of this station's last run (it died) go at the first connection; later ones, after
    // an outage, would drop the claims of modules in progress now.
    if (m_claimsDropped)
        return;
    m_db->drop_claims(m_settings.station);
    m_claimsDropped = true;
}

void LineRecorder::reconcile()
{
    const LogPosition from = load_log_mark(m_markPath).value_or(LogPosition {});
    LogTail tail = read_log_tail(m_logPath, from, m_settings.station);
    // In a shared log, another station's records are theirs to deliver.
    std::erase_if(tail.records, [&](const StationRecord& r) { return r.station != m_settings.station; });
    if (!tail.bad_lines.empty())
        notice(not_records_text(m_logPath, tail.bad_lines) + QStringLiteral(" (not delivered)"));
    std::set<QString> known;
    for (const QString& id : m_spool.waiting_ids())
        known.insert(id);
    std::vector<QString> unsure;
    for (const StationRecord& r : tail.records) {
        if (!known.count(r.record_id))
            unsure.push_back(r.record_id);
    }
    if (m_db && !unsure.empty()) {
        try {
            for (const QString& id : m_db->known_ids(unsure))
                known.insert(id);
        } catch (const LineDatabaseError& e) {
            lost(QString::fromUtf8(e.what())); // then the database sorts out what it has
        }
    }
    qint64 added = 0;
    try {
        for (const StationRecord& r : tail.records) {
            if (known.insert(r.record_id).second) {
                m_spool.append(r);
                ++added;
            }
        }
        save_log_mark(m_markPath, tail.end);
    } catch (const ResultLogError& e) {
        std::lock_guard lock(m_lock);
        m_spoolFailed = true;
        m_notices.push_back(QString::fromUtf8(e.what()));
    }
    if (added > 0)
        notice(QStringLiteral("%1 records of %2 had not reached the line database; they are delivered now")
                   .arg(added)
                   .arg(m_logPath));
}

void LineRecorder::run()
{
    try {
        set_db(std::make_unique<LineDatabase>(m_url));
        drop_old_claims();
    } catch (const LineDatabaseAway& e) {
        lost(QString::fromUtf8(e.what()));
    } catch (const LineDatabaseError& e) {
        set_db(nullptr);
        std::lock_guard lock(m_lock);
        m_startError = QString::fromUtf8(e.what());
        m_started = true;
        m_done.notify_all();
        return;
    }
    reconcile();
    std::unique_lock lock(m_lock);
    m_started = true;
    m_done.notify_all();
    qint64 backlog = 0; // delivered since the database came back
    while (!m_stop.stop_requested()) {
        const bool due = m_db || Clock::now() >= m_nextTry;
        if (!m_jobs.empty()) {
            std::shared_ptr<Job> job = m_jobs.front();
            m_jobs.pop_front();
            lock.unlock();
            bool answered = false;
            if (m_db || (due && connect_now())) {
                {
                    std::lock_guard running(m_lock);
                    m_running = job;
                }
                try {
                    job->run(*m_db);
                    answered = true;
                } catch (const LineDatabaseError& e) {
                    lost(QString::fromUtf8(e.what()));
                }
            }
            lock.lock();
            m_running.reset();
            job->answered = answered;
            job->done = true;
            m_done.notify_all();
            continue;
        }
        const bool pending = m_spool.has_pending();
        if (pending && due) {
            const bool was_away = m_away;
            lock.unlock();
            int stored = 0;
            std::vector<qint64> bad;
            if (m_db || connect_now()) {
                const RecordSpool::Batch batch = m_spool.pending(BATCH);
                try {
                    if (!batch.records.empty()) {
                        {
                            std::lock_guard on_server(m_lock);
                            m_delivering = true;
                        }
                        m_db->insert(batch.records);
                    }
                    stored = int(batch.records.size());
                    m_spool.delivered(batch);
                    bad = batch.bad_lines;
                } catch (const LineDatabaseError& e) {
                    lost(QString::fromUtf8(e.what()));
                }
            }
            const bool empty = !m_spool.has_pending();
            lock.lock();
            m_delivering = false;
            if (!bad.empty()) {
                // Passed over once, so reported once.
                m_notices.push_back(not_records_text(m_spool.path(), bad)
                    + QStringLiteral(" (passed over; the result log keeps the station's records)"));
            }
            m_delivered += stored;
            if (was_away || backlog > 0)
                backlog += stored;
            if (empty && backlog > 0) {
                m_notices.push_back(
                    QStringLiteral("Delivered %1 waiting records to the line database").arg(backlog));
                backlog = 0;
            }
            ++m_attempts;
            m_done.notify_all();
            continue;
        }
        if (pending)
            m_wake.wait_until(lock, m_nextTry);
        else
            m_wake.wait(lock);
    }
    // Requests still queued are not answered.
    for (const auto& job : m_jobs)
        job->done = true;
    m_jobs.clear();
    m_done.notify_all();
    lock.unlock();
    set_db(nullptr); // on the thread that opened it
}

bool LineRecorder::call(const std::shared_ptr<Job>& job, const StopToken& stop)
{
    const Clock::time_point deadline = Clock::now() + m_settings.lookup_timeout;
    std::unique_lock lock(m_lock);
    if (m_stop.stop_requested())
        return false;
    m_jobs.push_back(job);
    m_wake.notify_all();
    while (!job->done) {
        if (stop.stop_requested() || Clock::now() >= deadline) {
            const auto it = std::find(m_jobs.begin(), m_jobs.end(), job);
            if (it != m_jobs.end())
                m_jobs.erase(it);
            // The server did not answer in time, this request or the delivery it waited behind:
            // end the connection under the statement, so the next module does not wait as well.
            if (Clock::now() >= deadline && (m_running == job || m_delivering))
                LineDatabase::interrupt(m_socket);
            return false;
        }
        m_done.wait_until(lock, std::min(deadline, Clock::now() + STOP_POLL));
    }
    return job->answered;
}

std::optional<std::vector<LineSighting>> LineRecorder::programmed(const QString& module_id)
{
    auto answer = std::make_shared<std::vector<LineSighting>>();
    auto job = std::make_shared<Job>();
    job->run = [module_id, answer](LineDatabase& db) { *answer = db.programmed(module_id); };
    if (!call(job, {}))
        return std::nullopt;
    return *answer;
}

std::optional<LineCheck> LineRecorder::check_module(
    const QString& module_id, const QString& port, const StopToken& stop)
{
    auto answer = std::make_shared<LineCheck>();
    auto job = std::make_shared<Job>();
    job->run = [module_id, port, station = m_settings.station, answer](
                   LineDatabase& db) { *answer = db.check_module(module_id, station, port); };
    if (!call(job, stop))
        return std::nullopt;
    return *answer;
}

std::optional<bool> LineRecorder::release(
    const QString& module_id, const QString& port, const StopToken& stop)
{
    auto answer = std::make_shared<std::optional<bool>>();
    auto job = std::make_shared<Job>();
    job->run = [module_id, port, station = m_settings.station, answer](
                   LineDatabase& db) { *answer = db.release_claim(module_id, station, port); };
    if (!call(job, stop))
        return std::nullopt;
    return answer->value_or(false);
}

void LineRecorder::record(const ModuleRecord& r)
{
    try {
        m_spool.append({ record_id(to_json_line(r)), m_settings.station, r });
    } catch (const ResultLogError&) {
        std::lock_guard lock(m_lock);
        m_spoolFailed = true;
        throw;
    }
    std::lock_guard lock(m_lock);
    m_wake.notify_all();
}

qint64 LineRecorder::flush(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_lock);
    const Clock::time_point deadline = Clock::now() + timeout;
    m_connectBefore = deadline;
    // One more attempt now, even when the database was away a moment ago.
    const qint64 attempts = m_attempts;
    m_nextTry = Clock::now();
    m_wake.notify_all();
    m_done.wait_until(lock, deadline,
        [&] { return !m_spool.has_pending() || (m_away && m_attempts > attempts) || !m_thread.joinable(); });
    // A delivery still waiting on the server ends now; the records stay in the spool.
    if (m_spool.has_pending())
        LineDatabase::interrupt(m_socket);
    lock.unlock();
    return m_spool.waiting();
}

} // namespace quillark::station
