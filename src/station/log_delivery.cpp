#include "station/log_delivery.h"

#include "common/atomic_file.h"
#include "station/record_check.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace quillark::station {

namespace {

// Whether `p` still names the same place in the log: the line before it is the record it names.
bool fits(QFile& log, const LogPosition& p)
{
    if (p.offset == 0)
        return true;
    if (p.offset > log.size() || p.record_id.isEmpty())
        return false;
    const qint64 from = std::max<qint64>(0, p.offset - MAX_LOG_LINE - 1);
    if (!log.seek(from))
        return false;
    QByteArray before = log.read(p.offset - from);
    if (before.size() != p.offset - from || !before.endsWith('\n'))
        return false;
    before.chop(1);
    const qint64 start = before.lastIndexOf('\n') + 1;
    if (start == 0 && from > 0)
        return false;
    return record_id(before.mid(start)) == p.record_id;
}

} // namespace

LogTail read_log_tail(
    const QString& log_path, const LogPosition& from, const QString& station, qint64 max_records)
{
    LogTail out;
    QFile log(log_path);
    if (!log.open(QIODevice::ReadOnly))
        return out; // no log yet: nothing to deliver
    LogPosition at = fits(log, from) ? from : LogPosition {};
    if (!log.seek(at.offset))
        return out;
    out.end = at;
    while (max_records < 0 || qint64(out.records.size()) < max_records) {
        QByteArray line = log.readLine(MAX_LOG_LINE + 1);
        if (line.isEmpty())
            break;
        qint64 length = line.size();
        bool oversize = false;
        if (!line.endsWith('\n')) {
            if (log.atEnd())
                break; // still being written
            // Longer than any record: pass over the rest of it.
            oversize = true;
            bool ended = false;
            while (!ended) {
                const QByteArray more = log.readLine(MAX_LOG_LINE + 1);
                if (more.isEmpty())
                    break;
                length += more.size();
                ended = more.endsWith('\n');
            }
            if (!ended)
                break; // still being written
        }
        at.offset += length;
        ++at.line;
        if (oversize) {
            out.bad_lines.push_back(at.line);
            at.record_id.clear();
            out.end = at;
            continue;
        }
        line.chop(1);
        at.record_id = record_id(line);
        out.end = at;
        if (line.trimmed().isEmpty())
            continue;
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (!doc.isObject() || record_problem(doc.object())) {
            out.bad_lines.push_back(at.line);
            continue;
        }
        ModuleRecord r = record_from_json(doc.object());
        const QString by = r.station.value_or(station);
        out.records.push_back({ at.record_id, by, std::move(r) });
    }
    return out;
}

std::optional<LogPosition> load_log_mark(const QString& mark_path)
{
    QFile f(mark_path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(f.read(4096)).object();
    if (!o.value(QStringLiteral("log_offset")).isDouble())
        return std::nullopt;
    LogPosition p;
    p.offset = qint64(o.value(QStringLiteral("log_offset")).toDouble());
    p.line = qint64(o.value(QStringLiteral("line")).toDouble());
    p.record_id = o.value(QStringLiteral("record_id")).toString();
    if (p.offset < 0 || p.line < 0)
        return std::nullopt;
    return p;
}

void save_log_mark(const QString& mark_path, const LogPosition& p)
{
    QJsonObject o;
    o.insert(QStringLiteral("log_offset"), p.offset);
    o.insert(QStringLiteral("line"), p.line);
    o.insert(QStringLiteral("record_id"), p.record_id);
    try {
        replace_file(mark_path, QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n', FileKind::Private);
    } catch (const FileWriteError& e) {
        throw ResultLogError(QStringLiteral("Cannot write %1: %2").arg(mark_path, e.text()).toStdString());
    }
}

} // namespace quillark::station
