#include "devicelog/device_log.h"

#include "devicelog/log_format.h"

#include <QtEndian>
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <chrono>
#include <cstring>
#include <limits>

namespace quillark {
namespace {

using devicelog::LogEvent;
using devicelog::LogField;

constexpr std::string_view INCOMPLETE_ENTRY = "Incomplete log entry";
constexpr std::string_view INCOMPLETE_PAYLOAD = "Incomplete log payload\n";
constexpr std::string_view UNABLE_TO_DECODE = "Unable to decode\n";
constexpr std::string_view USER_CODE_KEY = "User error code ";
constexpr std::string_view UNKNOWN_CODE_KEY = "Unknown error code ";
constexpr qsizetype TIMESTAMP_SIZE = std::tuple_size_v<LogTimestampText>;

// Key ids: the code and which of its keys, the event's name, "User error code N" or "Unknown
// error code N".
enum KeyKind : quint32 { EVENT_NAME, USER_CODE, UNKNOWN_CODE };
constexpr quint32 key_id(KeyKind kind, quint16 code)
{
    return 3 * quint32(code) + kind;
}

// Two lowercase hex digits of every byte value.
constexpr std::array<char, 512> HEX_PAIRS = [] {
    constexpr char digits[] = "0123456789abcdef";
    std::array<char, 512> pairs {};
    for (int b = 0; b < 256; ++b) {
        pairs[std::size_t(2 * b)] = digits[b >> 4];
        pairs[std::size_t(2 * b + 1)] = digits[b & 0xF];
    }
    return pairs;
}();

// Two decimal digits of every number below 100.
constexpr std::array<char, 200> DECIMAL_PAIRS = [] {
    std::array<char, 200> pairs {};
    for (int n = 0; n < 100; ++n) {
        pairs[std::size_t(2 * n)] = char('0' + n / 10);
        pairs[std::size_t(2 * n + 1)] = char('0' + n % 10);
    }
    return pairs;
}();

// Byte dump at p: every byte as two lowercase hex digits, separated by single spaces; room for
// 3 bytes a byte. Returns the end.
char* put_dump(char* p, QByteArrayView bytes)
{
    for (const char c : bytes) {
        std::memcpy(p, &HEX_PAIRS[2 * std::size_t(static_cast<uchar>(c))], 2);
        p[2] = ' ';
        p += 3;
    }
    return bytes.isEmpty() ? p : p - 1;
}

void append_dump(std::string& out, QByteArrayView bytes)
{
    const std::size_t start = out.size();
    out.resize(start + 3 * std::size_t(bytes.size()));
    out.resize(std::size_t(put_dump(out.data() + start, bytes) - out.data()));
}

} // namespace

// The detail of one entry as the decoder writes it: lines put straight into a text that may
// hold other text before them.
class DetailLines {
public:
    explicit DetailLines(TextWriter& out)
        : m_out(out)
        , m_start(out.size())
    {
    }
    qsizetype size() const { return m_out.size() - m_start; }
    int lines() const { return m_lines; }

    // Starts a new line (a line feed unless it is the first one) with room for n bytes, and
    // gives where to write them; end_line() then takes the end of what was written.
    char* new_line(qsizetype n)
    {
        char* p = m_out.room(n + 1);
        ++m_lines;
        if (size() != 0)
            *p++ = '\n';
        return p;
    }
    void end_line(char* end) { m_out.wrote(end); }

    void add_line(std::string_view text)
    {
        char* p = new_line(qsizetype(text.size()));
        m_lines += int(std::count(text.begin(), text.end(), '\n'));
        end_line(std::copy(text.begin(), text.end(), p));
    }
    // A line of `prefix` followed by a dump of `bytes`.
    void add_dump_line(std::string_view prefix, QByteArrayView bytes)
    {
        char* p = new_line(qsizetype(prefix.size()) + 3 * bytes.size());
        m_lines += int(std::count(prefix.begin(), prefix.end(), '\n'));
        end_line(put_dump(std::copy(prefix.begin(), prefix.end(), p), bytes));
    }

private:
    TextWriter& m_out;
    qsizetype m_start;
    int m_lines = 0;
};

namespace {

// Field line "<name> : 0x%08x(%d)": at least 8 lowercase hex digits (a 64-bit build hash may
// take up to 16), then the value in decimal.
void add_field_line(DetailLines& detail, std::string_view name, quint64 value)
{
    char* p = detail.new_line(qsizetype(name.size()) + 5 + 16 + 1 + 20 + 1);
    p = std::copy(name.begin(), name.end(), p);
    p = std::copy_n(" : 0x", 5, p);
    if (value <= std::numeric_limits<quint32>::max()) {
        // Two digits a byte, most significant first.
        std::memcpy(p, &HEX_PAIRS[2 * (value >> 24)], 2);
        std::memcpy(p + 2, &HEX_PAIRS[2 * ((value >> 16) & 0xFF)], 2);
        std::memcpy(p + 4, &HEX_PAIRS[2 * ((value >> 8) & 0xFF)], 2);
        std::memcpy(p + 6, &HEX_PAIRS[2 * (value & 0xFF)], 2);
        p += 8;
    } else {
        const int hex_digits = (int(std::bit_width(value)) + 3) / 4;
        quint64 rest = value;
        for (int i = hex_digits - 1; i >= 0; --i, rest >>= 4)
            p[i] = HEX_PAIRS[2 * (rest & 0xF) + 1]; // the second digit of a byte below 16
        p += hex_digits;
    }
    *p++ = '(';
    // Most values fit in 32 bits, whose digits come cheaper.
    if (value <= std::numeric_limits<quint32>::max())
        p = std::to_chars(p, p + 10, quint32(value)).ptr;
    else
        p = std::to_chars(p, p + 20, value).ptr;
    *p++ = ')';
    detail.end_line(p);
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
bool decode_fields(const LogEvent& event, quint16 code, QByteArrayView payload, DetailLines& detail)
{
    const char* p = payload.data();
    quint64 value = 0;
    for (const LogField& field : event.layout) {
        value = read_field(p, field.width);
        p += field.width;
        add_field_line(detail, field.name, value);
    }
    if (code != devicelog::RESET_REASON_CODE)
        return true;
    const std::optional<std::string_view> reason = devicelog::reset_reason_text(value);
    if (!reason)
        return false;
    detail.add_line(*reason);
    return true;
}

void add(QByteArray& out, QUtf8StringView text)
{
    out.append(text.data(), text.size());
}

struct TextEstimate {
    std::size_t entries = 0;
    qsizetype text_bytes = 0;
};

// Entries a log gives and the text they take at most, found by hopping from header to header
// so that a list can be allocated once. The bound follows the decoding rules above closely:
// room the entries leave unused is memory the list keeps.
TextEstimate estimate_text(QByteArrayView log)
{
    // Most text of a known event's field lines, and its layout's size, by code (0 to 15, then
    // 383 at 16).
    struct Known {
        qsizetype layout_size = 0;
        qsizetype field_lines = 0;
    };
    std::array<Known, 17> known;
    qsizetype longest_reason = 0;
    for (quint64 value = 0; const auto reason = devicelog::reset_reason_text(value); ++value)
        longest_reason = std::max(longest_reason, qsizetype(reason->size()));
    for (quint16 slot = 0; slot < 17; ++slot) {
        const quint16 code = slot < 16 ? slot : devicelog::SATELLITE_STATS_CODE;
        const LogEvent& event = *devicelog::find_event(code);
        known[slot].layout_size = event.has_layout() ? event.layout_size() : -1;
        for (const LogField& field : event.layout) {
            // Name, " : 0x", hex digits, "(", decimal digits, ")", line feed.
            const int decimal_digits = field.width == 2 ? 5 : field.width == 4 ? 10 : 20;
            known[slot].field_lines
                += qsizetype(field.name.size()) + 5 + std::max(8, 2 * field.width) + 1 + decimal_digits + 2;
        }
        if (code == devicelog::RESET_REASON_CODE)
            known[slot].field_lines += longest_reason;
    }

    TextEstimate e;
    for (qsizetype pos = 0; pos < log.size(); ++e.entries) {
        const qsizetype remaining = log.size() - pos;
        if (remaining < devicelog::HEADER_SIZE) {
            ++e.entries;
            e.text_bytes += qsizetype(INCOMPLETE_ENTRY.size());
            break;
        }
        const char* header = log.data() + pos;
        if (qFromLittleEndian<quint32>(header) == devicelog::END_OF_LOG)
            break;
        const auto length = qFromLittleEndian<quint16>(header + 4);
        const auto code = qFromLittleEndian<quint16>(header + 6);
        const qsizetype padded = devicelog::padded_length(length);
        // A dump (3 bytes a byte) of the payload, behind one line of its own at most.
        qsizetype detail = length == 0 ? 0 : 3 * padded;
        if (length != 0 && remaining - devicelog::HEADER_SIZE < padded) {
            detail += qsizetype(INCOMPLETE_PAYLOAD.size());
        } else if (length != 0 && (code < 16 || code == devicelog::SATELLITE_STATS_CODE)) {
            const Known& k = known[code < 16 ? code : 16];
            if (k.layout_size == padded)
                detail = std::max(detail, k.field_lines);
            else if (k.layout_size > 0)
                detail += qsizetype(UNABLE_TO_DECODE.size());
        }
        e.text_bytes += TIMESTAMP_SIZE + detail;
        pos += devicelog::HEADER_SIZE + padded;
    }
    return e;
}

constexpr std::string_view NO_LOG = "No log found";

} // namespace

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

std::optional<QUtf8StringView> DecodedEntry::timestamp() const
{
    if (!has_timestamp)
        return std::nullopt;
    return QUtf8StringView(timestamp_text.data(), TIMESTAMP_SIZE);
}

bool LogDecoder::next(DecodedEntry& entry, TextWriter& detail)
{
    entry.has_timestamp = false;
    entry.key.reset();
    entry.detail_size = 0;
    entry.detail_lines = 0;
    if (m_done || m_reader.remaining() == 0)
        return false;
    DetailLines lines(detail);
    const qsizetype record_start = m_reader.position();
    if (m_reader.remaining() < devicelog::HEADER_SIZE) {
        m_done = true;
        m_damage = { LogDamage::Kind::HEADER_CUT, m_entries, record_start, m_reader.remaining(),
            devicelog::HEADER_SIZE };
        lines.add_line(INCOMPLETE_ENTRY);
        entry.detail_size = lines.size();
        entry.detail_lines = lines.lines();
        ++m_entries;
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
    std::memcpy(clock, &DECIMAL_PAIRS[2 * (time / 3600)], 2);
    std::memcpy(clock + 3, &DECIMAL_PAIRS[2 * (time / 60 % 60)], 2);
    std::memcpy(clock + 6, &DECIMAL_PAIRS[2 * (time % 60)], 2);
    entry.has_timestamp = true;
    entry.seconds = timestamp;
    try {
        decode_payload(code, length, entry, lines);
    } catch (const IncompleteLogPayload& e) {
        // A payload cut short by the end of the data ends the log.
        lines.add_line(e.what());
        m_done = true;
        m_damage = { LogDamage::Kind::PAYLOAD_CUT, m_entries, record_start,
            m_reader.position() - record_start, devicelog::HEADER_SIZE + qsizetype(length) };
    }
    entry.detail_size = lines.size();
    entry.detail_lines = lines.lines();
    ++m_entries;
    return true;
}

// Each payload is consumed once, so a malformed record never swallows the one after it; only
// a known event whose layout does not apply is read a second time, by the generic rules.
void LogDecoder::decode_payload(quint16 code, quint16 length, DecodedEntry& entry, DetailLines& detail)
{
    if (const LogEvent* event = devicelog::find_event(code)) {
        entry.key = event->name;
        entry.key_id = key_id(EVENT_NAME, code);
        if (length == 0)
            return;
        const qsizetype start = m_reader.position();
        const QByteArrayView payload = read_and_check_completion(m_reader, length);
        if (event->has_layout() && payload.size() == event->layout_size()) {
            if (decode_fields(*event, code, payload, detail))
                return;
        } else if (event->has_layout() && code != devicelog::SATELLITE_STATS_CODE) {
            detail.add_dump_line(UNABLE_TO_DECODE, payload);
            return;
        }
        m_reader.seek(start);
    }

    // Generic rules: user codes, unknown codes, and the known ones sent on from above.
    const auto number_key = [this, &entry, code](KeyKind kind, std::string_view prefix, int number) {
        char digits[8];
        m_key.assign(prefix);
        m_key.append(digits, std::size_t(std::to_chars(digits, digits + sizeof digits, number).ptr - digits));
        entry.key = m_key;
        entry.key_id = key_id(kind, code);
    };
    const bool user_code = code >= devicelog::USER_CODE_FIRST && code <= devicelog::USER_CODE_LAST;
    if (user_code)
        number_key(USER_CODE, USER_CODE_KEY, code - devicelog::USER_CODE_FIRST);
    if (length == 0)
        return; // an unknown code without payload keeps no key
    if (!user_code)
        number_key(UNKNOWN_CODE, UNKNOWN_CODE_KEY, code);
    detail.add_dump_line({}, read_and_check_completion(m_reader, length));
}

LogEntries decode_log(QByteArrayView data)
{
    return decode_log(data, nullptr);
}

LogEntries decode_log(QByteArrayView data, LogEntryFacts* facts)
{
    LogEntries entries;
    const TextEstimate estimate = estimate_text(data);
    LogEntries::Builder builder(entries, estimate.entries, estimate.text_bytes);
    if (facts) {
        facts->times.clear();
        facts->times.reserve(estimate.entries);
        facts->line_counts.clear();
        facts->line_counts.reserve(estimate.entries);
    }
    LogDecoder decoder(data);
    DecodedEntry entry;
    while (decoder.next(entry, builder.text())) {
        builder.add(entry.timestamp(), entry.key, entry.key_id);
        if (facts) {
            facts->times.push_back(entry.has_timestamp ? entry.seconds : LOG_NO_TIME);
            // A timestamp or a key takes one line; a key never has a line break.
            const int lines = std::max(entry.detail_lines, entry.has_timestamp || entry.key ? 1 : 0);
            facts->line_counts.push_back(quint16(std::min(lines, 0xffff)));
        }
    }
    builder.finish();
    if (facts)
        facts->damage = decoder.damage();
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
    QByteArray detail_buffer;
    TextWriter detail(detail_buffer);
    bool first = true;
    while (decoder.next(entry, detail)) {
        if (!first)
            text += '\n';
        first = false;
        LogEntryView view { entry.timestamp(), std::nullopt, std::nullopt };
        if (entry.key)
            view.key = QUtf8StringView(entry.key->data(), qsizetype(entry.key->size()));
        if (entry.detail_size > 0)
            view.detail = QUtf8StringView(detail.data(), detail.size());
        append_entry_text(text, view);
        detail.truncate(0);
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
