/*
 * Tests the byte scan for RSSI values and the table model for decoded log entries, both on input
 * built in memory. The scan runs over a table of byte strings with the hits expected, and the
 * model is read back cell by cell after one set_entries().
 */
#include "app/log_table_model.h"
#include "devicelog/device_log.h"
#include "log_records.h"
#include <QtEndian>
#include <gtest/gtest.h>
using namespace quillark;
using namespace quillark::testing;

namespace {
// The byte order is fixed whatever the host: -76 becomes b4 ff ff ff.
QByteArray le32(qint32 v)
{
    QByteArray b(4, 0);
    qToLittleEndian(v, b.data());
    return b;
}
} // namespace

TEST(RssiScan, Cases)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        QList<int> expected;
    };
    // Five leading bytes put the value off a four-byte boundary, so a scan in steps of four would
    // miss it. The filler adds no hits: 0x11111111 is positive, and a window across the edge, 11
    // b4 ff ff, reads as -19439.
    QByteArray unaligned = QByteArray(5, 0x11) + QByteArray::fromHex("b4ffffff") + QByteArray(3, 0x11);
    const std::vector<Case> cases {
        { "empty", {}, {} },
        { "three bytes", QByteArray::fromHex("b4ffff"), {} },
        { "exactly one value", le32(-76), { -76 } },
        { "unaligned at offset 5", unaligned, { -76 } },
        { "bounds taken", le32(-150) + le32(-30), { -150, -30 } },
        { "just outside", le32(-151) + le32(-29), {} },
        { "value in the last four bytes", QByteArray(7, 0x11) + le32(-100), { -100 } },
        { "positive and zero ignored", le32(50) + le32(0), {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(find_rssi_values(c.bytes), c.expected) << c.what;
}

TEST(LogTableModel, ShowsEntriesAndLineCounts)
{
    // Only the middle record has a payload, and its detail takes two lines. The first has none,
    // yet its empty detail still counts as one line.
    QByteArray log = log_record(0, 1) + log_record(60, 12, le32(3)) + log_record(120, 500);
    LogTableModel model;
    model.set_entries(decode_log(log));
    ASSERT_EQ(model.rowCount(), 3);
    ASSERT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Timestamp");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Log Code");
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), "Detail");
    EXPECT_EQ(model.index(0, 0).data().toString(), "1970-01-01 00:00:00 UTC");
    EXPECT_EQ(model.index(0, 1).data().toString(), "Factory reset");
    EXPECT_EQ(model.index(0, 2).data().toString(), "");
    EXPECT_EQ(model.index(1, 2).data().toString(), "Reset reason : 0x00000003(3)\nSoftware reset");
    EXPECT_EQ(model.line_count(0), 1);
    EXPECT_EQ(model.line_count(1), 2);
    EXPECT_EQ(model.index(2, 1).data().toString(), ""); // unknown code without payload: no key
}
