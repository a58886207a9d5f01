/*
 * Renders log entries as JSON Lines or CSV, and passes the text form on to other functions.
 * write_log decodes raw bytes and hands over its output in pieces, while render_log_entries takes
 * chosen rows of decoded entries and returns one buffer. For JSON and CSV both go through
 * append_entry, so an entry looks the same either way. Escaping and quoting happen in the two
 * field writers, which append to the buffer they are given.
 */
#include "devicelog/log_output.h"

#include "devicelog/device_log.h"

#include <array>
#include <cstring>

namespace quillark {
namespace {

// The size at which write_log hands over its buffer. It is a threshold, not a limit: a piece may
// exceed it by the rest of its last entry.
constexpr qsizetype CHUNK = 64 * 1024;

// What a byte needs inside a JSON string: 0 nothing, 1 an escape, 2 a check that it starts a
// valid UTF-8 sequence.
constexpr std::array<quint8, 256> JSON_CLASS = [] {
    std::array<quint8, 256> c {};
    for (int b = 0; b < 0x20; ++b)
        c[std::size_t(b)] = 1;
    c['"'] = 1;
    c['\\'] = 1;
    for (int b = 0x80; b < 0x100; ++b)
        c[std::size_t(b)] = 2;
    return c;
}();

// Length of the valid UTF-8 sequence at p (up to end), or 0 when it is not one: no overlong
// forms, no surrogates, nothing above U+10FFFF.
int utf8_sequence(const uchar* p, const uchar* end)
{
    const uchar b = p[0];
    int n;
    uint cp;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms. Continuation bytes,
    // 0x80 to 0xBF, cannot start a sequence and end in the last branch.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        cp = b & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as invalid, and the bytes after it are not
    // read.
    if (end - p < n)
        return 0;
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 80 would decode to 0, and ED A0 80 to the
    // surrogate 0xD800.
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)))
        || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    return n;
}

void append_json_string(QByteArray& out, const std::optional<QUtf8StringView>& text)
{
    if (!text) {
        out += "null";
        return;
    }
    out += '"';
    const auto* p = reinterpret_cast<const uchar*>(text->data());
    const uchar* const end = p + text->size();
    // Start of the bytes not yet copied. Bytes that need no change are appended in one go, either
    // before an escape or at the end.
    const uchar* run = p;
    while (p < end) {
        const quint8 kind = JSON_CLASS[*p];
        if (kind == 0) {
            ++p;
            continue;
        }
        if (kind == 2) {
            if (const int n = utf8_sequence(p, end)) {
                p += n;
                continue;
            }
        }
        out.append(reinterpret_cast<const char*>(run), p - run);
        switch (*p) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (kind == 2) {
                // Only the one offending byte is replaced and the scan resumes right after it, so
                // two stray bytes give two replacement characters.
                out += "\\ufffd";
            } else {
                constexpr char hex[] = "0123456789abcdef";
                const char escape[] = { '\\', 'u', '0', '0', hex[*p >> 4], hex[*p & 0xF] };
                out.append(escape, sizeof escape);
            }
        }
        run = ++p;
    }
    out.append(reinterpret_cast<const char*>(run), p - run);
    out += '"';
}

// Absent and empty texts both give an empty field, so CSV cannot tell them apart, whereas JSON
// writes null or "".
void append_csv_field(QByteArray& out, const std::optional<QUtf8StringView>& text)
{
    if (!text || text->isEmpty())
        return;
    const char* p = text->data();
    const char* const end = p + text->size();
    bool quote = false;
    for (const char* q = p; q < end && !quote; ++q)
        quote = *q == ',' || *q == '"' || *q == '\n' || *q == '\r';
    if (!quote) {
        out.append(p, text->size());
        return;
    }
    out += '"';
    // Each turn copies up to and including a quote, then adds a second one: a"b becomes "a""b"
    // with the enclosing quotes.
    for (const char* q; (q = static_cast<const char*>(std::memchr(p, '"', std::size_t(end - p))));) {
        out.append(p, q - p + 1);
        out += '"';
        p = q + 1;
    }
    out.append(p, end - p);
    out += '"';
}

void append_entry(QByteArray& out, const LogEntryView& entry, LogOutputFormat format)
{
    // Any format but JSON_LINES is written as CSV, so callers must deal with TEXT before they get
    // here.
    if (format == LogOutputFormat::JSON_LINES)
        append_json_line(out, entry);
    else
        append_csv_record(out, entry);
}

} // namespace

std::optional<LogOutputFormat> log_output_format(std::string_view name)
{
    if (name == "text")
        return LogOutputFormat::TEXT;
    if (name == "jsonl")
        return LogOutputFormat::JSON_LINES;
    if (name == "csv")
        return LogOutputFormat::CSV;
    return std::nullopt;
}

void append_json_line(QByteArray& out, const LogEntryView& entry)
{
    out += "{\"time\":";
    append_json_string(out, entry.timestamp);
    out += ",\"key\":";
    append_json_string(out, entry.key);
    out += ",\"detail\":";
    append_json_string(out, entry.detail);
    out += "}\n";
}

void append_csv_record(QByteArray& out, const LogEntryView& entry)
{
    append_csv_field(out, entry.timestamp);
    out += ',';
    append_csv_field(out, entry.key);
    out += ',';
    append_csv_field(out, entry.detail);
    out += "\r\n";
}

bool write_log(QByteArrayView log, LogOutputFormat format, const std::function<bool(QByteArrayView)>& write)
{
    if (format == LogOutputFormat::TEXT)
        return write_log_text(log, write);

    QByteArray text;
    // Twice the threshold leaves room for the entry that crosses it, so the buffer need not grow
    // unless that entry is very large.
    text.reserve(2 * CHUNK);
    if (format == LogOutputFormat::CSV)
        text.append(LOG_CSV_HEADER.data(), qsizetype(LOG_CSV_HEADER.size()));
    LogDecoder decoder(log);
    DecodedEntry entry;
    QByteArray detail_buffer;
    TextWriter detail(detail_buffer);
    while (decoder.next(entry, detail)) {
        // The view only points into `entry` and `detail`, so it must be rendered before the detail
        // is truncated and the next entry decoded.
        LogEntryView view { entry.timestamp(), std::nullopt, std::nullopt };
        if (entry.key)
            view.key = QUtf8StringView(entry.key->data(), qsizetype(entry.key->size()));
        // An empty detail stays absent, which makes it null in JSON rather than "".
        if (entry.detail_size > 0)
            view.detail = QUtf8StringView(detail.data(), detail.size());
        append_entry(text, view, format);
        detail.truncate(0);
        // Checked between entries, so a piece never ends in the middle of a record.
        if (text.size() >= CHUNK) {
            if (!write(text))
                return false;
            text.resize(0); // keeps the buffer
        }
    }
    // `write` is not called with an empty piece. A log without entries still yields the header in
    // CSV.
    return text.isEmpty() || write(text);
}

QByteArray render_log_entries(
    const LogEntries& entries, std::span<const quint32> rows, LogOutputFormat format)
{
    QByteArray out;
    if (format == LogOutputFormat::TEXT) {
        if (rows.empty())
            return QByteArrayLiteral("No log found");
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // The line feed goes between entries, not after the last one.
            if (i != 0)
                out += '\n';
            append_entry_text(out, entries.view(rows[i]));
        }
        return out;
    }
    if (format == LogOutputFormat::CSV)
        out.append(LOG_CSV_HEADER.data(), qsizetype(LOG_CSV_HEADER.size()));
    for (const quint32 row : rows)
        append_entry(out, entries.view(row), format);
    return out;
}

} // namespace quillark
