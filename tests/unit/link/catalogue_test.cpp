/*
 * Pins down the device catalogue and the byte rendering used in link errors. Entries are checked
 * at fixed positions, equality must treat an absent optional field as different from a present
 * one, and control, quote and high bytes must come out as escapes.
 */
#include "link/link_errors.h"
#include "link/tarvexa_usb_device.h"

#include <gtest/gtest.h>

using namespace quillark;

TEST(Catalogue, ListsKeepTheirOrderAndMembers)
{
    ASSERT_EQ(ALL_DEVICES.size(), 8u);
    EXPECT_EQ(ALL_DEVICES.front(), DEV_UNKNOWN);
    EXPECT_EQ(ALL_DEVICES.back(), DEV_TORNSEL_BT);
    EXPECT_EQ(PROGRAMMABLE_DEVICES[1], DEV_TORNSEL_MM);
    EXPECT_EQ(DEV_KITS[4], DEV_MODULE_E);
    EXPECT_EQ(DEV_TORNSEL_BT.ChipType, CHIP_TYPE_BLE);
    EXPECT_EQ(*DEV_TORNSEL_BT.interfaceNum, 3);
    EXPECT_EQ(*DEV_MODULE_C.PID, 0x6011);
    EXPECT_FALSE(DEV_UNKNOWN.ChipType.has_value());
}

TEST(Catalogue, EqualityComparesAllFieldsAndAbsence)
{
    TarvexaUSBDevice copy = DEV_TORNSEL_MM;
    EXPECT_EQ(copy, DEV_TORNSEL_MM);
    copy.interfaceNum.reset();
    EXPECT_NE(copy, DEV_TORNSEL_MM); // absent differs from 0
    EXPECT_NE(DEV_MODULE_A, DEV_MODULE_B);
    EXPECT_NE(TarvexaUSBDevice {}, DEV_UNKNOWN); // default has an empty name
}

TEST(PrintableBytes, RendersControlAndHighBytesReadably)
{
    // The row with an embedded NUL passes its length, 3, because a QByteArray built from a bare C
    // string would stop at the NUL.
    const struct {
        QByteArray in;
        const char* out;
    } cases[] = {
        { "", "b''" },
        { "Unknown\r\n", "b'Unknown\\r\\n'" },
        { QByteArray("a\0b", 3), "b'a\\x00b'" },
        { "it's\\", "b'it\\'s\\\\'" },
        { "\xff\t", "b'\\xff\\t'" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(printable_bytes(c.in), QString::fromLatin1(c.out)) << c.out;
    EXPECT_STREQ(CommandTimeout("x\n").what(), "b'x\\n'");
}
