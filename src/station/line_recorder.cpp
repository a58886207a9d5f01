/*
 * Keeps programming independent of the line database: record() puts each record in the spool, and
 * one worker thread delivers from there. That thread alone uses m_db; callers reach it through the
 * spool and the queue of lookups. m_lock guards the shared state, m_wake tells the worker that
 * there is something to do, and m_done tells waiting callers that a step has ended. Database calls
 * run without m_lock, so a slow server does not block record().
 */
#include "station/line_recorder.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>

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

static LineSettings completed(LineSettings s)
{
    if (s.station.isEmpty())
        s.station = default_station_name();
    return s;
}

// The station name is filled in first because the default spool path contains it. The constructor
// then waits until the worker has tried to connect once, so a refused login is thrown here, while
// a server that is away lets the start go on.
LineRecorder::LineRecorder(const LineSettings& settings, const QString& log_path)
    : m_settings(completed(settings))
    , m_url(parse_database_url(m_settings.database_url))
    , m_spool(m_settings.spool_path.value_or(default_spool_path(log_path, m_settings.station)))
{
    if (const qint64 n = m_spool.waiting(); n > 0)
        notice(QStringLiteral("%1 records of an earlier run wait in %2 for the line database")
                   .arg(n)
                   .arg(m_spool.path()));
    m_thread = std::thread([this] { run(); });
    std::unique_lock lock(m_lock);
    m_done.wait(lock, [this] { return m_started; });
    if (m_startError) {
        const std::string text = m_startError->toStdString();
        m_stop = true;
        lock.unlock();
        // The thread must be joined before the throw, since destroying a std::thread that is still
        // joinable ends the program.
        m_thread.join();
        throw LineDatabaseError(text);
    }
}

// The worker finishes the step it is in and stops without emptying the spool; call flush() first
// to give waiting records a chance.
LineRecorder::~LineRecorder()
{
    {
        std::lock_guard lock(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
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

// Call it on the worker thread without holding m_lock. Only the change to away gives a notice;
// further failures just move the next try.
void LineRecorder::lost(const QString& why)
{
    m_db.reset();
    std::lock_guard lock(m_lock);
    if (!m_away) {
        m_notices.push_back(QStringLiteral("The line database does not answer: %1. Programming goes on; the "
                                           "records wait in %2 and are delivered when it answers again")
                                .arg(why, m_spool.path()));
    }
    m_away = true;
    m_nextTry = Clock::now() + m_settings.retry;
}

// Treats every database error as a reason to try again later, unlike the first attempt in run(),
// where only LineDatabaseAway is tolerated.
bool LineRecorder::connect_now()
{
    try {
        m_db = std::make_unique<LineDatabase>(m_url);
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

void LineRecorder::run()
{
    try {
        m_db = std::make_unique<LineDatabase>(m_url);
    } catch (const LineDatabaseAway& e) {
        lost(QString::fromUtf8(e.what()));
    } catch (const LineDatabaseError& e) {
        std::lock_guard lock(m_lock);
        m_startError = QString::fromUtf8(e.what());
        m_started = true;
        m_done.notify_all();
        return;
    }
    std::unique_lock lock(m_lock);
    m_started = true;
    m_done.notify_all();
    qint64 backlog = 0; // delivered since the database came back
    while (!m_stop) {
        const bool due = m_db || Clock::now() >= m_nextTry;
        // Lookups go first because a caller is waiting for them with a time limit; a backlog holds
        // them up by one batch at most. While the database is away and no retry is due, the answer
        // is an empty optional at once.
        if (!m_lookups.empty()) {
            std::shared_ptr<Lookup> l = m_lookups.front();
            m_lookups.pop_front();
            lock.unlock();
            std::optional<std::vector<LineSighting>> answer;
            if (m_db || (due && connect_now())) {
                try {
                    answer = m_db->programmed(l->module_id);
                } catch (const LineDatabaseError& e) {
                    lost(QString::fromUtf8(e.what()));
                }
            }
            lock.lock();
            l->answer = std::move(answer);
            l->done = true;
            m_done.notify_all();
            continue;
        }
        const bool pending = m_spool.has_pending();
        if (pending && due) {
            // Read before connect_now() clears the flag, as it decides whether this batch counts
            // as backlog.
            const bool was_away = m_away;
            lock.unlock();
            int stored = 0;
            if (m_db || connect_now()) {
                const RecordSpool::Batch batch = m_spool.pending(BATCH);
                try {
                    if (!batch.records.empty())
                        m_db->insert(batch.records);
                    stored = int(batch.records.size());
                    // Marked only after the insert has committed. If anything fails before this,
                    // the batch stays in the spool and is sent again, and insert() skips what was
                    // stored.
                    m_spool.delivered(batch.end);
                } catch (const LineDatabaseError& e) {
                    lost(QString::fromUtf8(e.what()));
                }
            }
            const bool empty = !m_spool.has_pending();
            lock.lock();
            m_delivered += stored;
            // With 450 records waiting after an outage, the batches of 200, 200 and 50 raise
            // backlog to 450, and a single notice reports that number once the spool is empty.
            if (was_away || backlog > 0)
                backlog += stored;
            if (empty && backlog > 0) {
                m_notices.push_back(
                    QStringLiteral("Delivered %1 waiting records to the line database").arg(backlog));
                backlog = 0;
            }
            // Failed attempts count too, so that flush() can stop waiting when the database is
            // still away.
            ++m_attempts;
            m_done.notify_all();
            continue;
        }
        if (pending)
            m_wake.wait_until(lock, m_nextTry);
        else
            m_wake.wait(lock);
    }
    lock.unlock();
    m_db.reset(); // on the thread that opened it
}

// An empty optional means that no answer is known, through a time-out or a lost database; an empty
// vector means that the line has no successful attempt. After a time-out the shared Lookup stays
// alive until the worker is done with it.
std::optional<std::vector<LineSighting>> LineRecorder::programmed(const QString& module_id)
{
    auto l = std::make_shared<Lookup>();
    l->module_id = module_id;
    std::unique_lock lock(m_lock);
    m_lookups.push_back(l);
    m_wake.notify_all();
    if (!m_done.wait_for(lock, m_settings.lookup_timeout, [&] { return l->done; }))
        return std::nullopt;
    return l->answer;
}

std::optional<QString> LineRecorder::where_programmed(const QString& module_id)
{
    const auto seen = programmed(module_id);
    if (!seen || seen->empty())
        return std::nullopt;
    const LineSighting& last = seen->back();
    QString text = QStringLiteral("station %1, port %2, at %3").arg(last.station, last.port, last.ended);
    if (seen->size() > 1)
        text += QStringLiteral(" (%1 times in all)").arg(seen->size());
    return text;
}

void LineRecorder::record(const ModuleRecord& r)
{
    // The record is spooled before the worker is woken. Taking m_lock for the wake-up means the
    // worker cannot miss it between finding the spool empty and starting to wait.
    m_spool.append({ record_id(to_json_line(r)), m_settings.station, r });
    std::lock_guard lock(m_lock);
    m_wake.notify_all();
}

// Returns how many records still wait, so 0 means all were delivered. It ends early when an
// attempt has finished and the database is still away.
qint64 LineRecorder::flush(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_lock);
    // One more attempt now, even when the database was away a moment ago.
    const qint64 attempts = m_attempts;
    m_nextTry = Clock::now();
    m_wake.notify_all();
    m_done.wait_for(lock, timeout,
        [&] { return !m_spool.has_pending() || (m_away && m_attempts > attempts) || !m_thread.joinable(); });
    lock.unlock();
    return m_spool.waiting();
}

} // namespace quillark::station
