#include "link/tarvexa_module_update.h"
#include "qt_printers.h"
#include "scripted_peer.h"

#include <gtest/gtest.h>

using namespace quillark;
using quillark::testing::PtyPair;
using quillark::testing::ScriptedPeer;
using namespace std::chrono_literals;

namespace {

// Capture has to consume all five lines, not just the first, or check_clean finds the rest unread.
const QByteArray BANNER
    = "Tarvexa Bootloader v1.4\r\nBuilt Jan 01 2026\r\nFlash 1024K\r\nRAM 256K\r\nReady\r\n";

struct LinkFixture : ::testing::Test {
    PtyPair pty;
    ScriptedPeer peer { pty };
    std::vector<QString> messages;
    std::vector<QString> output;
    std::unique_ptr<TarvexaModuleUpdate> link;
    // Ends the console relay once the output reaches a number of pieces.
    std::size_t relay_until = 0;
    StopSource relay_end;

    void make(bool realTiming = false, bool strictTiming = false)
    {
        LinkOptions o;
        o.enumerator = std::make_shared<FixedPortEnumerator>(std::vector<PortInfo> {});
        o.d2xx_library = "/nonexistent/libftd2xx.so";
        if (!realTiming)
            o.timing = LinkTiming { 150ms, 10ms, 1ms, 1ms };
        o.timing.strict_timing = strictTiming;
        auto record = [this](const QString& t, const std::optional<QString>& end) {
            messages.push_back(t + "|" + end.value_or("<default>"));
        };
        auto out = [this](const QString& t, const std::optional<QString>& end) {
            output.push_back(t + "|" + end.value_or("<default>"));
            if (relay_until && output.size() >= relay_until)
                relay_end.request_stop();
        };
        link = std::make_unique<TarvexaModuleUpdate>(
            record, record, [](quint64) {}, out, o);
        link->open_serial_port(pty.slave_path(), 115200);
    }
    void check_clean()
    {
        const auto failures = peer.finish();
        for (const auto& f : failures)
            ADD_FAILURE() << f;
        // Nothing the device sent may be left unread by the operation.
        if (link && link->serial_port && link->serial_port->is_open()) {
            EXPECT_TRUE(link->serial_port->read_all().isEmpty());
        }
    }
};

} // namespace

TEST_F(LinkFixture, CaptureInPhaseOneWhenTheBootloaderAnswersUnknown)
{
    make(true, true); // the real 0.5 s read time-out and the fixed reads
    peer.expect("U").send("Unknown command 'U'\r\n").start();
    // Four time-outs of 0.5 s add up to 2.0 s; the bound of 1900 ms leaves some slack for timers.
    const auto t0 = std::chrono::steady_clock::now();
    link->capture_bootloader(pty.slave_path(), 115200);
    // One answered read, then four reads that each wait the whole time-out.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 1900ms);
    check_clean();
    EXPECT_TRUE(messages.empty());
}

TEST_F(LinkFixture, CaptureInPhaseOneOnABanner)
{
    make();
    peer.expect("U").send(BANNER).start();
    link->capture_bootloader(pty.slave_path(), 115200);
    check_clean();
    EXPECT_TRUE(messages.empty());
}

TEST_F(LinkFixture, CaptureAfterResetOnTheBannerLine)
{
    make();
    // Three unanswered attempts make up the first phase; the fourth is the first one after the
    // request to reset. It is answered at once, so no dot is printed.
    peer.expect_repeated("U", 4).send(BANNER).start();
    link->capture_bootloader(pty.slave_path(), 115200);
    check_clean();
    EXPECT_EQ(messages, (std::vector<QString> { "Please reset the device|", "\n|<default>" }));
    EXPECT_TRUE(link->serial_port->is_open()); // reopened after the reset
}

TEST_F(LinkFixture, CaptureAfterResetOnUnknownWithDots)
{
    make();
    // Three attempts in the first phase and three after the request: two silent ones give a dot
    // each, and the third is answered. Unlike the banner, this answer brings no closing newline
    // message.
    peer.expect_repeated("U", 6).send("\r\nUnknown\r\n").start();
    link->capture_bootloader(pty.slave_path(), 115200);
    check_clean();
    EXPECT_EQ(messages, (std::vector<QString> { "Please reset the device|", ".|", ".|" }));
}

TEST_F(LinkFixture, SilentBoardFailsAfterElevenAttemptsAndTenDots)
{
    make();
    peer.expect_repeated("U", 3 + 11).start();
    try {
        link->capture_bootloader(pty.slave_path(), 115200);
        FAIL() << "capture succeeded against a silent board";
    } catch (const LinkError& e) {
        EXPECT_EQ(e.text(), "failed to connect to the board");
    }
    check_clean();
    std::vector<QString> expected { "Please reset the device|" };
    // Of the eleven attempts after the request, the last prints no dot, as the failure follows it.
    expected.insert(expected.end(), 10, ".|");
    EXPECT_EQ(messages, expected);
}

TEST_F(LinkFixture, IdentityRepliesSkipEchoAndKeepTheTerminator)
{
    make();
    // The first line is the echo of the command and is skipped, like the blank line that precedes
    // the version below.
    peer.expect("i").send("i\r\n0123456789AB\r\n");
    // The 24 letters and the underscore make 25 word characters, and the text after them is
    // returned too. A hyphen in the 25th place gets the code rejected in IdentityFailures.
    peer.expect("g").send("ABCDEFGHIJKLMNOPQRSTUVWX_ rest\r\n");
    peer.expect("V").send("\r\n1.4.2\r\n");
    peer.start();
    EXPECT_EQ(link->get_id(), "0123456789AB\r\n");
    EXPECT_EQ(link->get_regcode(), "ABCDEFGHIJKLMNOPQRSTUVWX_ rest\r\n");
    EXPECT_EQ(link->get_version(), "1.4.2\r\n");
    check_clean();
}

TEST_F(LinkFixture, RejectedIdIsAskedAgain)
{
    make();
    // The first reply is refused for the space inside it and the second for being Unknown. The
    // third ends in a bare newline, which is accepted and kept.
    peer.expect("i").send("01234 6789\r\n").expect("i").send("Unknown\r\n").expect("i").send("abcdef0123\n");
    peer.start();
    EXPECT_EQ(link->get_id(), "abcdef0123\n");
    check_clean();
}

TEST_F(LinkFixture, IdentityFailures)
{
    make();
    // Registration code of 24 word characters and a hyphen: rejected on all three tries.
    peer.expect("g").send("ABCDEFGHIJKLMNOPQRSTUVWX-\r\n").expect("g").send("ABCDEFGHIJKLMNOPQRSTUVWX-\r\n");
    peer.expect("g").send("ABCDEFGHIJKLMNOPQRSTUVWX-\r\n");
    // A silent ID query: both attempts of the first try time out.
    peer.expect("i").expect("i");
    // An old bootloader answers "V" with Unknown.
    peer.expect("V").send("Unknown command\r\n").expect("V").send("Unknown command\r\n");
    // The script runs in one sequence, so the calls below must keep its order: registration code,
    // ID, version.
    peer.start();
    try {
        link->get_regcode();
        ADD_FAILURE() << "regcode accepted";
    } catch (const LinkError& e) {
        EXPECT_EQ(e.text(), "Failed to read regcode");
    }
    try {
        link->get_id();
        ADD_FAILURE() << "ID accepted";
    } catch (const LinkError& e) {
        EXPECT_EQ(e.text(), "Failed to read ID");
    }
    // No exception here: after two Unknown replies the last line itself is returned, in the form
    // printable_bytes gives it, so the backslashes are part of the text.
    EXPECT_EQ(link->get_version(), "b'Unknown command\\r\\n'");
    check_clean();
}

TEST_F(LinkFixture, CommandTimeoutCarriesTheLastLine)
{
    make();
    peer.expect("x").send("Unknown\r\n").start();
    try {
        // With 1 the command goes out a single time, which is all the script expects. The Unknown
        // line does not count as an answer, but the exception keeps it.
        link->execute_cmd_read("x", 1);
        ADD_FAILURE() << "no time-out";
    } catch (const CommandTimeout& e) {
        EXPECT_EQ(e.last_line(), "Unknown\r\n");
    }
    check_clean();
}

TEST_F(LinkFixture, ConsoleRelayDropsInvalidUtf8AndStops)
{
    make();
    peer.expect("b")
        .send("boot ok\r\n")
        .send(QByteArray("temp \xff\xfe"
                         "21\xc3\xa9"
                         "C\r\n"))
        .start();
    link->jump_to_app();
    relay_until = 2;
    link->dump_debug_output(relay_end.token());
    EXPECT_EQ(output,
        (std::vector<QString> { "boot ok\r\n|",
            QString::fromUtf8("temp 21\xc3\xa9"
                              "C\r\n|") }));
    check_clean();
}

TEST_F(LinkFixture, ConsoleRelayEndsWithAnErrorWhenTheDeviceGoes)
{
    make();
    peer.send("last words\n").start();
    relay_until = 1;
    link->dump_debug_output(relay_end.token());
    peer.finish();
    pty.close_master();
    EXPECT_THROW(link->dump_debug_output(), SerialPortError);
    EXPECT_EQ(output, (std::vector<QString> { "last words\n|" }));
}

// A relay with a time limit relays what comes before it and then ends normally, not with a
// time-out or a stop.
TEST_F(LinkFixture, ConsoleRelayEndsNormallyAtItsTimeLimit)
{
    make();
    peer.send("first\n").start();
    link->dump_debug_output({}, std::chrono::steady_clock::now() + 100ms);
    EXPECT_EQ(output, (std::vector<QString> { "first\n|" }));
    check_clean();
}

TEST(LinkWithoutPort, EveryCommandNeedsAnOpenPort)
{
    auto ignore = [](const QString&, const std::optional<QString>&) {};
    LinkOptions o;
    o.enumerator = std::make_shared<FixedPortEnumerator>(std::vector<PortInfo> {});
    TarvexaModuleUpdate link(
        ignore, ignore, [](quint64) {}, ignore, o);
    // capture_bootloader is given a port name, yet it fails like the others: it does not open a
    // first port by itself.
    const std::vector<std::function<void()>> ops {
        [&] { link.execute_cmd("U"); },
        [&] { link.execute_cmd_read("i"); },
        [&] { link.capture_bootloader("/dev/null", 115200); },
        [&] { link.get_id(); },
        [&] { link.get_regcode(); },
        [&] { link.get_version(); },
        [&] { link.jump_to_app(); },
        [&] { link.dump_debug_output(); },
    };
    for (const auto& op : ops) {
        try {
            op();
            ADD_FAILURE() << "operation ran without a port";
        } catch (const LinkError& e) {
            EXPECT_EQ(e.text(), "no serial port open");
        }
    }
    link.close(); // harmless without a port
}
