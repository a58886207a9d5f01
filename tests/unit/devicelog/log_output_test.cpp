// The decoded log as JSON Lines and CSV: every entry comes back from a standard parser exactly as
// decoded (texts with quotes, commas, line breaks, non-ASCII and invalid UTF-8 included), and
// the rendering of some entries is the part of the whole rendering that shows them.
#include "devicelog/device_log.h"
#include "devicelog/log_output.h"
#include "log_records.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>
#include <numeric>
#include <random>

using namespace quillark;

namespace {

LogEntry entry(std::optional<QString> ts, std::optional<QString> key, std::optional<QString> detail)
{
    return LogEntry { std::move(ts), std::move(key), std::move(detail) };
}

std::optional<QString> json_text(const QJsonValue& v)
{
    if (v.isNull())
        return std::nullopt;
    EXPECT_TRUE(v.isString());
    return v.toString();
}

// Every line of a JSON Lines text as an entry; fails on anything that is not one object per
// line with exactly the three members.
std::vector<LogEntry> parse_jsonl(const QByteArray& text)
{
    std::vector<LogEntry> entries;
    if (text.isEmpty())
        return entries;
    EXPECT_TRUE(text.endsWith('\n'));
    const QList<QByteArray> lines = text.chopped(1).split('\n');
    for (const QByteArray& line : lines) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line.constData();
        const QJsonObject o = doc.object();
        EXPECT_EQ(o.keys(), (QStringList { "detail", "key", "time" }));
        entries.push_back(entry(json_text(o["time"]), json_text(o["key"]), json_text(o["detail"])));
    }
    return entries;
}

// RFC 4180 records: fields separated by commas, records by CR LF, quoted fields with doubled
// quotes inside. An empty field reads as absent.
std::vector<QStringList> parse_csv(const QByteArray& bytes)
{
    const QString text = QString::fromUtf8(bytes);
    std::vector<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    bool was_quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            EXPECT_TRUE(field.isEmpty() && !was_quoted) << "quote inside an unquoted field";
            quoted = was_quoted = true;
        } else if (c == ',') {
            record << field;
            field.clear();
            was_quoted = false;
        } else if (c == '\r') {
            EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "CR without LF";
            record << field;
            records.push_back(record);
            record.clear();
            field.clear();
            was_quoted = false;
            ++i;
        } else {
            EXPECT_NE(c, '\n') << "line feed outside quotes";
            field += c;
        }
    }
    EXPECT_FALSE(quoted);
    EXPECT_TRUE(record.isEmpty() && field.isEmpty()) << "last record without CR LF";
    return records;
}

std::vector<LogEntry> csv_entries(const QByteArray& bytes)
{
    std::vector<QStringList> records = parse_csv(bytes);
    EXPECT_FALSE(records.empty());
    if (records.empty())
        return {};
    EXPECT_EQ(records.front(), (QStringList { "time", "key", "detail" }));
    std::vector<LogEntry> entries;
    const auto field
        = [](const QString& s) { return s.isEmpty() ? std::nullopt : std::optional<QString>(s); };
    for (std::size_t i = 1; i < records.size(); ++i) {
        EXPECT_EQ(records[i].size(), 3);
        entries.push_back(
            entry(field(records[i].value(0)), field(records[i].value(1)), field(records[i].value(2))));
    }
    return entries;
}

std::vector<LogEntry> as_vector(const LogEntries& entries)
{
    return std::vector<LogEntry>(entries.begin(), entries.end());
}

QByteArray streamed(const QByteArray& log, LogOutputFormat format)
{
    QByteArray out;
    EXPECT_TRUE(write_log(log, format, [&out](QByteArrayView piece) {
        out += piece.toByteArray();
        return true;
    }));
    return out;
}

// Texts a decoder never makes but a list can hold: what the quoting and escaping are for.
LogEntries awkward_entries()
{
    return LogEntries {
        entry("2024-03-01 12:00:00 UTC", "Reset reason", "Reset reason : 0x00000003(3)\nSoftware reset"),
        entry("t", "a \"quoted\", comma", "line one\r\nline two\nthree"),
        entry("t", "Grüße, 温度", "naïve \"x\"\ttab \\ backslash \x01 control"),
        entry(std::nullopt, std::nullopt, "Incomplete log entry"),
        entry("t", std::nullopt, std::nullopt),
        entry("\"", ",", "\""),
    };
}

} // namespace

TEST(LogOutput, FormatNames)
{
    EXPECT_EQ(log_output_format("text"), LogOutputFormat::TEXT);
    EXPECT_EQ(log_output_format("jsonl"), LogOutputFormat::JSON_LINES);
    EXPECT_EQ(log_output_format("csv"), LogOutputFormat::CSV);
    EXPECT_EQ(log_output_format("json"), std::nullopt);
    EXPECT_EQ(log_output_format("CSV"), std::nullopt);
}

// Quotes, commas, CR and LF, tabs, control bytes and non-ASCII text survive both forms.
TEST(LogOutput, AwkwardTextsComeBackFromTheParsers)
{
    const LogEntries entries = awkward_entries();
    std::vector<quint32> all(entries.size());
    std::iota(all.begin(), all.end(), 0u);

    const QByteArray jsonl = render_log_entries(entries, all, LogOutputFormat::JSON_LINES);
    EXPECT_EQ(parse_jsonl(jsonl), as_vector(entries)) << jsonl.constData();
    EXPECT_EQ(jsonl.count('\n'), qsizetype(entries.size())); // one line per entry, whatever the detail

    const QByteArray csv = render_log_entries(entries, all, LogOutputFormat::CSV);
    std::vector<LogEntry> expected = as_vector(entries);
    EXPECT_EQ(csv_entries(csv), expected) << csv.constData();
    // Fields without anything to quote stay bare.
    EXPECT_TRUE(csv.startsWith("time,key,detail\r\n2024-03-01 12:00:00 UTC,Reset reason,\"Reset reason : "));
    EXPECT_TRUE(csv.contains("\r\n,,Incomplete log entry\r\n"));
    EXPECT_TRUE(csv.contains("\r\n\"\"\"\",\",\",\"\"\"\"\r\n"));
}

TEST(LogOutput, JsonKeepsEveryLineParseableWithInvalidUtf8)
{
    LogEntries entries;
    const QByteArray bad("ok \xff \xc3( \xed\xa0\x80 end \xe2\x82", 18);
    entries.append(
        LogEntryView { QUtf8StringView("t"), QUtf8StringView(bad.constData(), bad.size()), std::nullopt });
    const QByteArray jsonl
        = render_log_entries(entries, std::vector<quint32> { 0 }, LogOutputFormat::JSON_LINES);
    const std::vector<LogEntry> back = parse_jsonl(jsonl);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].key, QStringLiteral("ok \ufffd \ufffd( \ufffd\ufffd\ufffd end \ufffd\ufffd"));
}

// On random logs, what a parser reads from the streamed JSON Lines and CSV is, entry by entry,
// the decoded list, whose rendering is the text output; in pieces of any boundary.
TEST(LogOutput, StreamedFormatsParseBackToTheDecodedEntries)
{
    std::mt19937 rng(27);
    std::vector<QByteArray> logs { {}, QByteArray(5, '\0') };
    for (int i = 0; i < 120; ++i)
        logs.push_back(quillark::testing::random_device_log(rng, 1 + int(rng() % 60)));
    logs.push_back(quillark::testing::random_device_log(rng, 8000)); // several pieces
    for (const QByteArray& log : logs) {
        const LogEntries decoded = decode_log(log);
        const std::vector<LogEntry> expected = as_vector(decoded);
        EXPECT_EQ(streamed(log, LogOutputFormat::TEXT), log_to_string(decoded).toUtf8());

        const std::vector<LogEntry> from_json = parse_jsonl(streamed(log, LogOutputFormat::JSON_LINES));
        ASSERT_EQ(from_json, expected) << log.toHex().left(120).constData();
        // A decoded detail is never empty, so CSV's empty field for absent loses nothing.
        ASSERT_EQ(csv_entries(streamed(log, LogOutputFormat::CSV)), expected);

        LogEntries reparsed;
        for (const LogEntry& e : from_json)
            reparsed.push_back(e);
        EXPECT_EQ(log_to_string(reparsed), log_to_string(decoded));
    }
}

TEST(LogOutput, EmptyLogGivesNoLinesAndTheBareHeader)
{
    EXPECT_EQ(streamed({}, LogOutputFormat::JSON_LINES), QByteArray());
    EXPECT_EQ(streamed({}, LogOutputFormat::CSV), QByteArray("time,key,detail\r\n"));
    EXPECT_EQ(streamed({}, LogOutputFormat::TEXT), QByteArray("No log found"));
}

TEST(LogOutput, StreamStopsWhenTheOutputFails)
{
    std::mt19937 rng(5);
    const QByteArray log = quillark::testing::random_device_log(rng, 20000);
    for (const LogOutputFormat format : { LogOutputFormat::JSON_LINES, LogOutputFormat::CSV }) {
        int calls = 0;
        EXPECT_FALSE(write_log(log, format, [&](QByteArrayView) { return ++calls, false; }));
        EXPECT_EQ(calls, 1);
    }
}

// Some entries in text are exactly the whole text's blocks of those entries.
TEST(LogOutput, RenderedEntriesAreTheirPartOfTheWholeText)
{
    std::mt19937 rng(11);
    const QByteArray log = quillark::testing::random_device_log(rng, 300);
    const LogEntries entries = decode_log(log);
    // The whole text split into the blocks of each entry: a block starts at its title line.
    QStringList blocks;
    for (const QString& line : log_to_string(entries).split('\n')) {
        if (line.startsWith("====") && line.endsWith("===="))
            blocks << line;
        else
            blocks.back() += '\n' + line;
    }
    ASSERT_EQ(blocks.size(), qsizetype(entries.size()));

    std::vector<quint32> rows;
    QStringList expected;
    for (quint32 i = 0; i < entries.size(); ++i) {
        if (rng() % 3 == 0) {
            rows.push_back(i);
            expected << blocks[i];
        }
    }
    EXPECT_EQ(
        QString::fromUtf8(render_log_entries(entries, rows, LogOutputFormat::TEXT)), expected.join('\n'));
    EXPECT_EQ(render_log_entries(entries, {}, LogOutputFormat::TEXT), QByteArray("No log found"));
    EXPECT_EQ(render_log_entries(entries, {}, LogOutputFormat::CSV), QByteArray("time,key,detail\r\n"));
}
