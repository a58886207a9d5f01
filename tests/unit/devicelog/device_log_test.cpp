#include "devicelog/device_log.h"

#include "log_records.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QtEndian>
#include <initializer_list>
#include <random>

namespace quillark {
// Readable failure messages: an entry as its three texts.
void PrintTo(const LogEntry& e, std::ostream* os)
{
    // An absent text prints as the bare word absent and an empty one as two quotes. The two are
    // different values, so a failure message has to tell them apart.
    auto show = [os](const std::optional<QString>& t) {
        if (t)
            *os << '"' << t->toStdString() << '"';
        else
            *os << "absent";
    };
    *os << "{";
    show(e.timestamp);
    *os << ", ";
    show(e.key);
    *os << ", ";
    show(e.detail);
    *os << "}";
}
} // namespace quillark

using quillark::LogEntries;
using quillark::LogEntry;

namespace {

QByteArray u16le(quint16 v)
{
    // The buffer gets its full size first because qToLittleEndian writes straight through the
    // pointer and cannot grow it. The bytes come out the same on a big-endian host.
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray u32le(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray u64le(quint64 v)
{
    QByteArray b(8, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (int v : list)
        b.append(static_cast<char>(v));
    return b;
}

// A record whose header says `length` and whose body is `body` as given (the caller decides
// whether the padding is present).
QByteArray raw_record(quint32 ts, quint16 length, quint16 code, const QByteArray& body = {})
{
    // The header is 8 bytes: 4 for the time, 2 for the length, 2 for the code. Nothing ties length
    // to body.size(): raw_record(0, 12, 2, three bytes) announces 12 payload bytes and brings 3.
    return u32le(ts) + u16le(length) + u16le(code) + body;
}

// A well-formed record: the payload, then zero padding to a multiple of 4.
QByteArray record(quint32 ts, quint16 code, const QByteArray& payload = {})
{
    return quillark::testing::log_record(ts, code, payload);
}

LogEntry entry(std::optional<QString> ts, std::optional<QString> key, std::optional<QString> detail)
{
    return LogEntry { std::move(ts), std::move(key), std::move(detail) };
}

// The text for a record time of 0. Tests that pass 0 as ts expect this timestamp.
const QString T0 = QStringLiteral("1970-01-01 00:00:00 UTC");

struct DecodeCase {
    const char* name;
    QByteArray data;
    LogEntries expected;
};

// Without this overload gtest would dump the raw bytes of the struct in its messages. It has to
// live in the same namespace as DecodeCase, since gtest finds it by argument-dependent lookup.
void PrintTo(const DecodeCase& c, std::ostream* os)
{
    *os << c.name;
}

class DecodeLog : public ::testing::TestWithParam<DecodeCase> { };

TEST_P(DecodeLog, GivesTheExpectedEntries)
{
    const DecodeCase& c = GetParam();
    // Compares whole lists, so a surplus or lacking entry fails as well as a wrong text. An
    // expected {} in a text position means absent, which is not equal to an empty string.
    EXPECT_EQ(quillark::decode_log(c.data), c.expected);
}

// What kStatsPayload decodes to: one 4-byte field and four 2-byte fields, 12 bytes in all. Bytes 5
// and 6 give 0x0605 = 1541. The 2-byte fields are still printed with 8 hex digits, like the 4-byte
// one.
const QString kStatsFields = QStringLiteral("Timestamp : 0x04030201(67305985)\n"
                                            "RX attempt : 0x00000605(1541)\n"
                                            "RX success : 0x00000807(2055)\n"
                                            "RX unverified : 0x00000a09(2569)\n"
                                            "TX attempt : 0x00000c0b(3083)");
// Twelve different bytes, so a field read from the wrong offset or in the wrong byte order changes
// the text.
const QByteArray kStatsPayload = bytes({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 });

// User codes run from 128 to 383 and are shown less 128, so 200 reads as 72; 384 is unknown again.
// Code 383 has a layout of its own and falls back to user code 255 when the payload size does not
// fit. A mismatch for a lower code such as 2 keeps its key and says "Unable to decode". Missing
// padding at the end is accepted, but missing payload bytes give "Incomplete log payload" with
// whatever was left. The lambda supplies the test names, which gtest requires to be unique and
// free of spaces.
INSTANTIATE_TEST_SUITE_P(Cases, DecodeLog,
    ::testing::Values(DecodeCase { "Empty", {}, {} },
        DecodeCase { "EndMarkerOnly", bytes({ 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0 }), {} },
        DecodeCase { "EndMarkerStopsBeforeLaterRecords",
            record(0, 1) + raw_record(0xFFFFFFFF, 4, 11) + record(0, 1), { entry(T0, "Factory reset", {}) } },
        DecodeCase { "TruncatedHeader", QByteArray(5, '\0'), { entry({}, {}, "Incomplete log entry") } },
        DecodeCase { "TruncatedHeaderAfterRecord", record(0, 1) + QByteArray(7, '\x11'),
            { entry(T0, "Factory reset", {}), entry({}, {}, "Incomplete log entry") } },
        DecodeCase { "KnownCodeWithoutLayout", record(0, 1), { entry(T0, "Factory reset", {}) } },
        DecodeCase { "KnownCodeWithoutLayoutButPayload", record(0, 1, bytes({ 1, 2, 3, 4 })) + record(60, 14),
            { entry(T0, "Unknown error code 1", "01 02 03 04"),
                entry("1970-01-01 00:01:00 UTC", "Suspend mode enable", {}) } },
        DecodeCase { "ResetReasonInTable", record(0, 12, u32le(3)),
            { entry(T0, "Reset reason", "Reset reason : 0x00000003(3)\nSoftware reset") } },
        DecodeCase { "ResetReasonLastInTable", record(0, 12, u32le(10)),
            { entry(T0, "Reset reason", "Reset reason : 0x0000000a(10)\nSystem sleep failure") } },
        DecodeCase { "ResetReasonOutsideTable", record(0, 12, u32le(11)),
            { entry(T0, "Unknown error code 12", "Reset reason : 0x0000000b(11)\n0b 00 00 00") } },
        DecodeCase { "ResetReasonWithoutPayload", record(0, 12), { entry(T0, "Reset reason", {}) } },
        DecodeCase { "LayoutSizeMismatchBelow128", record(0, 2, QByteArray(8, '\x01')) + record(0, 1),
            { entry(T0, "Watchdog reset", "Unable to decode\n01 01 01 01 01 01 01 01"),
                entry(T0, "Factory reset", {}) } },
        DecodeCase { "WatchdogReset", record(0, 2, u32le(42) + u32le(0x1000) + u32le(0xFFFFFFFF)),
            { entry(T0, "Watchdog reset",
                "Job ID : 0x0000002a(42)\nPC : 0x00001000(4096)\nLR : 0xffffffff(4294967295)") } },
        DecodeCase { "PaddingIsTopByteOfModuleId", raw_record(0, 3, 11, bytes({ 0x01, 0x02, 0x03, 0x7F })),
            { entry(T0, "Module ID", "Module ID : 0x7f030201(2130903553)") } },
        DecodeCase { "PaddingCutShortAtEnd", raw_record(0, 3, 11, bytes({ 0x01, 0x02, 0x03 })),
            { entry(T0, "Module ID", "Unable to decode\n01 02 03") } },
        DecodeCase { "SatelliteStats", record(0, 383, kStatsPayload),
            { entry(T0, "Satellite communication stats", kStatsFields) } },
        DecodeCase { "SatelliteStatsPaddedFromTen", raw_record(0, 10, 383, kStatsPayload),
            { entry(T0, "Satellite communication stats", kStatsFields) } },
        DecodeCase { "SatelliteStatsWrongSizeFallsBackToUserCode",
            raw_record(0, 6, 383, bytes({ 1, 2, 3, 4, 5, 6, 7, 8 })) + record(0, 1),
            { entry(T0, "User error code 255", "01 02 03 04 05 06 07 08"), entry(T0, "Factory reset", {}) } },
        DecodeCase { "SatelliteStatsWithoutPayload", record(0, 383),
            { entry(T0, "Satellite communication stats", {}) } },
        DecodeCase { "UserCodeWithoutPayload", record(0, 200), { entry(T0, "User error code 72", {}) } },
        DecodeCase { "FirstUserCode", record(0, 128, bytes({ 0xAB })),
            { entry(T0, "User error code 0", "ab 00 00 00") } },
        DecodeCase { "UnknownCodeWithPayload", raw_record(0, 2, 500, bytes({ 0xDE, 0xAD, 0xBE, 0xEF })),
            { entry(T0, "Unknown error code 500", "de ad be ef") } },
        DecodeCase { "UnknownCodeWithoutPayload", record(0, 16) + record(0, 127) + record(0, 384),
            { entry(T0, {}, {}), entry(T0, {}, {}), entry(T0, {}, {}) } },
        DecodeCase { "UnknownCodeHighest", record(0, 0xFFFF, bytes({ 9 })),
            { entry(T0, "Unknown error code 65535", "09 00 00 00") } },
        DecodeCase { "PayloadPastTheEnd", raw_record(0, 12, 2, bytes({ 1, 2, 3 })) + QByteArray(),
            { entry(T0, "Watchdog reset", "Incomplete log payload\n01 02 03") } },
        DecodeCase { "PayloadPastTheEndNothingLeft", record(0, 1) + raw_record(0, 4, 300),
            { entry(T0, "Factory reset", {}),
                entry(T0, "User error code 172", "Incomplete log payload\n") } },
        DecodeCase { "UnknownPayloadPastTheEnd", raw_record(0, 9, 1000, bytes({ 1, 2, 3, 4, 5, 6, 7, 8 })),
            { entry(T0, "Unknown error code 1000", "Incomplete log payload\n01 02 03 04 05 06 07 08") } },
        DecodeCase { "BuildHashWiderThan32Bits",
            record(0, 6, u64le(0x0123456789abcdefULL) + u32le(0x00010203)),
            { entry(T0, "Application starts",
                "Build hash : 0x123456789abcdef(81985529216486895)\nSDK version : 0x00010203(66051)") } },
        DecodeCase { "BuildHashFull64Bits", record(0, 6, u64le(0xFFFFFFFFFFFFFFFFULL) + u32le(0)),
            { entry(T0, "Application starts",
                "Build hash : 0xffffffffffffffff(18446744073709551615)\nSDK version : 0x00000000(0)") } },
        DecodeCase { "LatestTimestamp", record(0xFFFFFFFE, 1),
            { entry("2106-02-07 06:28:14 UTC", "Factory reset", {}) } },
        DecodeCase {
            "LeapDay", record(951782400, 1), { entry("2000-02-29 00:00:00 UTC", "Factory reset", {}) } }),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// Every event with a layout, fed exactly its size, yields one line per named field.
TEST(DecodeLogLayouts, FieldNamesInOrder)
{
    struct Layout {
        quint16 code;
        const char* key;
        QStringList names;
    };
    // These layouts consist of 4-byte fields alone, which lets the loop derive payload and text
    // from the names. Code 6 has an 8-byte field and code 383 has 2-byte ones, so they are tested
    // in the table of cases instead.
    const std::vector<Layout> layouts {
        { 0, "Internal test", { "Test1", "Test2" } },
        { 3, "System states",
            { "Reset reason", "Wakeup times", "Last GNSS fix time", "Last job ID",
                "Watchdog timeouted job ID", "Watchdog timeout address", "Job ID of maximum run count",
                "Last log ID", "GNSS fix failures", "GNSS fix successes", "GNSS total fix time",
                "Job maximum run count" } },
        { 4, "MCU faults", { "CFSR", "LR", "PC", "PSR" } },
        { 7, "Assertion failure", { "Return address", "Line number" } },
        { 9, "Stack low in space", { "JobId", "StackUsage" } },
        { 10, "Stack overflow", { "JobId" } },
        { 13, "Periodic states dump",
            { "Reset reason", "Wakeup count", "Last GNSS fix time", "GNSS total fix time",
                "GNSS fix failures", "GNSS fix successes", "Last job ID", "Job ID of maximum run count",
                "Job maximum run count", "User jobs run count", "Last log ID" } },
    };
    for (const Layout& l : layouts) {
        QByteArray payload;
        QStringList lines;
        for (int i = 0; i < l.names.size(); ++i) {
            // Field i holds i + 1, so two swapped fields show up as swapped numbers. For code 9
            // the payload is 1, 2 and the second line must be "StackUsage : 0x00000002(2)".
            payload += u32le(static_cast<quint32>(i + 1));
            lines << QStringLiteral("%1 : 0x%2(%3)")
                         .arg(l.names[i])
                         .arg(i + 1, 8, 16, QLatin1Char('0'))
                         .arg(i + 1);
        }
        // The payload is exactly 4 bytes per name, for example 48 for the 12 fields of code 3. The
        // lines are joined without a newline after the last one, and the decoder must not add one
        // either.
        EXPECT_EQ(quillark::decode_log(record(0, l.code, payload)),
            LogEntries { entry(T0, l.key, lines.join('\n')) })
            << l.key;
        // One word more no longer fits the layout.
        const LogEntries got = quillark::decode_log(record(0, l.code, payload + u32le(0)));
        // Stops here if the list has another size, before got[0] is read. The ASSERT on detail
        // below protects the dereference in the same way.
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].key, l.key);
        ASSERT_TRUE(got[0].detail.has_value());
        EXPECT_TRUE(got[0].detail->startsWith("Unable to decode\n")) << l.key;
    }
}

TEST(DecodeLogKeys, EveryNamedCode)
{
    // The position in the array is the record code, so the order matters. A new named code goes in
    // at its own index, and the two loops and the size check have to grow with it.
    const char* names[] = { "Internal test", "Factory reset", "Watchdog reset", "System states", "MCU faults",
        "Invalid key", "Application starts", "Assertion failure", "Memory error", "Stack low in space",
        "Stack overflow", "Module ID", "Reset reason", "Periodic states dump", "Suspend mode enable",
        "Suspend mode disable" };
    QByteArray data;
    // The code doubles as the time in seconds, so entry 7 must have both the key of code 7 and the
    // time 00:00:07. A skipped or reordered record therefore fails on two counts. There are no
    // payloads, because a payload on a code without a layout would change its key.
    for (quint16 code = 0; code < 16; ++code)
        data += record(code, code);
    const LogEntries got = quillark::decode_log(data);
    ASSERT_EQ(got.size(), 16u);
    for (int code = 0; code < 16; ++code) {
        EXPECT_EQ(got[code].key, names[code]);
        EXPECT_EQ(got[code].timestamp,
            QStringLiteral("1970-01-01 00:00:%1 UTC").arg(code, 2, 10, QLatin1Char('0')));
    }
}

TEST(DecodeLogResetReasons, EveryText)
{
    // The position is the reason value stored in the payload. The last valid one is 10; the value
    // 11 is covered by the case ResetReasonOutsideTable, where the key changes as well.
    const char* texts[] = { "Power cycle", "Hardware nRST", "Hardware watchdog", "Software reset",
        "System lockup", "Brownout (battery low)", "Others", "Software watchdog", "MCU fault",
        "User requested reset via SDK API", "System sleep failure" };
    for (quint32 v = 0; v < 11; ++v) {
        const LogEntries got = quillark::decode_log(record(0, 12, u32le(v)));
        ASSERT_EQ(got.size(), 1u);
        // The detail has two lines: the field in hex and decimal, then the text for that value.
        // For 3 this is "Reset reason : 0x00000003(3)" followed by "Software reset".
        EXPECT_EQ(got[0].detail,
            QStringLiteral("Reset reason : 0x%1(%2)\n%3")
                .arg(v, 8, 16, QLatin1Char('0'))
                .arg(v)
                .arg(texts[v]));
    }
}

// Sweeps the payload length across the 4-byte padding boundary: the padding is consumed with
// the payload, shows in the dump, and the next record still starts at the right place.
TEST(DecodeLogPadding, LengthSweepKeepsRecordsAligned)
{
    for (int length = 0; length <= 17; ++length) {
        QByteArray payload;
        for (int i = 0; i < length; ++i)
            payload.append(static_cast<char>(0x10 + i));
        // Code 300 has no layout, so its payload appears as a plain dump. The outer % 4 turns a
        // padding of 4 into 0: length 5 needs 3 bytes, length 8 needs none. The padding is 0xFF, a
        // value the payload bytes (0x10 to 0x20) do not take, so it can be recognised in the dump.
        const QByteArray padded_with_ff = raw_record(
            0, static_cast<quint16>(length), 300, payload + QByteArray((4 - length % 4) % 4, '\xFF'));
        const LogEntries got = quillark::decode_log(padded_with_ff + record(0, 1));
        ASSERT_EQ(got.size(), 2u) << length;
        EXPECT_EQ(got[0].key, "User error code 172");
        if (length == 0) {
            // Length 0 leaves no payload and no padding, and the detail is then absent, not an
            // empty dump.
            EXPECT_EQ(got[0].detail, std::nullopt);
        } else {
            // Skips the 8 header bytes; what remains is payload plus padding. For length 5 the
            // expected dump is "10 11 12 13 14 ff ff ff".
            const QByteArray padded_payload = padded_with_ff.mid(8);
            EXPECT_EQ(padded_payload.size() % 4, 0);
            EXPECT_EQ(got[0].detail, quillark::bytes_to_str(padded_payload)) << length;
        }
        // If the decoder stepped over the stated length alone, it would take the padding for the
        // start of the next header, and this record would come out garbled.
        EXPECT_EQ(got[1], entry(T0, "Factory reset", {})) << length;
    }
}

// A 4-byte field read from lengths 1 to 4 always uses the padded word; 5 to 8 no longer fit.
TEST(DecodeLogPadding, ModuleIdAcrossTheBoundary)
{
    for (int length = 1; length <= 8; ++length) {
        // The body is the stated length rounded up to a multiple of 4, so 4 bytes serve lengths 1
        // to 4 and 8 bytes serve 5 to 8. With length 1 the field still reads all four bytes as
        // 0x44332211.
        const QByteArray body
            = bytes({ 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88 }).left(length <= 4 ? 4 : 8);
        const LogEntries got = quillark::decode_log(raw_record(0, static_cast<quint16>(length), 11, body));
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].key, "Module ID");
        if (length <= 4)
            EXPECT_EQ(got[0].detail, "Module ID : 0x44332211(1144201745)") << length;
        else
            EXPECT_EQ(got[0].detail, "Unable to decode\n11 22 33 44 55 66 77 88") << length;
    }
}

// Cutting a two-record log at every position never reads past the data and ends in the right
// kind of entry.
TEST(DecodeLogTruncation, EveryCutPosition)
{
    // The first record takes bytes 0 to 11 (8 header, 4 payload). The second has its header at 12
    // to 19, its 5 payload bytes at 20 to 24 and 3 bytes of padding, 28 in all. The limits in the
    // branches below come from these offsets and must change with the records.
    const QByteArray full = record(0, 11, u32le(7)) + record(0, 300, bytes({ 1, 2, 3, 4, 5 }));
    for (qsizetype cut = 0; cut <= full.size(); ++cut) {
        // A separate allocation of exactly `cut` bytes lets the sanitizers catch an over-read.
        const QByteArray data(full.constData(), cut);
        const LogEntries got = quillark::decode_log(data);
        if (cut == 0) {
            // No data at all is an empty log, not a cut one, so there is no "Incomplete log
            // entry".
            EXPECT_TRUE(got.empty());
        } else if (cut < 8 || (cut > 12 && cut < 20)) {
            // The cut lies inside a header: 1 to 7 for the first record, 13 to 19 for the second.
            // Such an entry has no time and no key, since the header could not be read whole.
            ASSERT_FALSE(got.empty());
            EXPECT_EQ(got.back(), entry({}, {}, "Incomplete log entry")) << cut;
        } else if (cut < 12 || (cut >= 20 && cut < 25)) {
            ASSERT_FALSE(got.empty());
            // The header is whole but the payload is not: 8 to 11 for the first record, 20 to 24
            // for the second. At 8 and 20 nothing of the payload is left, and the entry is still
            // reported as incomplete.
            ASSERT_TRUE(got.back().detail.has_value()) << cut;
            EXPECT_TRUE(got.back().detail->startsWith("Incomplete log payload\n")) << cut;
        } else {
            // What remains is 12, where the log ends neatly after the first record, and 25 to 28,
            // where the payload is whole and at most some padding is missing.
            ASSERT_TRUE(got.back().detail.has_value()) << cut;
            EXPECT_FALSE(got.back().detail->startsWith("Incomplete")) << cut;
        }
    }
}

// What ended a damaged log early, and where: the entries alone show only its last row.
TEST(DecodeLogDamage, SaysWhatIsMissingAndWhere)
{
    using Kind = quillark::LogDamage::Kind;
    const QByteArray two = record(10, 11, u32le(7)) + record(20, 1); // 12 + 8 bytes
    QByteArray promise = record(30, 3, QByteArray(48, '\1'));
    promise.truncate(8 + 20);
    const QByteArray all_ones = raw_record(40, 0xFFFF, 3, QByteArray(4, '\2'));
    const struct {
        const char* what;
        QByteArray log;
        quillark::LogDamage damage;
    } cases[] {
        { "empty", {}, {} },
        { "whole records", two, {} },
        { "cut inside the padding only", record(0, 300, bytes({ 1, 2, 3, 4, 5 })).left(8 + 5), {} },
        { "end mark, then anything", two + QByteArray(8, '\xff') + QByteArray(5, '\3'), {} },
        { "stray bytes after the records", two + QByteArray(5, '\3'), { Kind::HEADER_CUT, 2, 20, 5, 8 } },
        { "too few bytes for any record", QByteArray(7, '\0'), { Kind::HEADER_CUT, 0, 0, 7, 8 } },
        { "header promises more than follows", two + promise, { Kind::PAYLOAD_CUT, 2, 20, 28, 56 } },
        { "length 0xFFFF", two + all_ones, { Kind::PAYLOAD_CUT, 2, 20, 12, 8 + 65535 } },
        { "first record cut", promise, { Kind::PAYLOAD_CUT, 0, 0, 28, 56 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        quillark::LogEntryFacts facts;
        const LogEntries got = quillark::decode_log(c.log, &facts);
        EXPECT_EQ(facts.damage.kind, c.damage.kind);
        EXPECT_EQ(facts.damage.whole_entries, c.damage.whole_entries);
        EXPECT_EQ(facts.damage.offset, c.damage.offset);
        EXPECT_EQ(facts.damage.present, c.damage.present);
        EXPECT_EQ(facts.damage.needed, c.damage.needed);
        // The damaged record still has its row, after the whole ones.
        if (c.damage) {
            EXPECT_EQ(got.size(), c.damage.whole_entries + 1);
        }
    }
}

TEST(ReadAndCheckCompletion, ReturnsPaddedPayloadOrThrowsWithDump)
{
    const QByteArray data = bytes({ 1, 2, 3, 4, 5, 6, 7 });
    quillark::LogReader reader(data);
    // Asking for 3 bytes gives 4, because the padding byte belongs to the result, and the reader
    // moves on by 4 to the next record boundary.
    EXPECT_EQ(quillark::read_and_check_completion(reader, 3).toByteArray(), bytes({ 1, 2, 3, 4 }));
    EXPECT_EQ(reader.position(), 4);
    // Three bytes left, length 3, padding cut short: complete.
    quillark::LogReader tail(QByteArrayView(data).sliced(4));
    EXPECT_EQ(quillark::read_and_check_completion(tail, 3).toByteArray(), bytes({ 5, 6, 7 }));
    quillark::LogReader reader2(data);
    try {
        // Length 8 needs no padding but exceeds the 7 bytes present, so the call has to throw.
        // FAIL is reached if it returns normally.
        quillark::read_and_check_completion(reader2, 8);
        FAIL() << "no exception";
    } catch (const quillark::IncompleteLogPayload& e) {
        EXPECT_STREQ(e.what(), "Incomplete log payload\n01 02 03 04 05 06 07");
    }
    // The failed read has also used up the bytes it dumped, so none are left to be taken for
    // another record.
    EXPECT_EQ(reader2.remaining(), 0);
}

TEST(BytesToStr, Dumps)
{
    // Bytes are two lower-case hex digits with single spaces between them and none at the end. No
    // bytes give an empty text.
    EXPECT_EQ(quillark::bytes_to_str({}), "");
    EXPECT_EQ(quillark::bytes_to_str(bytes({ 0x0B, 0, 0, 0 })), "0b 00 00 00");
    EXPECT_EQ(quillark::bytes_to_str(bytes({ 0xFF })), "ff");
}

TEST(AppendNewline, JoinsOptionalText)
{
    std::optional<QString> detail;
    // The first text turns an absent detail into a present one without a newline in front; the
    // newline comes in with the second.
    quillark::append_newline(detail, "a");
    EXPECT_EQ(detail, "a");
    quillark::append_newline(detail, "b");
    EXPECT_EQ(detail, "a\nb");
}

struct RenderCase {
    const char* name;
    QByteArray data;
    const char* text;
};

// Plays the same part for RenderCase as the overload for DecodeCase: failures show the case name,
// not the bytes of the struct.
void PrintTo(const RenderCase& c, std::ostream* os)
{
    *os << c.name;
}

class LogToString : public ::testing::TestWithParam<RenderCase> { };

TEST_P(LogToString, RendersDecodedLog)
{
    EXPECT_EQ(
        quillark::log_to_string(quillark::decode_log(GetParam().data)), QString::fromLatin1(GetParam().text));
}

// Entries are separated by one newline, with none after the last. An entry without time and key
// still gets its title line, which shrinks to the two runs of four signs, "========". With the key
// absent, no space is left after the timestamp.
INSTANTIATE_TEST_SUITE_P(Cases, LogToString,
    ::testing::Values(RenderCase { "Empty", {}, "No log found" },
        RenderCase { "EndMarkerOnly", bytes({ 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0 }), "No log found" },
        RenderCase { "TruncatedHeader", QByteArray(5, '\0'), "========\nIncomplete log entry" },
        RenderCase { "TitleOnly", record(0, 1), "====1970-01-01 00:00:00 UTC Factory reset====" },
        RenderCase { "KeyAbsent", record(0, 20), "====1970-01-01 00:00:00 UTC====" },
        RenderCase { "ResetReason", record(0, 12, u32le(3)),
            "====1970-01-01 00:00:00 UTC Reset reason====\nReset reason : 0x00000003(3)\nSoftware reset" },
        RenderCase { "SeveralEntries", record(0, 1) + record(86399, 200, bytes({ 1 })),
            "====1970-01-01 00:00:00 UTC Factory reset====\n====1970-01-01 23:59:59 UTC User error code "
            "72====\n"
            "01 00 00 00" }),
    [](const ::testing::TestParamInfo<RenderCase>& info) { return std::string(info.param.name); });

TEST(LogToString, AbsentListAndEmptyDetail)
{
    EXPECT_EQ(quillark::log_to_string(std::optional<LogEntries> {}), "No log found");
    EXPECT_EQ(quillark::log_to_string(LogEntries {}), "No log found");
    // QString() here is a present but empty detail. It must not add a newline after the title, so
    // it renders like an absent one.
    EXPECT_EQ(quillark::log_to_string(LogEntries { entry("t", "k", QString()) }), "====t k====");
}

// Random logs: records of codes that take every path (named with and without layout, reset
// reasons in and outside the table, user codes, unknown codes), lengths across the padding and
// layout sizes, random payload bytes, sometimes cut short at the end.
QByteArray random_log(std::mt19937& rng, int records)
{
    const quint16 codes[] = { 0, 1, 2, 3, 4, 6, 7, 9, 10, 11, 12, 13, 15, 16, 127, 128, 200, 383, 384, 500 };
    QByteArray log;
    for (int i = 0; i < records; ++i) {
        const quint16 code = codes[rng() % std::size(codes)];
        // A quarter of the lengths are anything from 0 to 63; the others are multiples of 4 up to
        // 48, which is the size of the largest layout, 12 fields. Purely random lengths would
        // seldom fit a layout.
        const auto length = static_cast<quint16>(rng() % 4 == 0 ? rng() % 64 : 4 * (rng() % 13));
        // Rounds the length up to a multiple of 4, so 13 gives 16 and 0 stays 0. The body thus
        // includes its padding, as raw_record expects of its caller.
        QByteArray body((length + 3) & ~3, '\0');
        for (char& c : body)
            c = static_cast<char>(rng() % 4 == 0 ? rng() % 16 : rng());
        log += raw_record(static_cast<quint32>(rng()), length, code, body);
    }
    // Half of the logs lose 0 to 11 bytes at the end. That can reach the padding, the payload or
    // the header, and after a record without payload even the record before it.
    if (rng() % 2)
        log.chop(static_cast<qsizetype>(rng() % 12));
    return log;
}

// The streamed text is the rendering of the decoded list, byte for byte, in pieces whatever
// their boundaries; an empty log streams "No log found".
TEST(WriteLogText, StreamsTheRenderingOfTheDecodedList)
{
    // A fixed seed, and rng() % n in place of the standard distributions, whose results differ
    // between libraries, keep the logs the same from run to run.
    std::mt19937 rng(7);
    std::vector<QByteArray> logs { {}, bytes({ 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0 }), QByteArray(5, '\0') };
    for (int i = 0; i < 200; ++i)
        logs.push_back(random_log(rng, 1 + int(rng() % 40)));
    logs.push_back(random_log(rng, 20000)); // text of several pieces
    // Up to 199 bytes with no record structure at all, so lengths and codes in the headers are
    // arbitrary.
    for (int i = 0; i < 50; ++i) {
        QByteArray noise(qsizetype(rng() % 200), '\0');
        for (char& c : noise)
            c = static_cast<char>(rng());
        logs.push_back(noise);
    }
    for (const QByteArray& log : logs) {
        QByteArray streamed;
        int pieces = 0;
        // The callback appends a copy of each piece and returns true to ask for more. The return
        // value of write_log_text must then be true, for empty logs too.
        EXPECT_TRUE(quillark::write_log_text(log, [&](QByteArrayView piece) {
            streamed += piece.toByteArray();
            ++pieces;
            return true;
        }));
        ASSERT_EQ(streamed, quillark::log_to_string(quillark::decode_log(log)).toUtf8())
            << log.toHex().left(200).constData();
        // Random logs of up to 40 records stay below 3,000 bytes, so just the one with 20,000
        // records gets here. Without this check, a writer that collected the whole text first
        // would pass.
        if (log.size() > 100000) {
            EXPECT_GT(pieces, 2);
        }
    }
}

TEST(WriteLogText, StopsWhenTheOutputFails)
{
    std::mt19937 rng(8);
    // The log must be long enough to give several pieces. With a short one the call count would be
    // 1 even if the failure were ignored.
    const QByteArray log = random_log(rng, 20000);
    int calls = 0;
    EXPECT_FALSE(quillark::write_log_text(log, [&](QByteArrayView) {
        ++calls;
        return false;
    }));
    EXPECT_EQ(calls, 1);
}

} // namespace
