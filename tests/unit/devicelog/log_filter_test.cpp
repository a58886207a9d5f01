// Finding entries of a decoded log: text, keys, time range and their combinations, checked
// against a plain reference over a generated log; the counts per key and per hour or day.
#include "devicelog/device_log.h"
#include "devicelog/log_filter.h"
#include "log_records.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>
#include <numeric>
#include <random>

using namespace quillark;

namespace {

// The plain meaning of a filter, entry by entry.
std::vector<quint32> reference_filter(const LogEntries& entries, const LogFilter& f)
{
    // Row numbers are gathered in ascending order, and the comparison with filter_log relies on
    // that order.
    std::vector<quint32> rows;
    for (quint32 i = 0; i < entries.size(); ++i) {
        const LogEntry e = entries[i];
        if (f.keys) {
            // f.keys has one flag per key of the list and a last one for entries without a key. A
            // negative key_index means no key and is sent to that last flag: with 5 keys, to index
            // 5.
            const qint32 k = entries.key_index(i);
            if (!(*f.keys)[k < 0 ? std::size_t(entries.keys().size()) : std::size_t(k)])
                continue;
        }
        // Both limits are inclusive. Once either is set, an entry without a timestamp is dropped,
        // since it cannot be placed in time.
        if (f.from || f.to) {
            if (!e.timestamp)
                continue;
            const QString& ts = *e.timestamp; // "yyyy-MM-dd HH:mm:ss UTC"
            // Takes the date from the first 10 characters and the time from the 8 after the space.
            // UTC is given explicitly; otherwise the local zone of the test machine would shift
            // the result.
            const qint64 t = QDateTime(QDate::fromString(ts.left(10), "yyyy-MM-dd"),
                QTime::fromString(ts.mid(11, 8), "HH:mm:ss"), QTimeZone::utc())
                                 .toSecsSinceEpoch();
            if ((f.from && t < *f.from) || (f.to && t > *f.to))
                continue;
        }
        // The text may be in the key or in the detail; the timestamp is not searched. An absent
        // text counts as empty and so cannot contain the wanted one, while an empty filter text
        // lets the entry through.
        if (!f.text.isEmpty() && !e.key.value_or("").contains(f.text, Qt::CaseInsensitive)
            && !e.detail.value_or("").contains(f.text, Qt::CaseInsensitive))
            continue;
        rows.push_back(i);
    }
    return rows;
}

quint32 utc(const char* text)
{
    // The trailing Z makes Qt read the text as UTC. The cast fits the 32-bit record times, which
    // end in 2106.
    return quint32(QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toSecsSinceEpoch());
}

class LogFilterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fixed seed gives the same log in each run. The steps below build on one another: the
        // entries come from the log, and the times are worked out from the entries.
        std::mt19937 rng(27);
        // 3,000 records over about a week, then a header cut short (an entry without time).
        log = quillark::testing::random_device_log(rng, 3000, utc("2024-03-01T00:00:00Z"), 400, false)
            + QByteArray(5, '\0');
        entries = decode_log(log);
        times = log_entry_times(entries);
    }

    std::vector<bool> only_keys(std::initializer_list<const char*> names, bool no_key = false) const
    {
        // One flag per key plus the last one for entries without a key. The indexes hold for this
        // decoded list alone, so the function has to be called after SetUp.
        std::vector<bool> shown(std::size_t(entries.keys().size()) + 1, false);
        for (const char* name : names) {
            const qsizetype k = entries.keys().indexOf(QByteArray(name));
            // A misspelt or missing name is reported here, as the case might otherwise pass while
            // testing less than it says. ADD_FAILURE is used because the fatal gtest macros return
            // from the function and cannot do so where a value is returned.
            if (k < 0)
                ADD_FAILURE() << name << " is not in the log";
            else
                shown[std::size_t(k)] = true;
        }
        shown.back() = no_key;
        return shown;
    }

    QByteArray log;
    LogEntries entries;
    // Runs parallel to entries, one time per entry, with LOG_NO_TIME for the last entry, whose
    // header was cut short.
    std::vector<quint32> times;
};

} // namespace

TEST_F(LogFilterTest, CasesAgreeWithThePlainMeaning)
{
    struct Case {
        const char* name;
        LogFilter filter;
        // How many rows the case should give, stated independently of the reference. It catches a
        // case that has lost its point, for example because the generated log no longer contains
        // what it looks for.
        enum { SOME, NONE, ALL } expect;
    };
    const quint32 day2 = utc("2024-03-02T00:00:00Z");
    // The last second of 2 March. As both limits are inclusive, day2 to day3 covers exactly that
    // one day of 86,400 seconds.
    const quint32 day3 = utc("2024-03-03T00:00:00Z") - 1;
    // The filter values are in the order text, keys, from, to. In the range up to LOG_NO_TIME - 1
    // all entries with a time pass and the cut one does not, which is why SOME is expected there
    // and not ALL.
    const std::vector<Case> cases {
        { "nothing set", {}, Case::ALL },
        { "text in keys, any case", { "rEsEt", {}, {}, {} }, Case::SOME },
        { "text in details only", { "0x0000", {}, {}, {} }, Case::SOME },
        { "text of a field name", { "gnss fix", {}, {}, {} }, Case::SOME },
        { "hex dump across bytes", { "00 00", {}, {}, {} }, Case::SOME },
        { "single character", { "w", {}, {}, {} }, Case::SOME },
        { "text nowhere", { "no such text", {}, {}, {} }, Case::NONE },
        { "non-ASCII text", { "Grüße", {}, {}, {} }, Case::NONE },
        { "one key", { "", only_keys({ "Reset reason" }), {}, {} }, Case::SOME },
        { "two keys and entries without one",
            { "", only_keys({ "MCU faults", "User error code 72" }, true), {}, {} }, Case::SOME },
        { "no key at all", { "", only_keys({}), {}, {} }, Case::NONE },
        { "time range", { "", {}, day2, day3 }, Case::SOME },
        { "from only", { "", {}, day2, {} }, Case::SOME },
        { "to only", { "", {}, {}, day2 }, Case::SOME },
        { "range before the log", { "", {}, 0, utc("2024-02-01T00:00:00Z") }, Case::NONE },
        { "range covering the log but for the entry without time", { "", {}, 0, LOG_NO_TIME - 1 },
            Case::SOME },
        { "text and key", { "reason", only_keys({ "System states", "Reset reason" }), {}, {} }, Case::SOME },
        { "text, key and time", { "0x", only_keys({ "Periodic states dump", "Watchdog reset" }), day2, day3 },
            Case::SOME },
        { "key and time that do not meet", { "", only_keys({ "Reset reason" }), 0, 1 }, Case::NONE },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<quint32> rows = filter_log(entries, times, c.filter);
        EXPECT_EQ(rows, reference_filter(entries, c.filter));
        switch (c.expect) {
        case Case::ALL:
            EXPECT_EQ(rows.size(), entries.size());
            break;
        case Case::NONE:
            EXPECT_TRUE(rows.empty());
            break;
        case Case::SOME:
            // SOME needs at least one row and fewer than all, so neither a filter that drops
            // everything nor one that ignores its setting can pass.
            EXPECT_GT(rows.size(), 0u);
            EXPECT_LT(rows.size(), entries.size());
            break;
        }
    }
}

// The 16-byte search against a plain one, for needles and texts of every length around the
// block size, with the match at every place and in either case.
TEST(LogFilterSearch, AgreesWithAPlainSearch)
{
    std::mt19937 rng(3);
    // Eight characters, and rng() % 8 leaves out the terminating zero. With so few, partial
    // matches are frequent, which makes the search start on many false candidates.
    const char alphabet[] = "aAbB0 :\n";
    for (int round = 0; round < 4000; ++round) {
        QByteArray hay(qsizetype(rng() % 70), '\0');
        for (char& c : hay)
            c = alphabet[rng() % 8];
        QByteArray needle(qsizetype(1 + rng() % 20), '\0');
        // The needle is passed in lower case, and only the searched text varies in case. Callers
        // in this test keep to that throughout.
        for (char& c : needle)
            c = char(std::tolower(alphabet[rng() % 8]));
        // Plants the needle in about half of the rounds where it fits. The + 1 allows the very
        // last place: a text of 20 and a needle of 17 give positions 0 to 3.
        if (rng() % 2 && hay.size() >= needle.size()) {
            // Plant it, in random case.
            const qsizetype at = qsizetype(rng() % std::size_t(hay.size() - needle.size() + 1));
            for (qsizetype i = 0; i < needle.size(); ++i)
                hay[at + i] = rng() % 2 ? char(std::toupper(needle[i])) : needle[i];
        }
        // Matches that arise by chance count too, so the expected value comes from a search and
        // not from whether a needle was planted.
        const bool expected = hay.toLower().contains(needle);
        ASSERT_EQ(contains_ascii_case_insensitive(hay, needle), expected)
            << hay.toStdString() << " / " << needle.toStdString();
    }
    EXPECT_TRUE(contains_ascii_case_insensitive("abc", ""));
    EXPECT_FALSE(contains_ascii_case_insensitive("", "a"));
    // Only letters fold: '@' and '[' are not '`' and '{' in another case.
    EXPECT_FALSE(contains_ascii_case_insensitive("@[@[", "`{"));
    // '@' is 0x40 and '`' is 0x60, which differ by the same 0x20 as upper and lower case letters.
    // The 20 characters are more than one 16-byte block, whereas the text before was shorter than
    // one.
    EXPECT_FALSE(contains_ascii_case_insensitive("@@@@@@@@@@@@@@@@@@@@", "`"));
}

TEST(LogFilterTimes, TimestampTexts)
{
    EXPECT_EQ(parse_log_timestamp(u8"1970-01-01 00:00:00 UTC"), 0u);
    // The highest time a record can have. One second more is 0xFFFFFFFF, which marks the end of
    // the log and gives no time.
    EXPECT_EQ(parse_log_timestamp(u8"2106-02-07 06:28:14 UTC"), 0xFFFFFFFEu);
    EXPECT_EQ(parse_log_timestamp(u8"2024-02-29 23:59:59 UTC"), utc("2024-02-29T23:59:59Z"));
    EXPECT_EQ(parse_log_timestamp(u8"2106-02-07 06:28:15 UTC"), std::nullopt); // the end marker's time
    EXPECT_EQ(parse_log_timestamp(u8"2024-13-01 00:00:00 UTC"), std::nullopt);
    EXPECT_EQ(parse_log_timestamp(u8"2024-01-01 00:00:00 GMT"), std::nullopt);
    EXPECT_EQ(parse_log_timestamp(u8"2024-01-01 00:00:00"), std::nullopt);

    // Every decoded time, through the day cache and around it, equals the record's own time.
    std::mt19937 rng(9);
    QByteArray log;
    std::vector<quint32> expected;
    for (int i = 0; i < 500; ++i) {
        // Two thirds of the times advance by 1,000 seconds per record, so up to 87 records share a
        // day; the others jump anywhere. The modulo keeps them below the end marker, which would
        // stop decoding early.
        const quint32 t = rng() % 3 == 0 ? quint32(rng()) % 0xFFFFFFFEu : 1700000000u + quint32(i) * 1000u;
        log += quillark::testing::log_record(t, 1);
        expected.push_back(t);
    }
    log += QByteArray(5, '\0'); // a header cut short: no time
    expected.push_back(LOG_NO_TIME);
    EXPECT_EQ(log_entry_times(decode_log(log)), expected);
}

// What the decoder tells of each entry besides its texts: its time, as the timestamp text says,
// and the most lines any of its texts takes.
TEST(LogFilterTimes, DecoderFactsAgreeWithTheTexts)
{
    std::mt19937 rng(12);
    for (int i = 0; i < 60; ++i) {
        const QByteArray log
            = quillark::testing::random_device_log(rng, 1 + int(rng() % 300), quint32(rng()), 100000);
        LogEntryFacts facts;
        const LogEntries entries = decode_log(log, &facts);
        // Asking for the facts must not change the entries themselves.
        EXPECT_EQ(entries, decode_log(log));
        EXPECT_EQ(facts.times, log_entry_times(entries));
        ASSERT_EQ(facts.line_counts.size(), entries.size());
        for (std::size_t e = 0; e < entries.size(); ++e) {
            const LogEntry entry = entries[e];
            const auto lines = [](const std::optional<QString>& t) {
                // Counts newlines plus one, so "Incomplete log payload\n" with nothing behind it
                // is 2 lines. Absent and empty texts both take 0.
                return t && !t->isEmpty() ? int(t->count('\n')) + 1 : 0;
            };
            const int expected = std::max({ lines(entry.timestamp), lines(entry.key), lines(entry.detail) });
            ASSERT_EQ(facts.line_counts[e], expected) << entry.detail.value_or("").toStdString();
        }
    }
}

TEST(LogFilterCounts, EntriesPerKey)
{
    const QByteArray log = quillark::testing::log_record(10, 1)
        + quillark::testing::log_record(20, 12, QByteArray(4, '\0')) + quillark::testing::log_record(30, 1)
        + quillark::testing::log_record(40, 600) + QByteArray(3, '\0');
    const LogEntries entries = decode_log(log);
    ASSERT_EQ(entries.keys(), (QList<QByteArray> { "Factory reset", "Reset reason" }));
    // The unknown code without payload and the header cut short have no key.
    EXPECT_EQ(count_keys(entries), (std::vector<std::size_t> { 2, 1, 2 }));
}

// Counts per hour for a short log and per day for a longer one, by key, most entries first;
// entries without time are left out; the bins' ranges cover whole hours and days.
TEST(LogFilterCounts, ActivityPerHourOrDayByKey)
{
    const quint32 d1 = utc("2024-03-01T00:00:00Z");
    const auto rec = [](quint32 t, quint16 code) {
        return quillark::testing::log_record(t, code, code == 12 ? QByteArray(4, '\0') : QByteArray());
    };
    {
        const QByteArray log = rec(d1 + 3600 + 5, 1) + rec(d1 + 3600 + 10, 12) + rec(d1 + 3 * 3600, 1)
            + rec(d1 + 3 * 3600 + 3599, 1) + QByteArray(2, '\0');
        const LogEntries entries = decode_log(log);
        const std::vector<quint32> times = log_entry_times(entries);
        std::vector<quint32> all(entries.size());
        std::iota(all.begin(), all.end(), 0u);
        const LogActivity a = log_activity(entries, times, all);
        EXPECT_EQ(a.unit, LogActivity::Unit::HOUR);
        EXPECT_EQ(a.bin_start(0), d1 + 3600);
        ASSERT_EQ(a.bin_count, 3u);
        ASSERT_EQ(a.series.size(), 2u);
        EXPECT_EQ(a.series[0].key, "Factory reset");
        EXPECT_EQ(a.series[0].counts, (std::vector<quint32> { 1, 0, 2 }));
        EXPECT_EQ(a.series[1].key, "Reset reason");
        EXPECT_EQ(a.series[1].counts, (std::vector<quint32> { 1, 0, 0 }));
        EXPECT_EQ(a.bin_start(2), d1 + 3 * 3600);
        EXPECT_EQ(a.bin_last(2), d1 + 4 * 3600 - 1);

        // Only the rows given are counted.
        const LogActivity some = log_activity(entries, times, std::vector<quint32> { 1 });
        ASSERT_EQ(some.series.size(), 1u);
        EXPECT_EQ(some.series[0].counts, (std::vector<quint32> { 1 }));
        EXPECT_EQ(log_activity(entries, times, std::vector<quint32> { 4 }).bin_count, 0u);
    }
    {
        const QByteArray log = rec(d1 + 100, 1) + rec(d1 + 86400 * 3 + 5, 12) + rec(d1 + 86400 * 3 + 50, 12);
        const LogEntries entries = decode_log(log);
        const LogActivity a
            = log_activity(entries, log_entry_times(entries), std::vector<quint32> { 0, 1, 2 });
        EXPECT_EQ(a.unit, LogActivity::Unit::DAY);
        EXPECT_EQ(a.bin_start(0), d1);
        ASSERT_EQ(a.series.size(), 2u);
        EXPECT_EQ(a.series[0].key, "Reset reason");
        EXPECT_EQ(a.series[0].counts, (std::vector<quint32> { 0, 0, 0, 2 }));
        EXPECT_EQ(a.series[1].counts, (std::vector<quint32> { 1, 0, 0, 0 }));
    }
}

// More keys than series: the rarest share one.
TEST(LogFilterCounts, ActivityGroupsRareKeysAndWideSpans)
{
    const quint32 d1 = utc("2020-01-01T00:00:00Z");
    QByteArray log;
    for (quint16 user = 0; user < 12; ++user)
        for (int n = 0; n <= user; ++n)
            log += quillark::testing::log_record(d1 + quint32(n), quint16(128 + user));
    log += quillark::testing::log_record(d1 + 5 * 365 * 86400, 1);
    const LogEntries entries = decode_log(log);
    std::vector<quint32> all(entries.size());
    std::iota(all.begin(), all.end(), 0u);
    const LogActivity a = log_activity(entries, log_entry_times(entries), all);
    ASSERT_EQ(a.series.size(), LogActivity::MAX_SERIES);
    EXPECT_EQ(a.series[0].key, "User error code 11");
    EXPECT_TRUE(a.series.back().others);
    quint32 total = 0;
    for (const auto& s : a.series)
        for (const quint32 c : s.counts)
            total += c;
    EXPECT_EQ(total, entries.size());
}

// The bin is the smallest calendar unit that keeps the bars few enough to read, over spans
// from an hour to decades; every time falls in the bin whose range holds it.
TEST(LogFilterCounts, ActivityBinFollowsTheSpan)
{
    using Unit = LogActivity::Unit;
    const quint32 t0 = utc("2023-05-17T10:20:30Z"); // a Wednesday
    const struct {
        quint32 span;
        Unit unit;
        quint32 first_start;
        std::size_t bins;
    } cases[] {
        { 0, Unit::HOUR, utc("2023-05-17T10:00:00Z"), 1 },
        { 3600, Unit::HOUR, utc("2023-05-17T10:00:00Z"), 2 },
        { 71 * 3600, Unit::HOUR, utc("2023-05-17T10:00:00Z"), 72 },
        { 72 * 3600, Unit::DAY, utc("2023-05-17T00:00:00Z"), 4 },
        { 60 * 86400, Unit::DAY, utc("2023-05-17T00:00:00Z"), 61 },
        { 90 * 86400, Unit::WEEK, utc("2023-05-15T00:00:00Z"), 14 }, // weeks from Monday
        { 2 * 365 * 86400, Unit::MONTH, utc("2023-05-01T00:00:00Z"), 25 },
        { 20 * 365 * 86400, Unit::YEAR, utc("2023-01-01T00:00:00Z"), 21 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.span);
        QByteArray log;
        for (int i = 0; i <= 10; ++i)
            log += quillark::testing::log_record(t0 + quint32(quint64(c.span) * quint64(i) / 10), 1);
        const LogEntries entries = decode_log(log);
        const std::vector<quint32> times = log_entry_times(entries);
        std::vector<quint32> all(entries.size());
        std::iota(all.begin(), all.end(), 0u);
        const LogActivity a = log_activity(entries, times, all);
        EXPECT_EQ(a.unit, c.unit);
        EXPECT_EQ(a.bin_start(0), c.first_start);
        EXPECT_EQ(a.bin_count, c.bins);
        EXPECT_LE(a.bin_count, LogActivity::MAX_BINS);
        for (std::size_t b = 0; b + 1 < a.bin_count; ++b)
            ASSERT_EQ(a.bin_last(b) + 1, a.bin_start(b + 1)) << "bins " << b << " and " << b + 1;
        for (const quint32 t : times) {
            const std::size_t b = a.bin_of(t);
            ASSERT_LT(b, a.bin_count);
            EXPECT_LE(a.bin_start(b), t);
            EXPECT_GE(a.bin_last(b), t);
        }
    }
    // Months and years are calendar ones: February of a leap year, a year of 366 days.
    QByteArray log = quillark::testing::log_record(utc("2024-01-31T23:59:59Z"), 1);
    log += quillark::testing::log_record(utc("2027-12-31T00:00:00Z"), 1);
    const LogEntries entries = decode_log(log);
    const LogActivity months = log_activity(entries, log_entry_times(entries), std::vector<quint32> { 0, 1 });
    ASSERT_EQ(months.unit, Unit::MONTH);
    EXPECT_EQ(months.bin_start(1), utc("2024-02-01T00:00:00Z"));
    EXPECT_EQ(months.bin_last(1), utc("2024-02-29T23:59:59Z"));
    // The first week of 1970 began on the Monday before: its range starts at the first second.
    const LogEntries early
        = decode_log(quillark::testing::log_record(0, 1) + quillark::testing::log_record(100 * 86400, 1));
    const LogActivity weeks = log_activity(early, log_entry_times(early), std::vector<quint32> { 0, 1 });
    ASSERT_EQ(weeks.unit, Unit::WEEK);
    EXPECT_EQ(weeks.bin_start(0), 0u);
    EXPECT_EQ(weeks.bin_last(0), utc("1970-01-04T23:59:59Z"));
}
