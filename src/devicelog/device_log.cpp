#include "device_log.h"

#include "log_tables.h"

#include <QStringBuilder>
#include <array>
#include <string>

namespace quillark {
namespace {

using devicelog::LogLayout;

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr quint32 END_OF_LOG = 0xFFFFFFFFu;
constexpr qsizetype HEADER_SIZE = 8;

quint64 read_le(const char* p, int width)
{
    quint64 v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | static_cast<quint8>(p[i]);
    return v;
}

void append_dump(std::string& out, QByteArrayView bytes)
{
    const std::size_t start = out.size();
    const auto n = static_cast<std::size_t>(bytes.size());
    if (n == 0)
        return;
    out.resize(start + n * 3 - 1);
    char* dst = out.data() + start;
    for (std::size_t i = 0; i < n; ++i) {
        const auto b = static_cast<quint8>(bytes[static_cast<qsizetype>(i)]);
        if (i != 0)
            *dst++ = ' ';
        *dst++ = kHexDigits[b >> 4];
        *dst++ = kHexDigits[b & 0xF];
    }
}

void append_decimal(std::string& out, quint64 v)
{
    char buf[20];
    int n = 20;
    do {
        buf[--n] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    out.append(buf + n, static_cast<std::size_t>(20 - n));
}

// "<name> : 0x%08x(%d)"; the hex part grows past 8 digits for wide values (the 64-bit build hash).
void append_field_line(std::string& out, const char* name, quint64 v)
{
    out.append(name);
    out.append(" : 0x");
    int digits = 8;
    while (digits < 16 && (v >> (4 * digits)) != 0)
        ++digits;
    char hex[16];
    for (int i = 0; i < digits; ++i)
        hex[i] = kHexDigits[(v >> (4 * (digits - 1 - i))) & 0xF];
    out.append(hex, static_cast<std::size_t>(digits));
    out.push_back('(');
    append_decimal(out, v);
    out.push_back(')');
}

// A detail text under construction, kept as Latin-1 bytes (every text the decoder produces is
// ASCII) in a buffer reused from entry to entry, and turned into a QString once per entry.
class Detail {
public:
    explicit Detail(std::string& scratch)
        : m_text(scratch)
    {
        m_text.clear();
    }
    // Starts a new line: the first one needs no separator.
    std::string& line()
    {
        if (m_present)
            m_text.push_back('\n');
        m_present = true;
        return m_text;
    }
    std::optional<QString> take() const
    {
        if (!m_present)
            return std::nullopt;
        return QString::fromLatin1(m_text.data(), static_cast<qsizetype>(m_text.size()));
    }

private:
    std::string& m_text;
    bool m_present = false;
};

// Reads a payload and its padding; false (with the incomplete-payload text added to the
// detail) when the data ends before `length` bytes.
bool read_payload(LogReader& reader, quint16 length, QByteArrayView& payload, Detail& detail)
{
    payload = reader.read((qsizetype(length) + 3) & ~qsizetype(3));
    if (payload.size() >= length)
        return true;
    std::string& line = detail.line();
    line.append("Incomplete log payload\n");
    append_dump(line, payload);
    return false;
}

QString numbered_key(const char* prefix, int number)
{
    std::string text(prefix);
    append_decimal(text, static_cast<quint64>(number));
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Keys are shared between entries rather than built for each one.
const QString& known_key(quint16 code)
{
    static const std::array<QString, 17> keys = [] {
        std::array<QString, 17> k;
        for (quint16 c = 0; c < 16; ++c)
            k[c] = QString::fromLatin1(devicelog::event_name(c));
        k[16] = QString::fromLatin1(devicelog::event_name(devicelog::SATELLITE_STATS_CODE));
        return k;
    }();
    return keys[code < 16 ? code : 16];
}

const QString& user_key(quint16 code)
{
    static const std::array<QString, 256> keys = [] {
        std::array<QString, 256> k;
        for (int n = 0; n < 256; ++n)
            k[static_cast<std::size_t>(n)] = numbered_key("User error code ", n);
        return k;
    }();
    return keys[code - devicelog::USER_CODE_FIRST];
}

// Field lines of a payload that matches its layout. Returns false for a reset reason outside
// the table, which then takes the generic path as well.
bool decode_fields(const LogLayout& layout, quint16 code, QByteArrayView payload, Detail& detail)
{
    const char* p = payload.data();
    quint64 last = 0;
    for (const devicelog::LogField& field : layout.fields) {
        last = read_le(p, field.width);
        p += field.width;
        append_field_line(detail.line(), field.name, last);
    }
    if (code != devicelog::RESET_REASON_CODE)
        return true;
    if (const char* reason = devicelog::reset_reason_text(last)) {
        detail.line().append(reason);
        return true;
    }
    return false;
}

// Decodes one record whose header has been read; false when decoding must stop.
bool decode_record(LogReader& reader, quint16 length, quint16 code, LogEntry& entry, std::string& scratch)
{
    Detail detail(scratch);
    bool generic = true;
    bool keep_going = true;

    if (devicelog::event_name(code)) {
        entry.key = known_key(code);
        if (length == 0)
            return true;
        const qsizetype start = reader.position();
        QByteArrayView payload;
        if (!read_payload(reader, length, payload, detail)) {
            entry.detail = detail.take();
            return false;
        }
        const LogLayout* layout = devicelog::event_layout(code);
        if (layout && payload.size() == layout->size) {
            generic = !decode_fields(*layout, code, payload, detail);
        } else if (layout && code != devicelog::SATELLITE_STATS_CODE) {
            std::string& line = detail.line();
            line.append("Unable to decode\n");
            append_dump(line, payload);
            generic = false;
        }
        if (generic)
            reader.seek(start); // the generic rules below read the payload again
    }

    if (generic) {
        const bool user_code = code >= devicelog::USER_CODE_FIRST && code <= devicelog::USER_CODE_LAST;
        if (user_code)
            entry.key = user_key(code);
        if (length != 0) {
            if (!user_code)
                entry.key = numbered_key("Unknown error code ", code);
            QByteArrayView payload;
            if (read_payload(reader, length, payload, detail))
                append_dump(detail.line(), payload);
            else
                keep_going = false;
        }
    }
    entry.detail = detail.take();
    return keep_going;
}

// Days since 1970-01-01 to a proleptic Gregorian date.
void civil_from_days(qint64 days, int& year, int& month, int& day)
{
    days += 719468;
    const qint64 era = days / 146097;
    const qint64 doe = days - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

void put2(char* dst, int v)
{
    dst[0] = static_cast<char>('0' + v / 10);
    dst[1] = static_cast<char>('0' + v % 10);
}

} // namespace

QByteArray read_and_check_completion(LogReader& reader, quint16 length)
{
    std::string scratch;
    Detail detail(scratch);
    QByteArrayView payload;
    if (!read_payload(reader, length, payload, detail))
        throw IncompleteLogPayload(*detail.take());
    return payload.toByteArray();
}

QString bytes_to_str(QByteArrayView bytes)
{
    std::string out;
    append_dump(out, bytes);
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

void append_newline(std::optional<QString>& detail, const QString& line)
{
    if (detail)
        *detail += QLatin1Char('\n') + line;
    else
        detail = line;
}

QString format_log_timestamp(quint32 seconds)
{
    int year = 0, month = 0, day = 0;
    civil_from_days(seconds / 86400, year, month, day);
    const quint32 rest = seconds % 86400;
    // A 32-bit count of seconds ends in 2106: the year always has four digits.
    char buf[23];
    buf[0] = static_cast<char>('0' + year / 1000);
    buf[1] = static_cast<char>('0' + year / 100 % 10);
    put2(buf + 2, year % 100);
    buf[4] = '-';
    put2(buf + 5, month);
    buf[7] = '-';
    put2(buf + 8, day);
    buf[10] = ' ';
    put2(buf + 11, static_cast<int>(rest / 3600));
    buf[13] = ':';
    put2(buf + 14, static_cast<int>(rest / 60 % 60));
    buf[16] = ':';
    put2(buf + 17, static_cast<int>(rest % 60));
    buf[19] = ' ';
    buf[20] = 'U';
    buf[21] = 'T';
    buf[22] = 'C';
    return QString::fromLatin1(buf, sizeof buf);
}

// Number of entries decode_log can produce at most, found by hopping from header to header, so
// that the list is allocated once: growing a list of millions of entries costs more than this.
static std::size_t count_records(QByteArrayView data)
{
    std::size_t count = 0;
    qsizetype pos = 0;
    while (pos < data.size()) {
        ++count;
        if (data.size() - pos < HEADER_SIZE)
            break;
        const char* header = data.data() + pos;
        if (read_le(header, 4) == END_OF_LOG) {
            --count;
            break;
        }
        pos += HEADER_SIZE + ((static_cast<qsizetype>(read_le(header + 4, 2)) + 3) & ~qsizetype(3));
    }
    return count;
}

LogEntries decode_log(QByteArrayView data)
{
    LogEntries entries;
    entries.reserve(count_records(data));
    LogReader reader(data);
    std::string scratch;
    while (reader.remaining() > 0) {
        if (reader.remaining() < HEADER_SIZE) {
            entries.push_back(
                LogEntry { std::nullopt, std::nullopt, QStringLiteral("Incomplete log entry") });
            break;
        }
        const char* header = reader.read(HEADER_SIZE).data();
        const auto timestamp = static_cast<quint32>(read_le(header, 4));
        const auto length = static_cast<quint16>(read_le(header + 4, 2));
        const auto code = static_cast<quint16>(read_le(header + 6, 2));
        if (timestamp == END_OF_LOG)
            break;
        LogEntry& entry = entries.emplace_back();
        entry.timestamp = format_log_timestamp(timestamp);
        if (!decode_record(reader, length, code, entry, scratch))
            break;
    }
    return entries;
}

QString log_to_string(const LogEntries& entries)
{
    if (entries.empty())
        return QStringLiteral("No log found");
    qsizetype size = 0;
    for (const LogEntry& e : entries)
        size += 10 + (e.timestamp ? e.timestamp->size() : 0) + (e.key ? e.key->size() : 0)
            + (e.detail ? e.detail->size() + 1 : 0);
    QString out;
    out.reserve(size);
    bool first = true;
    for (const LogEntry& e : entries) {
        if (!first)
            out += QLatin1Char('\n');
        first = false;
        out += QLatin1String("====");
        if (e.timestamp)
            out += *e.timestamp;
        if (e.timestamp && e.key)
            out += QLatin1Char(' ');
        if (e.key)
            out += *e.key;
        out += QLatin1String("====");
        if (e.detail && !e.detail->isEmpty()) {
            out += QLatin1Char('\n');
            out += *e.detail;
        }
    }
    return out;
}

QString log_to_string(const std::optional<LogEntries>& entries)
{
    return entries ? log_to_string(*entries) : QStringLiteral("No log found");
}

} // namespace quillark
