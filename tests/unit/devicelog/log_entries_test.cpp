#include "devicelog/device_log.h"

#include "log_records.h"

#include <gtest/gtest.h>

#include <QtEndian>
#include <stdexcept>
#include <thread>

namespace quillark {
void PrintTo(const LogEntry& e, std::ostream* os); // in device_log_test.cpp
} // namespace quillark

using quillark::LogEntries;
using quillark::LogEntry;
using quillark::LogEntryView;

namespace {

// A well-formed record: the payload, then zero padding to a multiple of 4.
QByteArray record(quint32 ts, quint16 code, const QByteArray& payload = {})
{
    return quillark::testing::log_record(ts, code, payload);
}

std::optional<QString> text_of(const std::optional<QUtf8StringView>& view)
{
    return view ? std::optional<QString>(view->toString()) : std::nullopt;
}

// A log that takes every kind of path: named keys, field lines, user and unknown codes (two
// different unknown codes, repeated), a layout mismatch and a header cut short.
QByteArray mixed_log()
{
    return record(0, 12, QByteArray::fromHex("03000000")) + record(60, 500, "ab") + record(61, 1)
        + record(62, 501, "cd") + record(63, 200, "ef") + record(64, 500, "01") + record(65, 2, "12345678")
        + record(86400, 383) + QByteArray(3, '\x01');
}

// An absent text and an empty one are different entries, in the values and in the views.
TEST(LogEntries, AbsentAndEmptyStayDistinct)
{
    const LogEntries list { LogEntry { QString(""), std::nullopt, QString("") },
        LogEntry { std::nullopt, QString(""), std::nullopt } };
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], (LogEntry { QString(""), std::nullopt, QString("") }));
    EXPECT_EQ(list[1], (LogEntry { std::nullopt, QString(""), std::nullopt }));
    const LogEntryView v = list.view(0);
    ASSERT_TRUE(v.timestamp && v.detail);
    EXPECT_TRUE(v.timestamp->isEmpty());
    EXPECT_FALSE(v.key.has_value());
    EXPECT_NE(list, (LogEntries { LogEntry { std::nullopt, std::nullopt, QString("") }, list[1] }));
    EXPECT_NE(list, (LogEntries { list[0], LogEntry { std::nullopt, std::nullopt, std::nullopt } }));
    EXPECT_NE(list, LogEntries { list[0] });
    EXPECT_EQ(list, (LogEntries { list[0], list[1] }));
}

// Views, indexing and iteration give the same entries, and a list rebuilt entry by entry from
// them (where keys are stored per list, not shared) is equal to the decoded one.
TEST(LogEntries, ViewsIndexAndIterationAgree)
{
    const LogEntries decoded = quillark::decode_log(mixed_log());
    ASSERT_EQ(decoded.size(), 9u);
    LogEntries rebuilt;
    std::size_t i = 0;
    for (const LogEntry& e : decoded) {
        const LogEntryView v = decoded.view(i);
        EXPECT_EQ(e, decoded[i]);
        EXPECT_EQ(e, v.to_entry());
        EXPECT_EQ(e.timestamp, text_of(v.timestamp)) << i;
        EXPECT_EQ(e.key, text_of(v.key)) << i;
        EXPECT_EQ(e.detail, text_of(v.detail)) << i;
        if (v.detail) {
            EXPECT_EQ(QLatin1StringView(v.detail->data(), v.detail->size()), *e.detail);
        }
        rebuilt.push_back(e);
        ++i;
    }
    EXPECT_EQ(i, decoded.size());
    EXPECT_EQ(decoded[1].key, "Unknown error code 500");
    EXPECT_EQ(decoded[3].key, "Unknown error code 501");
    EXPECT_EQ(decoded[5].key, "Unknown error code 500");
    EXPECT_EQ(decoded[4].key, "User error code 72");
    EXPECT_EQ(decoded.back(), (LogEntry { std::nullopt, std::nullopt, QString("Incomplete log entry") }));
    EXPECT_EQ(rebuilt, decoded);
    EXPECT_EQ(decoded, rebuilt);
    EXPECT_EQ(quillark::log_to_string(rebuilt), quillark::log_to_string(decoded));
}

// A copy shares the texts; changing one list leaves the other and its views untouched.
TEST(LogEntries, CopiesAreIndependent)
{
    LogEntries original = quillark::decode_log(mixed_log());
    const LogEntries snapshot = original;
    const LogEntryView before = snapshot.view(0);
    ASSERT_TRUE(before.detail.has_value());
    const QByteArray detail_bytes(before.detail->data(), before.detail->size());

    original.push_back(LogEntry { QString("t"), QString("k"), QString("d") });
    EXPECT_EQ(original.size(), snapshot.size() + 1);
    EXPECT_EQ(original.back(), (LogEntry { QString("t"), QString("k"), QString("d") }));
    EXPECT_EQ(snapshot, quillark::decode_log(mixed_log()));
    EXPECT_EQ(QByteArrayView(before.detail->data(), before.detail->size()), detail_bytes);

    // A moved-from list stays usable.
    LogEntries moved = std::move(original);
    EXPECT_EQ(moved.size(), snapshot.size() + 1);
    original.push_back(moved.front()); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(original.back(), moved.front());
    EXPECT_EQ(moved.size(), snapshot.size() + 1);
}

// Hand-built texts outside ASCII are kept exactly and rendered exactly.
TEST(LogEntries, NonAsciiTextsRoundTrip)
{
    const LogEntry e { QString::fromUtf8("2026-12-15 10:00:00 UTC"), QString::fromUtf8("Zähler €"),
        QString::fromUtf8("Grüße\n\u6e29\u5ea6 \U0001F6F0") };
    LogEntries list { LogEntry { QString("a"), QString("b"), std::nullopt } };
    list.push_back(e);
    EXPECT_EQ(list[1], e);
    EXPECT_EQ(quillark::log_to_string(list),
        QString::fromUtf8("====a b====\n====2026-12-15 10:00:00 UTC Zähler €====\nGrüße\n\u6e29\u5ea6 "
                          "\U0001F6F0"));
}

// The title is "<timestamp> <key>" with spaces trimmed at both ends, whichever text is missing.
TEST(LogEntries, TitleTrimsSpaces)
{
    struct Case {
        std::optional<QString> timestamp;
        std::optional<QString> key;
        const char* rendered;
    };
    const Case cases[] = {
        { QString(""), QString("k"), "====k====" },
        { QString("t"), QString(""), "====t====" },
        { QString(" t "), QString(" k "), "====t   k====" },
        { QString("  "), QString("  "), "========" },
        { std::nullopt, QString(" k"), "====k====" },
        { QString("t "), std::nullopt, "====t====" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quillark::log_to_string(LogEntries { LogEntry { c.timestamp, c.key, std::nullopt } }),
            QString::fromLatin1(c.rendered))
            << c.rendered;
    }
}

// Many entries, keys that repeat and keys that do not, texts of every size: each entry reads
// back as it was appended, also after the list's buffers have grown many times.
TEST(LogEntries, AppendKeepsEveryEntryAcrossGrowth)
{
    LogEntries list;
    std::vector<LogEntry> expected;
    for (int i = 0; i < 2000; ++i) {
        const QString ts = QString::number(i);
        const QString detail(i % 300, QChar(u'a' + i % 26));
        std::optional<QString> key;
        if (i % 3 == 1)
            key = QStringLiteral("key %1").arg(i % 7);
        else if (i % 3 == 2)
            key = QStringLiteral("own %1").arg(i);
        expected.push_back(LogEntry { ts, key, detail });
        list.push_back(expected.back());
    }
    ASSERT_EQ(list.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(list[i], expected[i]) << i;
}

// A timestamp is kept in 15 bits: a longer one is refused and the list stays as it was; the
// longest that fits reads back whole, also beside a large detail.
TEST(LogEntries, TimestampLengthLimit)
{
    const LogEntry longest { QString(32767, u't'), QStringLiteral("k"), QString(70000, u'd') };
    LogEntries list { longest };
    EXPECT_THROW(
        list.push_back(LogEntry { QString(32768, u't'), std::nullopt, std::nullopt }), std::length_error);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], longest);
    list.push_back(LogEntry { QStringLiteral("next"), std::nullopt, std::nullopt });
    EXPECT_EQ(list[1], (LogEntry { QStringLiteral("next"), std::nullopt, std::nullopt }));
}

// A decoded list handed to another thread stays valid there after the decoding side drops it.
TEST(LogEntries, CopyOutlivesTheOriginalOnAnotherThread)
{
    auto original = std::make_unique<LogEntries>(quillark::decode_log(mixed_log()));
    const QString expected = quillark::log_to_string(*original);
    LogEntries handed = *original;
    QString rendered;
    std::thread reader([&rendered, list = std::move(handed)] { rendered = quillark::log_to_string(list); });
    original.reset();
    reader.join();
    EXPECT_EQ(rendered, expected);
}

} // namespace
