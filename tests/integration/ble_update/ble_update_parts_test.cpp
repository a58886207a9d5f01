// The exact bytes of the update command, and the terminal progress line.
#include "ble_update/ble_update.h"
#include "progress_bar.h"

#include <QCborValue>
#include <QCryptographicHash>
#include <gtest/gtest.h>

using namespace quillark;

TEST(BleUpdateCommand, IsTheCanonicalMapWithTheHeaderInside)
{
    // The length takes the shortest integer form; the header's byte string grows with it.
    struct Case {
        qsizetype length;
        const char* length_item; // hexadecimal
        const char* header_string_head; // "h"'s byte-string head
    };
    const Case cases[] = {
        { 0, "00", "582a" },
        { 23, "17", "582a" },
        { 24, "1818", "582b" },
        { 255, "18ff", "582b" },
        { 256, "190100", "582c" },
        { 65536, "1a00010000", "582e" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const QByteArray image(c.length, 'x');
        const QByteArray digest = QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex();
        const QByteArray header = "83" + QByteArray(c.length_item) + "5820" + digest + "456d61676963";
        EXPECT_EQ(ble_image_header(image).toHex(), header);
        // {"bu": 4, "h": h'...'}
        EXPECT_EQ(QCborValue(ble_update_command(image)).toCbor().toHex(),
            "a262627504616858" + QByteArray(c.header_string_head).mid(2) + header);
    }
    EXPECT_EQ(ble_image_header(QByteArray()).toHex().mid(8, 64),
        "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(ProgressBar, ShowsBytesRateAndTimeLeft)
{
    struct Case {
        qint64 done, total, elapsed_ms;
        const char* line;
    };
    const Case cases[] = {
        { 0, 1024, 0, "[          ]   0% 0.0/1.0 KiB" },
        { 512, 1024, 1000, "[#####     ]  50% 0.5/1.0 KiB  0.5 KiB/s  0:01 left" },
        { 2048, 262144, 1000, "[          ]   0% 2.0/256.0 KiB  2.0 KiB/s  2:07 left" },
        { 262144, 262144, 125000, "[##########] 100% 256.0/256.0 KiB  2.0 KiB/s  2:05" },
        { 0, 0, 10, "[##########] 100% 0.0/0.0 KiB" }, // an empty image is complete at once
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgressBar::render(c.done, c.total, c.elapsed_ms, 10), QString::fromLatin1(c.line));
}
