// The bootloader link (TarvexaModuleUpdate) against the running virtual module.
#include "sim_module_fixture.h"

#include "link/tarvexa_module_update.h"

#include <QFile>
#include <QJsonObject>

#include <csignal>
#include <gtest/gtest.h>

using namespace quillark;
using namespace quillark::testing;
using namespace std::chrono_literals;

namespace {

// Drives the bootloader link over a virtual module's port and checks both ends of the exchange.
// Each test starts a SimModule with options that choose its behaviour, builds a link through
// make_link, opens the port and then captures the bootloader; identity queries and log commands
// come after the capture. The link's callbacks fill a Recorded, while the module's trace shows
// which commands reached the other side. Some tests shorten the timing in LinkOptions, because
// they run into timeouts or refused replies.
struct Recorded {
    QStringList connect;
    QStringList update;
    std::vector<quint64> progress;
    QStringList output;
};

// A link whose callbacks record what they get. `on_connect` lets a test act like the user who
// reads "Please reset the device" and presses the reset button.
std::unique_ptr<TarvexaModuleUpdate> make_link(
    Recorded& r, LinkOptions options = {}, std::function<void(const QString&)> on_connect = {})
{
    // No D2XX library here: a reset is the user's job.
    options.d2xx_library = "/nonexistent/libftd2xx.so";
    // The callbacks hold `r` by reference, so the Recorded must outlive the link. The tests
    // declare it first, which makes it the later of the two to be destroyed. `on_connect` is
    // captured by copy, so a temporary lambda may be passed.
    return std::make_unique<TarvexaModuleUpdate>(
        [&r, on_connect](const QString& text, const std::optional<QString>&) {
            r.connect << text;
            if (on_connect)
                on_connect(text);
        },
        [&r](const QString& text, const std::optional<QString>&) { r.update << text; },
        [&r](quint64 n) { r.progress.push_back(n); },
        [&r](const QString& text, const std::optional<QString>&) { r.output << text; }, options);
}

int count_commands(const SimModule& sim, const char* command)
{
    int n = 0;
    for (const QJsonObject& o : sim.trace())
        n += o["event"] == "command" && o["command"].toString() == QLatin1String(command);
    return n;
}

QByteArray sample_log(int size)
{
    QByteArray log;
    // 53 is odd, so 256 steps run through every byte value once, and i / 256 shifts each further
    // block by one: byte 0 is 7, byte 256 is 8. A lost or repeated block therefore changes the
    // data.
    for (int i = 0; i < size; ++i)
        log.append(char((i * 53 + 7 + i / 256) & 0xFF));
    return log;
}

} // namespace

// Real timing values throughout: the module answers at once, so nothing waits long.
TEST(SimLink, CapturesARunningBootloaderAndReadsItsIdentity)
{
    // The second round has the module echo its input; the link must return the same replies with
    // or without it.
    for (const QStringList& extra : { QStringList {}, QStringList { "--echo" } }) {
        SCOPED_TRACE(extra.join(' ').toStdString());
        SimModule sim;
        sim.start(QStringList { "--trace", sim.trace_path() } + extra, false);
        Recorded r;
        auto link = make_link(r);
        link->open_serial_port(sim.path(), 115200);
        link->capture_bootloader(sim.path(), 115200);
        EXPECT_TRUE(r.connect.isEmpty()) << r.connect.join('|').toStdString();
        EXPECT_EQ(count_commands(sim, "U"), 1); // answered "Unknown" at the first try

        EXPECT_EQ(link->get_id(), "0A1B2C3D4E\r\n");
        EXPECT_EQ(link->get_regcode(), "QLRKSIM0000000000000000AB\r\n");
        EXPECT_EQ(link->get_version(), "0.9.4\r\n");
        link->close();
    }
}

TEST(SimLink, CapturesAFreshlyResetBootloaderByItsBanner)
{
    SimModule sim;
    sim.start({ "--after-reset", "--trace", sim.trace_path() }, false);
    Recorded r;
    auto link = make_link(r);
    link->open_serial_port(sim.path(), 115200);
    link->capture_bootloader(sim.path(), 115200);
    EXPECT_TRUE(r.connect.isEmpty());
    EXPECT_EQ(count_commands(sim, "U"), 1);
    // The banner's lines were consumed; the next answer is the ID.
    EXPECT_EQ(link->get_id(), "0A1B2C3D4E\r\n");
}

TEST(SimLink, ResetsAModuleRunningItsApplicationAndCapturesItAfterTheReset)
{
    SimModule sim;
    sim.start({ "--trace", sim.trace_path(), "--app-interval-ms", "5000" }, false);
    const qint64 pid = sim.process().pid();
    Recorded r;
    LinkOptions fast;
    fast.timing.read_timeout = 100ms;
    fast.timing.retry_pause = 50ms;
    auto link = make_link(r, fast, [pid](const QString& text) {
        if (text == "Please reset the device")
            send_signal(pid, SIGUSR1); // the user presses the reset button
    });
    link->open_serial_port(sim.path(), 115200);
    link->jump_to_app();
    ASSERT_TRUE(sim.wait_trace([](const QJsonObject& o) { return o["reply"] == "boot"; }));

    link->capture_bootloader(sim.path(), 115200);
    ASSERT_GE(r.connect.size(), 2);
    EXPECT_EQ(r.connect.front(), "Please reset the device");
    EXPECT_EQ(r.connect.back(), "\n"); // the banner was seen
    EXPECT_TRUE(sim.wait_trace([](const QJsonObject& o) { return o["event"] == "reset"; }));
    EXPECT_EQ(link->get_id(), "0A1B2C3D4E\r\n");
}

TEST(SimLink, FailsToConnectToASilentModuleAfterAllAttempts)
{
    SimModule sim;
    sim.start({ "--silent", "--trace", sim.trace_path() }, false);
    Recorded r;
    LinkOptions fast;
    fast.timing.read_timeout = 50ms;
    fast.timing.retry_pause = 10ms;
    auto link = make_link(r, fast);
    link->open_serial_port(sim.path(), 115200);
    try {
        link->capture_bootloader(sim.path(), 115200);
        FAIL() << "captured a silent module";
    } catch (const LinkError& e) {
        EXPECT_EQ(e.text(), "failed to connect to the board");
    }
    EXPECT_EQ(r.connect.count("."), 10);
    // 3 attempts before the reset, 11 after it, all "U".
    ASSERT_TRUE(sim.wait_trace([](const QJsonObject& o) { return o["event"] == "ignored"; }));
    // One trace event may hold several ignored bytes, so the letters are counted, not the events.
    int us = 0;
    for (const QJsonObject& o : sim.trace())
        if (o["event"] == "ignored")
            us += int(o["bytes"].toString().count('U'));
    EXPECT_EQ(us, 14);
}

TEST(SimLink, VersionOfAnOlderBootloaderIsTheRenderedUnknownLine)
{
    SimModule sim;
    sim.start({ "--version-unknown" }, false);
    Recorded r;
    auto link = make_link(r);
    link->open_serial_port(sim.path(), 115200);
    link->capture_bootloader(sim.path(), 115200);
    // Unlike an ID or regcode that does not match, this reply is returned and not thrown as a
    // LinkError.
    EXPECT_EQ(link->get_version(), printable_bytes("Unknown command\r\n"));
}

TEST(SimLink, IdentityRepliesThatDoNotMatchAreRejected)
{
    SimModule sim;
    // The ID has a space in the middle. The regcode has 25 characters, 24 letters and a hyphen.
    sim.start({ "--id", "0A1B2 3D4E5", "--regcode", "ABCDEFGHIJKLMNOPQRSTUVWX-" }, false);
    Recorded r;
    LinkOptions fast;
    fast.timing.query_pause = 10ms;
    auto link = make_link(r, fast);
    link->open_serial_port(sim.path(), 115200);
    link->capture_bootloader(sim.path(), 115200);
    try {
        link->get_id();
        FAIL();
    } catch (const LinkError& e) {
        EXPECT_EQ(e.text(), "Failed to read ID");
    }
    try {
        link->get_regcode();
        FAIL();
    } catch (const LinkError& e) {
        EXPECT_EQ(e.text(), "Failed to read regcode");
    }
}

// The serial worker's log read and purge, done with the link's primitives.
TEST(SimLink, ReadsAndPurgesTheDeviceLogThroughTheLinkPort)
{
    SimModule sim;
    const QByteArray log = sample_log(1000);
    {
        // The inner scope closes the file, which flushes it, before the module is started with it.
        QFile f(sim.temp_path("log.bin"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(log);
    }
    sim.start({ "--log-file", sim.temp_path("log.bin") }, false);
    Recorded r;
    auto link = make_link(r);
    link->open_serial_port(sim.path(), 115200);
    link->capture_bootloader(sim.path(), 115200);

    const auto read_log = [&] {
        // Drops what earlier replies left behind, such as the prompt, so that it cannot mix with
        // the log lines.
        link->serial_port->reset_input_buffer();
        link->execute_cmd("x");
        QByteArray hex;
        for (;;) {
            const QByteArray line = link->serial_port->read_line();
            // An empty result ends the log, as no end marker is looked for; a blank line would
            // still carry its line end.
            if (line.isEmpty())
                break;
            // Keeps only lines longer than 16 bytes, line end included, which leaves out short
            // ones such as a prompt. A test log must not end in a hex line that short, or its tail
            // would be missing from the result.
            if (line.size() > 16)
                hex += line.trimmed();
        }
        return QByteArray::fromHex(hex);
    };
    EXPECT_EQ(read_log(), log);
    EXPECT_TRUE(link->execute_cmd_read("!").contains("purged"));
    EXPECT_EQ(read_log(), QByteArray());
    // The bootloader is still at its prompt.
    EXPECT_EQ(link->get_id(), "0A1B2C3D4E\r\n");
}
