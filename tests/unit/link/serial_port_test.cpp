/*
 * Checks how a link opens a serial port and how SerialPort reads from it, with a pseudo-terminal
 * pair in place of hardware. The opening tests go through a TarvexaModuleUpdate and look at its
 * serial_port afterwards; the reading tests drive a SerialPort directly while the test writes to
 * the other end. The PtyPair is declared first in each test, so it is destroyed after the ports
 * opened on it.
 */
#include "link/tarvexa_module_update.h"
#include "pty_pair.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace quillark;
using quillark::testing::PtyPair;
using namespace std::chrono_literals;

namespace {
// The callbacks drop what they get and the enumerator lists no ports, so the ports of the machine
// running the test play no part.
TarvexaModuleUpdate plain_link()
{
    auto ignore = [](const QString&, const std::optional<QString>&) {};
    LinkOptions o;
    o.enumerator = std::make_shared<FixedPortEnumerator>(std::vector<PortInfo> {});
    return TarvexaModuleUpdate(
        ignore, ignore, [](quint64) {}, ignore, o);
}
} // namespace

TEST(OpenSerialPort, MissingPortFailsAndKeepsThePreviousPort)
{
    PtyPair pty;
    auto link = plain_link();
    link.open_serial_port(pty.slave_path(), 115200);
    // Kept only to compare addresses: the same address after the failed open shows that the port
    // object was not replaced.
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
    // A link that had no port before the failure has none after it either.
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
    // Replacing the sleep removes real waiting and counts the attempts. Calls 1 and 2 leave the
    // port held; call 3 closes the holder, so the attempt after it succeeds and polls stays at 3.
    o.sleep = [&](std::chrono::milliseconds) {
        if (++polls == 3)
            holder.close(); // the other owner lets go
    };
    auto ignore = [](const QString&, const std::optional<QString>&) {};
    TarvexaModuleUpdate link(
        ignore, ignore, [](quint64) {}, ignore, o);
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
    // Line ends stay in the result. The next read(2) takes "tw" out of "two\n", and the line read
    // after it starts with the remaining "o\n".
    EXPECT_EQ(p.read_line(), "one\r\n");
    EXPECT_EQ(p.read(2), "tw");
    EXPECT_EQ(p.read_line(), "o\n");
    EXPECT_EQ(p.read_line(), "partial"); // no line feed: what came before the time-out
    EXPECT_EQ(p.read_line(), "");
    EXPECT_EQ(p.read(5), "");
    pty.write("abc");
    // The bytes must have arrived before the reset; otherwise "abc" could come in after it and
    // turn up in read_all().
    ASSERT_TRUE(p.wait_readable(2s));
    p.reset_input_buffer();
    EXPECT_EQ(p.read_all(), "");
    p.write("hello");
    EXPECT_EQ(pty.read(5, 2s), "hello");
    EXPECT_FALSE(p.set_rts(true)); // no modem lines on a pseudo-terminal
}

TEST(SerialPortReads, LineReadsAreBoundedInLengthAndTime)
{
    PtyPair pty;
    SerialPort p;
    ASSERT_TRUE(p.open(pty.slave_path(), { 115200, 200ms }));

    // Longer than one piece: handed out in pieces, nothing lost.
    const QByteArray longLine = QByteArray(MAX_LINE_LENGTH + 904, 'x') + "\n";
    pty.write(longLine);
    // The first call returns MAX_LINE_LENGTH bytes, the second the other 904 and the line feed.
    QByteArray got = p.read_line();
    EXPECT_EQ(got.size(), MAX_LINE_LENGTH);
    got += p.read_line();
    EXPECT_EQ(got, longLine);

    // A device that keeps sending without a line feed: each read ends after one time-out.
    std::atomic<bool> stop { false };
    std::thread babbler([&] {
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (!stop && std::chrono::steady_clock::now() < until) {
            pty.write("~#");
            std::this_thread::sleep_for(10ms);
        }
    });
    for (int i = 0; i < 3; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        const QByteArray piece = p.read_line();
        // Bytes come every 10 ms, so a 200 ms time-out that started again with each byte would not
        // end while the thread writes. The limit leaves room for a slow machine.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 1500ms);
        EXPECT_FALSE(piece.isEmpty());
        EXPECT_FALSE(piece.contains('\n'));
    }
    stop = true;
    // The thread uses pty and stop by reference, so it must end before they do.
    babbler.join();
}

TEST(SerialPortReads, LineReadHandsOutAnUnfinishedLineOnceItIsEnough)
{
    PtyPair pty;
    SerialPort p;
    ASSERT_TRUE(p.open(pty.slave_path(), { 115200, 200ms }));
    pty.write("Ready\r\nC");
    const auto hasC = [](const QByteArray& pending) { return pending.contains('C'); };
    EXPECT_EQ(p.read_line(10s, hasC), "Ready\r\n"); // a whole line needs no check
    const auto t0 = std::chrono::steady_clock::now();
    // The "C" has no line feed; the predicate alone ends this read early.
    EXPECT_EQ(p.read_line(10s, hasC), "C");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s); // not the 10 s time-out
    // Without a predicate only a line feed or the time-out, here 50 ms, ends the read.
    EXPECT_EQ(p.read_line(50ms, {}), "");
}
