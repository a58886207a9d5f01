#include "station/record_spool.h"

#include "common/platform/native_file.h"
#include "station/record_check.h"
#include "station/result_log.h"

#include "common/output_file.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cstring>

namespace quillark::station {

namespace {

// Reads errno, so nothing that may change errno can come between the failed call and this one.
[[noreturn]] void fail(const char* what, const QString& path)
{
    throw ResultLogError(
        QStringLiteral("%1 %2: %3")
            .arg(QString::fromLatin1(what), path, QString::fromLocal8Bit(std::strerror(errno)))
            .toStdString());
}

QByteArray read_range(int fd, qint64 from, qint64 to)
{
    QByteArray out;
    out.resize(to - from);
    qint64 done = 0;
    while (done < out.size()) {
        const qint64 n = platform::read_at(fd, out.data() + done, out.size() - done, from + done);
        if (n <= 0)
            break;
        done += n;
    }
    out.resize(done);
    return out;
}

bool is_spool_line(const QByteArray& line)
{
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    return o.value(QStringLiteral("record_id")).isString() && o.value(QStringLiteral("record")).isObject();
}

// Lines are compact JSON with their keys in order: "record" comes first.
const LineFormat& spool_format()
{
    static const LineFormat format { QStringLiteral("record spool"), QStringLiteral("a spooled record"), {},
        is_spool_line, [](const QByteArray& start) { return starts_like(start, "{\"record\":{"); } };
    return format;
}

} // namespace

RecordSpool::RecordSpool(const QString& path)
    : m_path(path)
{
    OutputFileOptions options;
    options.append = true;
    options.readable = true;
    // Its name is derived from the log's, never the user's own: a link there is not followed.
    options.follow_link = false;
    options.create_mode = 0600;
    try {
        m_fd = open_output_file(QFile::encodeName(path), options).release();
    } catch (const FileWriteError& e) {
        throw ResultLogError(
            QStringLiteral("Cannot open the record spool %1: %2").arg(path, e.text()).toStdString());
    }
    if (!platform::try_lock_file(m_fd)) {
        const int saved = errno;
        platform::close_file(m_fd);
        m_fd = -1;
        if (saved == EWOULDBLOCK) {
            throw ResultLogError(
                QStringLiteral("The record spool %1 is in use by another station of the same name "
                               "and log; give each station its own --station or --log")
                    .arg(path)
                    .toStdString());
        }
        errno = saved;
        fail("Cannot lock the record spool", path);
    }
    const qint64 size = size_locked();
    if (size < 0) {
        platform::close_file(m_fd);
        fail("Cannot read the record spool", path);
    }
    // A line cut short by a crash was never reported done; the record is in the result log.
    qint64 complete = 0;
    try {
        complete = check_line_file(m_fd, size, spool_format(), path);
    } catch (const ResultLogError&) {
        platform::close_file(m_fd);
        m_fd = -1;
        throw;
    }
    if (complete < size) {
        if (!platform::truncate_file(m_fd, complete) || !platform::sync_file(m_fd)) {
            platform::close_file(m_fd);
            fail("Cannot repair the record spool", path);
        }
        m_repaired = size - complete;
    }
    platform::sync_directory_of(path);
}

RecordSpool::~RecordSpool()
{
    if (m_fd >= 0)
        platform::close_file(m_fd); // releases the lock
}

qint64 RecordSpool::size_locked() const
{
    return platform::file_size(m_fd);
}

void RecordSpool::append(const StationRecord& r)
{
    QJsonObject o;
    o.insert(QStringLiteral("record_id"), r.record_id);
    o.insert(QStringLiteral("station"), r.station);
    o.insert(QStringLiteral("record"), QJsonDocument::fromJson(to_json_line(r.record)).object());
    const QByteArray bytes = QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';

    std::lock_guard lock(m_lock);
    const qint64 before = size_locked();
    if (!append_whole(m_fd, bytes, before))
        fail("Cannot write the record spool", m_path);
    if (!platform::sync_file_data(m_fd))
        fail("Cannot flush the record spool to the disk", m_path);
}

RecordSpool::Batch RecordSpool::pending(int max) const
{
    std::lock_guard lock(m_lock);
    return read_locked(m_delivered, m_deliveredLines, max);
}

RecordSpool::Batch RecordSpool::read_locked(qint64 at, qint64 line_number, int max) const
{
    Batch out;
    const qint64 size = size_locked();
    out.end = at;
    out.end_line = line_number;
    if (size <= at)
        return out;
    // Read in pieces, so a long backlog does not come into memory at once.
    while (at < size && int(out.records.size()) < max) {
        const QByteArray chunk = read_range(m_fd, at, std::min(size, at + MAX_SPOOL_LINE));
        if (chunk.isEmpty())
            break;
        qint64 from = 0;
        bool whole = false;
        for (qint64 nl = chunk.indexOf('\n'); nl >= 0 && int(out.records.size()) < max;
             nl = chunk.indexOf('\n', from)) {
            whole = true;
            const QByteArray line = chunk.mid(from, nl - from);
            from = nl + 1;
            ++line_number;
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            const QString id = o.value(QStringLiteral("record_id")).toString();
            const QJsonValue record = o.value(QStringLiteral("record"));
            if (!is_record_id(id) || !o.value(QStringLiteral("station")).isString() || !record.isObject()
                || record_problem(record.toObject())) {
                out.bad_lines.push_back(line_number);
                continue;
            }
            out.records.push_back(
                { id, o.value(QStringLiteral("station")).toString(), record_from_json(record.toObject()) });
        }
        if (!whole) {
            // A line longer than any record: pass over it to its end.
            qint64 end = at + chunk.size();
            for (;;) {
                const QByteArray more = read_range(m_fd, end, std::min(size, end + MAX_SPOOL_LINE));
                if (more.isEmpty())
                    break;
                const qint64 nl = more.indexOf('\n');
                if (nl >= 0) {
                    end += nl + 1;
                    break;
                }
                end += more.size();
            }
            if (end > size || (end == size && read_range(m_fd, size - 1, size) != "\n"))
                break; // not complete yet (cannot happen while the station holds the lock)
            out.bad_lines.push_back(++line_number);
            at = end;
            continue;
        }
        at += from;
    }
    out.end = at;
    out.end_line = line_number;
    return out;
}

void RecordSpool::delivered(const Batch& batch)
{
    std::lock_guard lock(m_lock);
    if (batch.end > m_delivered) {
        m_delivered = batch.end;
        m_deliveredLines = batch.end_line;
    }
    if (m_delivered >= size_locked()) {
        // Everything is in the database: start the file afresh.
        if (platform::truncate_file(m_fd, 0)) {
            platform::sync_file(m_fd);
            m_delivered = 0;
            m_deliveredLines = 0;
        }
    }
}

bool RecordSpool::has_pending() const
{
    std::lock_guard lock(m_lock);
    return size_locked() > m_delivered;
}

qint64 RecordSpool::waiting() const
{
    return qint64(waiting_ids().size());
}

std::vector<QString> RecordSpool::waiting_ids() const
{
    std::lock_guard lock(m_lock);
    std::vector<QString> out;
    qint64 at = m_delivered;
    qint64 line = m_deliveredLines;
    for (;;) {
        const Batch b = read_locked(at, line, 1000);
        for (const StationRecord& r : b.records)
            out.push_back(r.record_id);
        if (b.end <= at)
            break;
        at = b.end;
        line = b.end_line;
    }
    return out;
}

} // namespace quillark::station
