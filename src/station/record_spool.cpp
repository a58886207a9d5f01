#include "station/record_spool.h"

#include "station/record_check.h"
#include "station/result_log.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillark::station {

namespace {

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
        const ssize_t n = ::pread(fd, out.data() + done, std::size_t(out.size() - done), off_t(from + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    out.resize(done);
    return out;
}

} // namespace

RecordSpool::RecordSpool(const QString& path)
    : m_path(path)
{
    const QByteArray name = QFile::encodeName(path);
    m_fd = ::open(name.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0)
        fail("Cannot open the record spool", path);
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        const int saved = errno;
        ::close(m_fd);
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
        ::close(m_fd);
        fail("Cannot read the record spool", path);
    }
    // A line cut short by a crash was never reported done; the record is in the result log.
    const QByteArray all = read_range(m_fd, 0, size);
    const qint64 complete = all.lastIndexOf('\n') + 1;
    if (complete < size) {
        if (::ftruncate(m_fd, off_t(complete)) != 0 || ::fsync(m_fd) != 0) {
            ::close(m_fd);
            fail("Cannot repair the record spool", path);
        }
        m_repaired = size - complete;
    }
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

RecordSpool::~RecordSpool()
{
    if (m_fd >= 0)
        ::close(m_fd); // releases the lock
}

qint64 RecordSpool::size_locked() const
{
    struct stat st { };
    if (::fstat(m_fd, &st) != 0)
        return -1;
    return st.st_size;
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
    if (::fdatasync(m_fd) != 0)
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
        if (::ftruncate(m_fd, 0) == 0) {
            ::fsync(m_fd);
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
