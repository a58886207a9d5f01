#include "pty_pair.h"
#include "tarvexa_module_update.h"

#include <gtest/gtest.h>

using namespace quillark;
using quillark::testing::PtyPair;
using namespace std::chrono_literals;

namespace {
TarvexaModuleUpdate plain_link()
{
    auto ignore = [](const QString&, const std::optional<QString>&) {};
    LinkOptions o;
    o.enumerator = std::make_shared<FixedPortEnumerator>(std::vector<PortInfo> {});
    return TarvexaModuleUpdate(ignore, ignore, [](quint64) {}, ignore, o);
}
} // namespace

TEST(OpenSerialPort, MissingPortFailsAndKeepsThePreviousPort)
{
    PtyPair pty;
    auto link = plain_link();
    link.open_serial_port(pty.slave_path(), 115200);
    SerialPort* before = link.serial_port.get();
    try {
        link.open_serial_port("/dev/quillark-no-such-port", 115200);
        FAIL() << "opened a missing port";
    } catch (const LinkError& e) {
        EXPECT_EQ(e.text(), "Failed to open /dev/quillark-no-such-port\n");
    }
    EXPECT_EQ(link.serial_port.get(), before);
    EXPECT_TRUE(link.serial_port->is_open());
}

TEST(OpenSerialPort, BusyPortFails)
{
    PtyPair pty;
    auto first = plain_link();
    first.open_serial_port(pty.slave_path(), 115200);
    auto second = plain_link();
    try {
        second.open_serial_port(pty.slave_path(), 115200);
        FAIL() << "opened a port held by another link";
    } catch (const LinkError& e) {
        EXPECT_EQ(e.text(), QString("Failed to open %1\n").arg(pty.slave_path()));
    }
    EXPECT_FALSE(second.serial_port);
}

TEST(OpenSerialPort, WaitReturnsOncePortCanBeOpened)
{
    PtyPair pty;
    auto holder = plain_link();
    holder.open_serial_port(pty.slave_path(), 115200);
    LinkOptions o;
    o.enumerator = std::make_shared<FixedPortEnumerator>(std::vector<PortInfo> {});
    int polls = 0;
    o.sleep = [&](std::chrono::milliseconds) {
        if (++polls == 3)
            holder.close(); // the other owner lets go
    };
    auto ignore = [](const QString&, const std::optional<QString>&) {};
    TarvexaModuleUpdate link(ignore, ignore, [](quint64) {}, ignore, o);
    link.wait_for_serial_port(pty.slave_path(), 115200);
    EXPECT_EQ(polls, 3);
    ASSERT_TRUE(link.serial_port);
    EXPECT_TRUE(link.serial_port->is_open());
}

TEST(SerialPortReads, LineNBytesAndTimeouts)
{
    PtyPair pty;
    SerialPort p;
    ASSERT_TRUE(p.open(pty.slave_path(), { 115200, 200ms }));
    pty.write("one\r\ntwo\npartial");
    EXPECT_EQ(p.read_line(), "one\r\n");
    EXPECT_EQ(p.read(2), "tw");
    EXPECT_EQ(p.read_line(), "o\n");
    EXPECT_EQ(p.read_line(), "partial"); // no line feed: what came before the time-out
    EXPECT_EQ(p.read_line(), "");
    EXPECT_EQ(p.read(5), "");
    pty.write("abc");
    ASSERT_TRUE(p.wait_readable(2s));
    p.reset_input_buffer();
    EXPECT_EQ(p.read_all(), "");
    p.write("hello");
    EXPECT_EQ(pty.read(5, 2s), "hello");
    EXPECT_FALSE(p.set_rts(true)); // no modem lines on a pseudo-terminal
}
