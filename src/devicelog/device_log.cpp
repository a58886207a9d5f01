#include "device_log.h"

#include "log_format.h"

#include <QtEndian>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>

namespace quillark {
namespace {

using devicelog::LogEvent;
using devicelog::LogField;

constexpr std::string_view INCOMPLETE_ENTRY = "Incomplete log entry";
constexpr std::string_view INCOMPLETE_PAYLOAD = "Incomplete log payload\n";
constexpr std::string_view UNABLE_TO_DECODE = "Unable to decode\n";
constexpr std::string_view USER_CODE_KEY = "User error code ";
constexpr std::string_view UNKNOWN_CODE_KEY = "Unknown error code ";

// Byte dump: every byte as two lowercase hex digits, separated by single spaces.
void append_dump(std::string& out, QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    constexpr char HEX_DIGITS[] = "0123456789abcdef";
    const std::size_t start = out.size();
    out.resize(start + std::size_t(3 * bytes.size() - 1), ' ');
    char* p = out.data() + start;
    for (const char c : bytes) {
        const auto b = static_cast<uchar>(c);
        p[0] = HEX_DIGITS[b >> 4];
        p[1] = HEX_DIGITS[b & 0xF];
        p += 3;
    }
}

// Starts a new line of a detail: a line feed unless it is the first one.
std::string& new_line(std::string& detail)
{
    if (!detail.empty())
        detail += '\n';
    return detail;
}

// Field line "<name> : 0x%08x(%d)": at least 8 lowercase hex digits (a 64-bit build hash may
// take up to 16), then the value in decimal. Built in one buffer and appended at once.
void append_field_line(std::string& out, std::string_view name, quint64 value)
{
    char line[64 + 5 + 16 + 1 + 20 + 1]; // field names are short; a longer one is cut below
    name = name.substr(0, 64);
    char* p = std::copy(name.begin(), name.end(), line);
    p = std::copy_n(" : 0x", 5, p);
    char* hex_end = std::to_chars(p, p + 16, value, 16).ptr;
    if (const auto digits = hex_end - p; digits < 8) {
        std::copy_backward(p, hex_end, p + 8);
        std::fill_n(p, 8 - digits, '0');
        hex_end = p + 8;
    }
    p = hex_end;
    *p++ = '(';
    p = std::to_chars(p, p + 20, value).ptr;
    *p++ = ')';
    out.append(line, std::size_t(p - line));
}

quint64 read_field(const char* p, int width)
{
    switch (width) {
    case 2:
        return qFromLittleEndian<quint16>(p);
    case 4:
        return qFromLittleEndian<quint32>(p);
    default:
        return qFromLittleEndian<quint64>(p);
    }
}

// Field lines of a payload that is exactly its layout's size. False for a reset reason outside
// the table: the generic rules then dump the payload as well, below its field line.
bool decode_fields(const LogEvent& event, quint16 code, QByteArrayView payload, std::string& detail)
{
    const char* p = payload.data();
    quint64 value = 0;
    for (const LogField& field : event.layout) {
        value = read_field(p, field.width);
        p += field.width;
        append_field_line(new_line(detail), field.name, value);
    }
    if (code != devicelog::RESET_REASON_CODE)
        return true;
    const std::optional<std::string_view> reason = devicelog::reset_reason_text(value);
    if (!reason)
        return false;
    new_line(detail) += *reason;
    return true;
}

void add(QByteArray& out, QUtf8StringView text)
{
    out.append(text.data(), text.size());
}

// One entry's text: the title line "====<timestamp> <key>====" (the title without leading or
// trailing spaces), then its detail lines if it has any. No line feed before or after.
void append_entry_text(QByteArray& out, const LogEntryView& e)
{
    out += "====";
    const qsizetype title = out.size();
    if (e.timestamp)
        add(out, *e.timestamp);
    out += ' ';
    if (e.key)
        add(out, *e.key);
    qsizetype end = out.size();
    while (end > title && out.constData()[end - 1] == ' ')
        --end;
    out.truncate(end);
    qsizetype first = title;
    while (first < end && out.constData()[first] == ' ')
        ++first;
    out.remove(title, first - title);
    out += "====";
    if (e.detail && !e.detail->isEmpty()) {
        out += '\n';
        add(out, *e.detail);
    }
}

constexpr std::string_view NO_LOG = "No log found";

} // namespace

QByteArrayView read_and_check_completion(LogReader& reader, quint16 length)
{
    const QByteArrayView payload = reader.read(devicelog::padded_length(length));
    if (payload.size() < length) {
        std::string message(INCOMPLETE_PAYLOAD);
        append_dump(message, payload);
        throw IncompleteLogPayload(message);
    }
    return payload;
}

QString bytes_to_str(QByteArrayView bytes)
{
    std::string dump;
    append_dump(dump, bytes);
    return QString::fromLatin1(dump.data(), qsizetype(dump.size()));
}

void append_newline(std::optional<QString>& detail, const QString& line)
{
    if (detail)
        *detail += QLatin1Char('\n') + line;
    else
        detail = line;
}

LogTimestampText log_timestamp_text(quint32 seconds)
{
    using namespace std::chrono;
    const year_month_day date { sys_days { days { seconds / 86400 } } };
    const quint32 time = seconds % 86400;
    LogTimestampText text;
    char* p = text.data();
    const auto put = [&p](unsigned value, int width, char after) {
        for (int i = width - 1; i >= 0; --i, value /= 10)
            p[i] = char('0' + value % 10);
        p[width] = after;
        p += width + 1;
    };
    put(unsigned(int(date.year())), 4, '-');
    put(unsigned(date.month()), 2, '-');
    put(unsigned(date.day()), 2, ' ');
    put(time / 3600, 2, ':');
    put(time / 60 % 60, 2, ':');
    put(time % 60, 2, ' ');
    std::memcpy(p, "UTC", 3);
    return text;
}

QString format_log_timestamp(quint32 seconds)
{
    const LogTimestampText text = log_timestamp_text(seconds);
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

LogEntryView DecodedEntry::view() const
{
    LogEntryView v;
    if (has_timestamp)
        v.timestamp = QUtf8StringView(timestamp_text.data(), qsizetype(timestamp_text.size()));
    if (key)
        v.key = QUtf8StringView(key->data(), qsizetype(key->size()));
    if (!detail.empty())
        v.detail = QUtf8StringView(detail.data(), qsizetype(detail.size()));
    return v;
}

bool LogDecoder::next(DecodedEntry& entry)
{
    entry.has_timestamp = false;
    entry.key.reset();
    entry.detail.clear();
    if (m_done || m_reader.remaining() == 0)
        return false;
    if (m_reader.remaining() < devicelog::HEADER_SIZE) {
        m_done = true;
        entry.detail = INCOMPLETE_ENTRY;
        return true;
    }
    const char* header = m_reader.read(devicelog::HEADER_SIZE).data();
    const auto timestamp = qFromLittleEndian<quint32>(header);
    const auto length = qFromLittleEndian<quint16>(header + 4);
    const auto code = qFromLittleEndian<quint16>(header + 6);
    if (timestamp == devicelog::END_OF_LOG) {
        m_done = true;
        return false;
    }
    // Records come in time order: most fall on the day of the one before, whose date is kept.
    if (timestamp / 86400 != m_day) {
        m_day = timestamp / 86400;
        m_day_text = log_timestamp_text(m_day * 86400);
    }
    entry.timestamp_text = m_day_text;
    const quint32 time = timestamp % 86400;
    char* clock = entry.timestamp_text.data() + 11;
    for (const quint32 part : { time / 3600, time / 60 % 60, time % 60 }) {
        clock[0] = char('0' + part / 10);
        clock[1] = char('0' + part % 10);
        clock += 3;
    }
    entry.has_timestamp = true;
    try {
        decode_payload(code, length, entry);
    } catch (const IncompleteLogPayload& e) {
        // A payload cut short by the end of the data ends the log.
        new_line(entry.detail) += e.what();
        m_done = true;
    }
    return true;
}

// Each payload is consumed once, so a malformed record never swallows the one after it; only
// a known event whose layout does not apply is read a second time, by the generic rules.
void LogDecoder::decode_payload(quint16 code, quint16 length, DecodedEntry& entry)
{
    if (const LogEvent* event = devicelog::find_event(code)) {
        entry.key = event->name;
        if (length == 0)
            return;
        const qsizetype start = m_reader.position();
        const QByteArrayView payload = read_and_check_completion(m_reader, length);
        if (event->has_layout() && payload.size() == event->layout_size()) {
            if (decode_fields(*event, code, payload, entry.detail))
                return;
        } else if (event->has_layout() && code != devicelog::SATELLITE_STATS_CODE) {
            append_dump(new_line(entry.detail) += UNABLE_TO_DECODE, payload);
            return;
        }
        m_reader.seek(start);
    }

    // Generic rules: user codes, unknown codes, and the known ones sent on from above.
    const auto number_key = [this](std::string_view prefix, int number) {
        char digits[8];
        m_key.assign(prefix);
        m_key.append(digits, std::size_t(std::to_chars(digits, digits + sizeof digits, number).ptr - digits));
        return std::string_view(m_key);
    };
    const bool user_code = code >= devicelog::USER_CODE_FIRST && code <= devicelog::USER_CODE_LAST;
    if (user_code)
        entry.key = number_key(USER_CODE_KEY, code - devicelog::USER_CODE_FIRST);
    if (length == 0)
        return; // an unknown code without payload keeps no key
    if (!user_code)
        entry.key = number_key(UNKNOWN_CODE_KEY, code);
    append_dump(new_line(entry.detail), read_and_check_completion(m_reader, length));
}

LogEntries decode_log(QByteArrayView data)
{
    LogEntries entries;
    LogDecoder decoder(data);
    DecodedEntry entry;
    while (decoder.next(entry))
        entries.append(entry.view());
    return entries;
}

QString log_to_string(const LogEntries& entries)
{
    if (entries.empty())
        return QString::fromLatin1(NO_LOG.data(), qsizetype(NO_LOG.size()));
    QByteArray text;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i != 0)
            text += '\n';
        append_entry_text(text, entries.view(i));
    }
    return QString::fromUtf8(text);
}

QString log_to_string(const std::optional<LogEntries>& entries)
{
    return entries ? log_to_string(*entries) : log_to_string(LogEntries {});
}

bool write_log_text(QByteArrayView log, const std::function<bool(QByteArrayView)>& write)
{
    constexpr qsizetype CHUNK = 64 * 1024;
    QByteArray text;
    text.reserve(2 * CHUNK);
    LogDecoder decoder(log);
    DecodedEntry entry;
    bool first = true;
    while (decoder.next(entry)) {
        if (!first)
            text += '\n';
        first = false;
        append_entry_text(text, entry.view());
        if (text.size() >= CHUNK) {
            if (!write(text))
                return false;
            text.resize(0); // keeps the buffer
        }
    }
    if (first)
        text = QByteArray(NO_LOG.data(), qsizetype(NO_LOG.size()));
    return text.isEmpty() || write(text);
}

} // namespace quillark
