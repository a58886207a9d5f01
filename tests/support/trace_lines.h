#pragma once
// Reads a serial trace file back strictly, as a script would: every line must match the format
// documented in serial_trace.h, or parsing fails with the offending line.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillark::testing {

struct TraceRecord {
    std::int64_t usec = 0;
    char kind = 0; // '>', '<' or '#'
    qsizetype offset = 0; // data lines: position in the chunk
    QByteArray bytes; // data lines: the bytes of this line
    QByteArray event; // event lines: everything after "# "
};

inline bool parse_decimal(const QByteArray& s, std::int64_t& out)
{
    if (s.isEmpty() || (s.size() > 1 && s[0] == '0'))
        return false;
    out = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

// One line without its line feed; nullopt when it does not follow the format.
inline std::optional<TraceRecord> parse_trace_line(const QByteArray& line)
{
    TraceRecord r;
    const qsizetype sp1 = line.indexOf(' ');
    if (sp1 <= 0 || line.size() < sp1 + 3 || line[sp1 + 2] != ' ' || !parse_decimal(line.left(sp1), r.usec))
        return std::nullopt;
    r.kind = line[sp1 + 1];
    const QByteArray rest = line.mid(sp1 + 3);
    if (r.kind == '#') {
        if (rest.isEmpty() || rest[0] == ' ')
            return std::nullopt;
        for (char c : rest) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                return std::nullopt;
        }
        r.event = rest;
        return r;
    }
    if (r.kind != '>' && r.kind != '<')
        return std::nullopt;
    const qsizetype bar = rest.indexOf(" |");
    if (bar < 0 || !rest.endsWith('|'))
        return std::nullopt;
    const QList<QByteArray> fields = rest.left(bar).split(' ');
    std::int64_t offset = 0;
    if (fields.size() < 2 || fields.size() > 33 || !parse_decimal(fields[0], offset))
        return std::nullopt;
    r.offset = qsizetype(offset);
    for (qsizetype i = 1; i < fields.size(); ++i) {
        const QByteArray& h = fields[i];
        if (h.size() != 2 || h != h.toLower())
            return std::nullopt;
        bool ok = false;
        const int v = h.toInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        r.bytes.append(char(v));
    }
    const QByteArray text = rest.mid(bar + 2, rest.size() - bar - 3);
    if (text.size() != r.bytes.size())
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(r.bytes[i]);
        const char shown = (c >= 0x20 && c < 0x7F) ? char(c) : '.';
        if (text[i] != shown)
            return std::nullopt;
    }
    return r;
}

// The whole file; throws std::runtime_error naming the first bad line, a time stamp that goes
// backwards, a continuation line whose offset does not follow its chunk, or a missing line end.
inline std::vector<TraceRecord> read_trace(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read trace " + path.toStdString());
    const QByteArray all = f.readAll();
    if (!all.isEmpty() && !all.endsWith('\n'))
        throw std::runtime_error("trace does not end with a line feed");
    std::vector<TraceRecord> out;
    qsizetype expectedOffset = 0;
    for (const QByteArray& line : all.split('\n')) {
        if (line.isEmpty())
            continue;
        auto r = parse_trace_line(line);
        if (!r)
            throw std::runtime_error("malformed trace line: " + line.toStdString());
        if (!out.empty() && r->usec < out.back().usec)
            throw std::runtime_error("time stamp goes backwards: " + line.toStdString());
        if (r->kind != '#') {
            const bool continues = r->offset != 0;
            if (continues
                && (out.empty() || out.back().kind != r->kind || out.back().usec != r->usec
                    || r->offset != expectedOffset))
                throw std::runtime_error("continuation without its chunk: " + line.toStdString());
            expectedOffset = r->offset + r->bytes.size();
        }
        out.push_back(std::move(*r));
    }
    return out;
}

// Every byte that went one way, in order.
inline QByteArray trace_bytes(const std::vector<TraceRecord>& records, char kind)
{
    QByteArray out;
    for (const TraceRecord& r : records)
        if (r.kind == kind)
            out.append(r.bytes);
    return out;
}

// The event texts, in order.
inline std::vector<std::string> trace_events(const std::vector<TraceRecord>& records)
{
    std::vector<std::string> out;
    for (const TraceRecord& r : records)
        if (r.kind == '#')
            out.push_back(r.event.toStdString());
    return out;
}

} // namespace quillark::testing
