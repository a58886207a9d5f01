#include "device_log.h"

#include "log_entries_p.h"
#include "log_tables.h"

#include <QStringDecoder>
#include <array>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillark {
namespace {

using devicelog::LogLayout;
using Writer = LogEntries::Writer;
constexpr qint32 ABSENT = Writer::ABSENT;

constexpr quint32 END_OF_LOG = 0xFFFFFFFFu;
constexpr qsizetype HEADER_SIZE = 8;
constexpr qsizetype TIMESTAMP_SIZE = 23; // "YYYY-mm-dd HH:MM:SS UTC"
constexpr std::string_view INCOMPLETE_ENTRY = "Incomplete log entry";
constexpr std::string_view INCOMPLETE_PAYLOAD = "Incomplete log payload\n";
constexpr std::string_view UNABLE_TO_DECODE = "Unable to decode\n";
constexpr std::string_view UNKNOWN_CODE = "Unknown error code ";

constexpr char kHexDigits[] = "0123456789abcdef";

constexpr auto kHexPairs = [] {
    std::array<std::array<char, 2>, 256> t {};
    for (std::size_t b = 0; b < 256; ++b)
        t[b] = { kHexDigits[b >> 4], kHexDigits[b & 0xF] };
    return t;
}();

constexpr auto kDecimalPairs = [] {
    std::array<std::array<char, 2>, 100> t {};
    for (std::size_t n = 0; n < 100; ++n)
        t[n] = { static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10) };
    return t;
}();

quint64 read_le(const char* p, int width)
{
    quint64 v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | static_cast<quint8>(p[i]);
    return v;
}

char* put(char* dst, std::string_view text)
{
    if (text.empty())
        return dst; // an empty view may have no data, which memcpy must not be given
    std::memcpy(dst, text.data(), text.size());
    return dst + text.size();
}

// Byte dump; needs 3 bytes of room per byte.
char* put_dump(char* dst, QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return dst;
    for (const char b : bytes) {
        std::memcpy(dst, kHexPairs[static_cast<quint8>(b)].data(), 2);
        dst[2] = ' ';
        dst += 3;
    }
    return dst - 1; // no space after the last byte
}

constexpr auto kPowersOf10 = [] {
    std::array<quint64, 20> t {};
    quint64 p = 1;
    for (quint64& v : t) {
        v = p;
        p *= 10;
    }
    return t;
}();

// Decimal digits, written back to front; needs 20 bytes of room.
char* put_decimal(char* dst, quint64 v)
{
    int digits = 1;
    while (digits < 20 && v >= kPowersOf10[static_cast<std::size_t>(digits)])
        ++digits;
    char* const end = dst + digits;
    char* p = end;
    while (v >= 100) {
        p -= 2;
        std::memcpy(p, kDecimalPairs[v % 100].data(), 2);
        v /= 100;
    }
    if (v >= 10)
        std::memcpy(p - 2, kDecimalPairs[v].data(), 2);
    else
        p[-1] = static_cast<char>('0' + v);
    return end;
}

// "<name> : 0x" of a field, kept in a fixed-size block so that it is copied without a call.
struct FieldPrefix {
    static constexpr std::size_t CAPACITY = 32;
    std::array<char, CAPACITY> text {};
    qsizetype size = 0;
    int width = 0;
};
// Room a field line needs: its prefix block, up to 16 hex digits, "(", 20 decimal digits, ")".
constexpr qsizetype FIELD_LINE_ROOM = FieldPrefix::CAPACITY + 16 + 1 + 20 + 1;

// The field prefixes of every layout, by code (0 to 15, then 383 at 16).
const std::array<std::vector<FieldPrefix>, 17>& field_prefixes()
{
    static const std::array<std::vector<FieldPrefix>, 17> table = [] {
        std::array<std::vector<FieldPrefix>, 17> t;
        for (quint16 c = 0; c < 17; ++c) {
            const LogLayout* layout = devicelog::event_layout(c < 16 ? c : devicelog::SATELLITE_STATS_CODE);
            if (!layout)
                continue;
            for (const devicelog::LogField& field : layout->fields) {
                const std::string text = std::string(field.name) + " : 0x";
                FieldPrefix prefix;
                if (text.size() > FieldPrefix::CAPACITY)
                    qFatal("Field name too long for its line prefix: %s", field.name);
                std::memcpy(prefix.text.data(), text.data(), text.size());
                prefix.size = qsizetype(text.size());
                prefix.width = field.width;
                t[c].push_back(prefix);
            }
        }
        return t;
    }();
    return table;
}

// "<name> : 0x%08x(%d)"; the hex part grows past 8 digits for wide values (the 64-bit build hash).
// Needs FIELD_LINE_ROOM bytes of room.
char* put_field_line(char* dst, const FieldPrefix& prefix, quint64 v)
{
    std::memcpy(dst, prefix.text.data(), FieldPrefix::CAPACITY);
    dst += prefix.size;
    if (v <= 0xFFFFFFFFu) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            std::memcpy(dst, kHexPairs[(v >> shift) & 0xFF].data(), 2);
            dst += 2;
        }
    } else {
        int digits = 9;
        while (digits < 16 && (v >> (4 * digits)) != 0)
            ++digits;
        for (int i = 0; i < digits; ++i)
            *dst++ = kHexDigits[(v >> (4 * (digits - 1 - i))) & 0xF];
    }
    *dst++ = '(';
    dst = put_decimal(dst, v);
    *dst++ = ')';
    return dst;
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

char* put2(char* dst, int v)
{
    std::memcpy(dst, kDecimalPairs[static_cast<std::size_t>(v)].data(), 2);
    return dst + 2;
}

// Writes "%Y-%m-%d %H:%M:%S UTC" (TIMESTAMP_SIZE bytes). Entries come in time order, so most
// fall on the day before them, whose date text is kept.
class TimestampText {
public:
    void put(char* dst, quint32 seconds)
    {
        const quint32 days = seconds / 86400;
        if (days != m_days) {
            m_days = days;
            int year = 0, month = 0, day = 0;
            civil_from_days(days, year, month, day);
            // A 32-bit count of seconds ends in 2106: the year always has four digits.
            char* p = put2(m_date.data(), year / 100);
            p = put2(p, year % 100);
            *p++ = '-';
            p = put2(p, month);
            *p++ = '-';
            p = put2(p, day);
            *p = ' ';
        }
        std::memcpy(dst, m_date.data(), m_date.size());
        dst += m_date.size();
        const auto rest = static_cast<int>(seconds % 86400);
        dst = put2(dst, rest / 3600);
        *dst++ = ':';
        dst = put2(dst, rest / 60 % 60);
        *dst++ = ':';
        dst = put2(dst, rest % 60);
        std::memcpy(dst, " UTC", 4);
    }

private:
    quint32 m_days = 0xFFFFFFFFu; // no day yet: a day number never gets this large
    std::array<char, 11> m_date {}; // "YYYY-mm-dd "
};

// The detail text of the entry being decoded, written straight after its timestamp.
class Detail {
public:
    explicit Detail(Writer& writer)
        : m_writer(writer)
        , m_start(writer.position())
    {
    }
    // Starts a new line of at most n bytes (the first one needs no separator) and returns
    // where to write it; end_line() then gives the end of what was written.
    char* line(qsizetype n)
    {
        char* dst = m_writer.room(n + 1);
        if (m_present)
            *dst++ = '\n';
        m_present = true;
        return dst;
    }
    void end_line(char* end) { m_writer.wrote(end); }
    void add_dump_line(std::string_view prefix, QByteArrayView bytes)
    {
        char* dst = line(static_cast<qsizetype>(prefix.size()) + 3 * bytes.size());
        end_line(put_dump(put(dst, prefix), bytes));
    }
    qint32 size() const { return m_present ? static_cast<qint32>(m_writer.position() - m_start) : ABSENT; }

private:
    Writer& m_writer;
    qsizetype m_start;
    bool m_present = false;
};

// Keys "Unknown error code N", stored once per list.
class UnknownKeys {
public:
    explicit UnknownKeys(Writer& writer)
        : m_writer(writer)
    {
    }
    qint32 key(quint16 code)
    {
        auto [it, added] = m_keys.try_emplace(code, ABSENT);
        if (added) {
            char text[UNKNOWN_CODE.size() + 20];
            const char* end = put_decimal(put(text, UNKNOWN_CODE), code);
            it->second = m_writer.add_own_key(QByteArrayView(text, end));
        }
        return it->second;
    }

private:
    Writer& m_writer;
    std::unordered_map<quint16, qint32> m_keys;
};

// Reads a payload and its padding; false (with the incomplete-payload text added to the
// detail) when the data ends before `length` bytes.
bool read_payload(LogReader& reader, quint16 length, QByteArrayView& payload, Detail& detail)
{
    payload = reader.read((qsizetype(length) + 3) & ~qsizetype(3));
    if (payload.size() >= length)
        return true;
    detail.add_dump_line(INCOMPLETE_PAYLOAD, payload);
    return false;
}

// Field lines of a payload that matches its layout. Returns false for a reset reason outside
// the table, which then takes the generic path as well.
bool decode_fields(quint16 code, QByteArrayView payload, Detail& detail)
{
    const char* p = payload.data();
    quint64 last = 0;
    for (const FieldPrefix& field : field_prefixes()[code < 16 ? code : 16]) {
        last = read_le(p, field.width);
        p += field.width;
        detail.end_line(put_field_line(detail.line(FIELD_LINE_ROOM), field, last));
    }
    if (code != devicelog::RESET_REASON_CODE)
        return true;
    if (const char* reason = devicelog::reset_reason_text(last)) {
        const std::string_view text = reason;
        detail.end_line(put(detail.line(qsizetype(text.size())), text));
        return true;
    }
    return false;
}

// Decodes the payload of one record whose header has been read, setting its key and writing
// its detail; false when decoding must stop.
bool decode_record(
    LogReader& reader, quint16 length, quint16 code, Detail& detail, qint32& key, UnknownKeys& unknown_keys)
{
    bool generic = true;
    if (devicelog::event_name(code)) {
        key = devicelog::named_key_index(code);
        if (length == 0)
            return true;
        const qsizetype start = reader.position();
        QByteArrayView payload;
        if (!read_payload(reader, length, payload, detail))
            return false;
        const LogLayout* layout = devicelog::event_layout(code);
        if (layout && payload.size() == layout->size) {
            generic = !decode_fields(code, payload, detail);
        } else if (layout && code != devicelog::SATELLITE_STATS_CODE) {
            detail.add_dump_line(UNABLE_TO_DECODE, payload);
            generic = false;
        }
        if (generic)
            reader.seek(start); // the generic rules below read the payload again
    }
    if (!generic)
        return true;

    const bool user_code = code >= devicelog::USER_CODE_FIRST && code <= devicelog::USER_CODE_LAST;
    if (user_code)
        key = devicelog::user_key_index(code);
    if (length == 0)
        return true;
    if (!user_code)
        key = unknown_keys.key(code);
    QByteArrayView payload;
    if (!read_payload(reader, length, payload, detail))
        return false;
    detail.add_dump_line({}, payload);
    return true;
}

// Most text a known event's field lines can take, by code (0 to 15, then 383 at 16).
qsizetype layout_text_bound(quint16 code)
{
    static const std::array<qsizetype, 17> bounds = [] {
        std::array<qsizetype, 17> b {};
        qsizetype longest_reason = 0;
        for (quint64 v = 0; const char* text = devicelog::reset_reason_text(v); ++v)
            longest_reason = std::max(longest_reason, qsizetype(std::string_view(text).size()));
        for (quint16 c = 0; c < 17; ++c) {
            const quint16 real = c < 16 ? c : devicelog::SATELLITE_STATS_CODE;
            const LogLayout* layout = devicelog::event_layout(real);
            if (!layout)
                continue;
            for (const devicelog::LogField& f : layout->fields) {
                const qsizetype hex_digits = std::max(8, 2 * f.width);
                const qsizetype decimal_digits = f.width == 2 ? 5 : f.width == 4 ? 10 : 20;
                // Name, " : 0x", hex, "(", decimal, ")", line feed.
                b[c] += qsizetype(std::string_view(f.name).size()) + 5 + hex_digits + decimal_digits + 3;
            }
            if (real == devicelog::RESET_REASON_CODE)
                b[c] += longest_reason + 1;
        }
        return b;
    }();
    if (code < 16)
        return bounds[code];
    return code == devicelog::SATELLITE_STATS_CODE ? bounds[16] : 0;
}

// Most text a record's entry can take: its timestamp, and either its field lines or a byte dump
// behind at most one line of its own ("Incomplete log payload" being the longest).
qsizetype entry_text_bound(quint16 length, quint16 code)
{
    if (length == 0)
        return TIMESTAMP_SIZE;
    const qsizetype padded = (qsizetype(length) + 3) & ~qsizetype(3);
    const LogLayout* layout = devicelog::event_layout(code);
    if (layout && layout->size == padded)
        return TIMESTAMP_SIZE + layout_text_bound(code);
    return TIMESTAMP_SIZE + qsizetype(INCOMPLETE_PAYLOAD.size()) + 3 * padded;
}

struct Estimate {
    std::size_t entries = 0;
    qsizetype text_bytes = 0;
};

// Number of entries decode_log can produce at most and the text they can take, found by
// hopping from header to header, so that the list is allocated once: growing a list of
// millions of entries costs more than this.
Estimate estimate(QByteArrayView data)
{
    Estimate e;
    qsizetype pos = 0;
    while (pos < data.size()) {
        if (data.size() - pos < HEADER_SIZE) {
            ++e.entries;
            e.text_bytes += qsizetype(INCOMPLETE_ENTRY.size());
            break;
        }
        const char* header = data.data() + pos;
        if (read_le(header, 4) == END_OF_LOG)
            break;
        const auto length = static_cast<quint16>(read_le(header + 4, 2));
        ++e.entries;
        e.text_bytes += entry_text_bound(length, static_cast<quint16>(read_le(header + 6, 2)));
        pos += HEADER_SIZE + ((qsizetype(length) + 3) & ~qsizetype(3));
    }
    return e;
}

// The title of an entry, "<timestamp> <key>" with leading and trailing spaces removed, as the
// text before and the text after its separating space (either may be empty; the space is
// there only when both are not).
struct Title {
    QUtf8StringView first;
    QUtf8StringView second;
    bool space;

    explicit Title(const LogEntryView& e)
    {
        QUtf8StringView ts = e.timestamp.value_or(QUtf8StringView(""));
        QUtf8StringView key = e.key.value_or(QUtf8StringView(""));
        while (!ts.isEmpty() && ts.front() == ' ')
            ts = ts.sliced(1);
        if (ts.isEmpty()) {
            while (!key.isEmpty() && key.front() == ' ')
                key = key.sliced(1);
        }
        while (!key.isEmpty() && key.back() == ' ')
            key.chop(1);
        if (key.isEmpty()) {
            while (!ts.isEmpty() && ts.back() == ' ')
                ts.chop(1);
        }
        first = ts;
        second = key;
        space = !ts.isEmpty() && !key.isEmpty();
    }
    qsizetype size() const { return first.size() + (space ? 1 : 0) + second.size(); }
};

bool has_detail_text(const LogEntryView& e)
{
    return e.detail && !e.detail->isEmpty();
}

// Appends UTF-8 as UTF-16; ASCII, which is all the decoder writes, is copied byte by byte.
class Utf16Out {
public:
    Utf16Out(QChar* dst, bool ascii)
        : m_dst(dst)
        , m_ascii(ascii)
    {
    }
    void add(QUtf8StringView text)
    {
        if (m_ascii) {
            const char* src = text.data();
            char16_t* dst = reinterpret_cast<char16_t*>(m_dst);
            const qsizetype n = text.size();
            qsizetype i = 0;
            // Blocks of 16 through a local copy, which the compiler turns into vector moves.
            for (; i + 16 <= n; i += 16) {
                uchar block[16];
                std::memcpy(block, src + i, 16);
                for (int j = 0; j < 16; ++j)
                    dst[i + j] = block[j];
            }
            for (; i < n; ++i)
                dst[i] = static_cast<uchar>(src[i]);
            m_dst += n;
        } else {
            m_dst = m_decoder.appendToBuffer(m_dst, QByteArrayView(text.data(), text.size()));
        }
    }
    void add(char16_t c) { *m_dst++ = QChar(c); }
    QChar* end() const { return m_dst; }

private:
    QChar* m_dst;
    bool m_ascii;
    QStringDecoder m_decoder { QStringDecoder::Utf8 };
};

} // namespace

QByteArray read_and_check_completion(LogReader& reader, quint16 length)
{
    const QByteArrayView payload = reader.read((qsizetype(length) + 3) & ~qsizetype(3));
    if (payload.size() < length)
        throw IncompleteLogPayload(QString::fromLatin1(INCOMPLETE_PAYLOAD) + bytes_to_str(payload));
    return payload.toByteArray();
}

QString bytes_to_str(QByteArrayView bytes)
{
    std::string out(static_cast<std::size_t>(3 * bytes.size()), '\0');
    const char* end = put_dump(out.data(), bytes);
    return QString::fromLatin1(out.data(), end - out.data());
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
    char buf[TIMESTAMP_SIZE];
    TimestampText().put(buf, seconds);
    return QString::fromLatin1(buf, sizeof buf);
}

LogEntries decode_log(QByteArrayView data)
{
    LogEntries entries;
    const Estimate estimated = estimate(data);
    Writer writer(entries, estimated.entries, estimated.text_bytes);
    UnknownKeys unknown_keys(writer);
    TimestampText timestamps;
    LogReader reader(data);
    while (reader.remaining() > 0) {
        const qsizetype start = writer.position();
        if (reader.remaining() < HEADER_SIZE) {
            writer.put(INCOMPLETE_ENTRY.data(), qsizetype(INCOMPLETE_ENTRY.size()));
            writer.add_entry(start, ABSENT, qint32(INCOMPLETE_ENTRY.size()), ABSENT);
            break;
        }
        const char* header = reader.read(HEADER_SIZE).data();
        const auto timestamp = static_cast<quint32>(read_le(header, 4));
        const auto length = static_cast<quint16>(read_le(header + 4, 2));
        const auto code = static_cast<quint16>(read_le(header + 6, 2));
        if (timestamp == END_OF_LOG)
            break;
        char* ts = writer.room(TIMESTAMP_SIZE);
        timestamps.put(ts, timestamp);
        writer.wrote(ts + TIMESTAMP_SIZE);
        Detail detail(writer);
        qint32 key = ABSENT;
        const bool keep_going = decode_record(reader, length, code, detail, key, unknown_keys);
        writer.add_entry(start, qint32(TIMESTAMP_SIZE), detail.size(), key);
        if (!keep_going)
            break;
    }
    writer.finish();
    return entries;
}

QString log_to_string(const LogEntries& entries)
{
    if (entries.empty())
        return QStringLiteral("No log found");
    // UTF-8 never takes fewer bytes than UTF-16 takes code units: the sum is enough room.
    qsizetype size = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const LogEntryView e = entries.view(i);
        size += (i != 0 ? 1 : 0) + 8 + Title(e).size() + (has_detail_text(e) ? 1 + e.detail->size() : 0);
    }
    QString out(size, Qt::Uninitialized);
    Utf16Out dst(out.data(), entries.ascii_only());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const LogEntryView e = entries.view(i);
        if (i != 0)
            dst.add(u'\n');
        const Title title(e);
        dst.add(QUtf8StringView("===="));
        dst.add(title.first);
        if (title.space)
            dst.add(u' ');
        dst.add(title.second);
        dst.add(QUtf8StringView("===="));
        if (has_detail_text(e)) {
            dst.add(u'\n');
            dst.add(*e.detail);
        }
    }
    out.truncate(dst.end() - out.constData());
    return out;
}

QString log_to_string(const std::optional<LogEntries>& entries)
{
    return entries ? log_to_string(*entries) : QStringLiteral("No log found");
}

} // namespace quillark
