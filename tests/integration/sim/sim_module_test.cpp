// `quillark-sim module` as a process on a real pseudo-terminal.
#include "sim_module_fixture.h"

#include "link/virtual_port_registry.h"
#include "xmodem_receiver.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSerialPort>

#include <csignal>
#include <gtest/gtest.h>

using namespace quillark;
using namespace quillark::testing;
using namespace std::chrono_literals;

namespace {

// Because 37 is odd, the bytes 11, 48, 85 and so on pass through all 256 values before they
// repeat.
QByteArray sample_log(int size)
{
    QByteArray log;
    for (int i = 0; i < size; ++i)
        log.append(char((i * 37 + 11) & 0xFF));
    return log;
}

// The file is closed, and so flushed, on return, before the simulator is given the path.
QString write_file(SimModule& sim, const QString& name, const QByteArray& bytes)
{
    const QString path = sim.temp_path(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// Builds one XMODEM-CRC block of 133 bytes: start byte, number, complement, 128 data bytes and the
// checksum, high byte first. Block 1 begins 01 01 FE. Data longer than 128 bytes is not cut, so
// callers must slice it.
QByteArray frame(int number, QByteArray data)
{
    // Padding comes before the checksum, which has to cover the fill bytes too: "one" is followed
    // by 125 of them.
    while (data.size() < 128)
        data.append(char(0xFF));
    const std::uint16_t crc = sim::crc16_xmodem(data);
    return QByteArray(1, 0x01) + char(number & 0xFF) + char(255 - (number & 0xFF)) + data + char(crc >> 8)
        + char(crc & 0xFF);
}

// What a log reader keeps of a dump: lines over 16 bytes, stripped, joined, decoded.
QByteArray decode_dump(const QByteArray& dump)
{
    QByteArray hex;
    // split() removed the line end, so 1 is added back to count it. A line of 17 bytes with its CR
    // LF is kept, one of 16 is dropped.
    for (const QByteArray& line : dump.split('\n'))
        if (line.size() + 1 > 16)
            hex += line.trimmed();
    return QByteArray::fromHex(hex);
}

// A missing key gives an empty string, so other events simply do not match.
bool is_command(const QJsonObject& o, const char* command)
{
    return o["event"].toString() == "command" && o["command"].toString() == QLatin1String(command);
}

} // namespace

TEST(SimModule, AnswersIdentityQueriesWithAndWithoutEcho)
{
    struct Case {
        QStringList args;
        QByteArray command;
        QByteArray reply;
    };
    // The replies without options are the simulator's defaults; the later rows change one or two
    // of them and check that the new value comes back.
    const Case cases[] = {
        { {}, "i", "0A1B2C3D4E\r\n" },
        { {}, "g", "QLRKSIM0000000000000000AB\r\n" },
        { {}, "V", "0.9.4\r\n" },
        { {}, "U", "Unknown command\r\n" },
        { {}, "?", "Unknown command\r\n" },
        { { "--id", "0123456789AB", "--regcode", "ABCDEFGHIJKLMNOPQRSTUVWX-" }, "i", "0123456789AB\r\n" },
        { { "--id", "0123456789AB", "--regcode", "ABCDEFGHIJKLMNOPQRSTUVWX-" }, "g",
            "ABCDEFGHIJKLMNOPQRSTUVWX-\r\n" },
        { { "--bootloader-version", "1.2.3" }, "V", "1.2.3\r\n" },
        { { "--version-unknown" }, "V", "Unknown command\r\n" },
        { { "--echo" }, "i", "i\r\n0A1B2C3D4E\r\n" },
        { { "--echo" }, "U", "U\r\nUnknown command\r\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString() + " " + c.command.toStdString());
        // Each case gets its own process and registry, so no option or state carries over.
        SimModule sim;
        sim.start(c.args);
        // The needle is the full reply, and the equality also rejects anything that arrives ahead
        // of it. The quiet read after it catches anything extra behind.
        EXPECT_EQ(sim.ask(c.command, c.reply), c.reply);
        EXPECT_EQ(sim.read_quiet(200ms), QByteArray());
    }
}

TEST(SimModule, DumpsTheConfiguredLogThenFallsSilentAndPurgesIt)
{
    // Size 0 must decode to nothing. Size 4 gives only 8 hex digits, so its line needs filler that
    // decoding ignores to get over the 16-byte limit. Size 100 needs more than one line of 16
    // bytes.
    for (int size : { 0, 4, 100 }) {
        SCOPED_TRACE(size);
        SimModule sim;
        const QByteArray log = sample_log(size);
        sim.start({ "--log-file", write_file(sim, "log.bin", log) });
        sim.write("x");
        // The test knows no end marker for a dump, so 700 ms of silence ends it.
        const QByteArray dump = sim.read_quiet(700ms);
        EXPECT_EQ(decode_dump(dump), log);
        for (const QByteArray& line : dump.split('\n')) {
            if (!line.isEmpty()) {
                EXPECT_GT(line.size() + 1, 16) << "short data line " << line.constData();
            }
        }

        EXPECT_EQ(sim.ask("!", "\n"), "Log purged\r\n");
        // A second dump after the purge must bring nothing, not even an empty line.
        sim.write("x");
        EXPECT_EQ(sim.read_quiet(700ms), QByteArray());
        // The user's file is never touched.
        QFile f(sim.temp_path("log.bin"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), log);
    }
    // A separate process, as the failing purge is chosen at start-up.
    SimModule failing;
    failing.start({ "--purge-fails" });
    EXPECT_TRUE(failing.ask("!", "\n").contains("Fail"));
}

TEST(SimModule, ReceivesAnImageAndStoresItPerCommand)
{
    SimModule sim;
    const QString out = sim.temp_path("flash");
    sim.start({ "--out-dir", out, "--trace", sim.trace_path() });
    const QByteArray image = sample_log(300);
    // Both commands run in one session, so the second also shows that the receiver starts afresh
    // after a finished transfer.
    for (const QByteArray command : { "a4000", "S" }) {
        SCOPED_TRACE(command.constData());
        // The C is the receiver's request for checksum mode; blocks may be sent only after it.
        EXPECT_EQ(sim.ask(command, "C"), "Ready\r\nC");
        // The 300 bytes go out as 128, 128 and 44; mid() returns the short rest and frame() pads
        // it with 84 bytes, the number expected in the file below.
        for (int n = 1; n <= 3; ++n)
            EXPECT_EQ(sim.ask(frame(n, image.mid((n - 1) * 128, 128)), "\x06"), "\x06");
        // 0x04 ends the transfer and is acknowledged like a block.
        EXPECT_EQ(sim.ask("\x04", "\x06"), "\x06");
        // The file is opened only after its trace event, so the test does not depend on the last
        // answer coming after the file is written.
        ASSERT_TRUE(sim.wait_trace([&](const QJsonObject& o) {
            return o["event"] == "image" && o["command"].toString() == QLatin1String(command);
        }));
        QFile f(out + "/" + QString::fromLatin1(command) + ".bin");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), image + QByteArray(84, char(0xFF)));
    }
    // Back at the prompt after the transfer.
    EXPECT_EQ(sim.ask("i", "\n"), "0A1B2C3D4E\r\n");
}

TEST(SimModule, ImageFaultsFromTheCommandLine)
{
    {
        SimModule sim;
        // The count is used up by the first command, so the second one starts a transfer.
        sim.start({ "--refuse-images", "1" });
        EXPECT_EQ(sim.ask("s", "\n"), "Fail\r\n");
        EXPECT_EQ(sim.ask("s", "C"), "Ready\r\nC");
    }
    {
        SimModule sim;
        // Block 2 is refused once and the answer to block 3 is withheld once, so each of them has
        // to be sent twice.
        sim.start({ "--nak-block", "2:1", "--drop-ack", "3" });
        sim.ask("o", "C");
        const QByteArray data(128, 'n');
        EXPECT_EQ(sim.ask(frame(1, data), "\x06"), "\x06");
        EXPECT_EQ(sim.ask(frame(2, data), "\x15"), "\x15");
        // The same block number is repeated after the refusal; moving on to 3 would leave a gap.
        EXPECT_EQ(sim.ask(frame(2, data), "\x06"), "\x06");
        sim.write(frame(3, data));
        EXPECT_EQ(sim.read_quiet(700ms), QByteArray()); // the dropped answer
        // The repeat must be acknowledged, or a sender that lost the first answer could not go on.
        EXPECT_EQ(sim.ask(frame(3, data), "\x06"), "\x06");
    }
}

TEST(SimModule, SilentModuleNeverAnswers)
{
    SimModule sim;
    sim.start({ "--silent", "--trace", sim.trace_path() });
    sim.write("UigVx!s");
    EXPECT_EQ(sim.read_quiet(700ms), QByteArray());
    // Shows that the bytes did reach the simulator, so the silence is not that of a process that
    // is stuck or gone.
    EXPECT_TRUE(sim.wait_trace([](const QJsonObject& o) { return o["event"] == "ignored"; }));
}

TEST(SimModule, Sigusr1ResetsTheBoardAndTheBannerFollowsTheNextU)
{
    SimModule sim;
    sim.start({ "--trace", sim.trace_path() });
    EXPECT_EQ(sim.ask("U", "\n"), "Unknown command\r\n");
    ASSERT_TRUE(sim.process().signal(SIGUSR1));
    ASSERT_TRUE(sim.wait_trace([](const QJsonObject& o) { return o["event"] == "reset"; }));
    sim.write("ig");
    EXPECT_EQ(sim.read_quiet(500ms), QByteArray());
    const QByteArray banner = sim.ask("U", "Waiting for commands\r\n");
    EXPECT_TRUE(banner.startsWith("Tarvexa Bootloader v0.9.4\r\n")) << banner.constData();
    EXPECT_EQ(banner.count('\n'), 5);
    EXPECT_EQ(sim.ask("U", "\n"), "Unknown command\r\n");
}

TEST(SimModule, StartsAfterResetWhenAsked)
{
    SimModule sim;
    // Enters the same waiting state as the signal does, but from the start.
    sim.start({ "--after-reset" });
    sim.write("i");
    EXPECT_EQ(sim.read_quiet(500ms), QByteArray());
    EXPECT_TRUE(sim.ask("U", "Waiting for commands\r\n").contains("Bootloader"));
}

TEST(SimModule, BootStartsTheApplicationConsole)
{
    SimModule sim;
    sim.start({ "--app-interval-ms", "100" });
    sim.write("b");
    // Waiting for the second heartbeat shows that the console keeps running, and the check on the
    // start rules out an echo of the command.
    const QByteArray console = sim.read_until("heartbeat 2\r\n");
    EXPECT_TRUE(console.startsWith("Tarvexa application started\r\nheartbeat 1\r\n")) << console.constData();
}

TEST(SimModule, TraceStampsCommandsWithTheMonotonicClock)
{
    SimModule sim;
    sim.start({ "--trace", sim.trace_path() });
    // Microseconds divided by 1000.0 keep the fraction: 1234567 becomes 1234.567 ms. The stamps
    // are comparable because the monotonic clock is shared by all processes of the machine.
    const auto now_ms = [] {
        return double(std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
                          .count())
            / 1000.0;
    };
    std::vector<std::pair<double, double>> windows;
    for (int i = 0; i < 3; ++i) {
        // Taken before the command is sent and again after its reply, so the simulator's stamp has
        // to lie between the two.
        const double before = now_ms();
        sim.ask("U", "\n");
        windows.emplace_back(before, now_ms());
    }
    std::vector<double> stamps;
    // The trace is read without waiting, which requires a command's line to be in the file before
    // its reply goes out.
    for (const QJsonObject& o : sim.trace())
        if (is_command(o, "U"))
            stamps.push_back(o["t_ms"].toDouble());
    // Fatal, because the loop below indexes three stamps.
    ASSERT_EQ(stamps.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_GE(stamps[i], windows[i].first);
        EXPECT_LE(stamps[i], windows[i].second);
    }
    EXPECT_EQ(sim.trace().front()["event"], "start");
}

TEST(SimModule, PortSurvivesTheClientClosingAndReopeningIt)
{
    SimModule sim;
    sim.start({});
    EXPECT_EQ(sim.ask("i", "\n"), "0A1B2C3D4E\r\n");
    // Closing the client end is a hang-up on the pseudo-terminal, which the simulator must not
    // take as its own end.
    sim.close_port();
    sim.open_port();
    EXPECT_EQ(sim.ask("i", "\n"), "0A1B2C3D4E\r\n");

    // The way the link opens it: QSerialPort, closed and opened again.
    sim.close_port();
    // The second round opens the same path with a new object, after the first has changed the
    // terminal settings and closed.
    for (int round = 0; round < 2; ++round) {
        QSerialPort port(sim.path());
        port.setBaudRate(115200);
        ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();
        port.write("g");
        QByteArray got;
        // The reply may come in pieces; the 10 s limit applies to each wait, not to the whole
        // reply.
        while (!got.contains('\n') && port.waitForReadyRead(10000))
            got += port.readAll();
        EXPECT_EQ(got, "QLRKSIM0000000000000000AB\r\n");
        port.close();
    }
}

TEST(SimModule, RegistersWhileRunningAndUnregistersOnEveryWayOut)
{
    enum class End { Term, Int, Unplug };
    for (End end : { End::Term, End::Int, End::Unplug }) {
        SCOPED_TRACE(int(end));
        SimModule sim;
        // One number is given in hexadecimal and one in decimal, so both notations are covered:
        // 19833 is 0x4D79.
        QStringList args { "--vid", "0x2FE3", "--pid", "19833", "--location", "1-1.4:1.0" };
        if (end == End::Unplug)
            args << "--unplug-after-blocks"
                 << "2";
        sim.start(args);
        const VirtualPortRegistry registry(sim.registry_dir());
        // The list is read right after start(), so the entry must be in place by the time start()
        // returns.
        const auto ports = registry.list();
        ASSERT_EQ(ports.size(), 1u);
        EXPECT_EQ(ports[0].device, sim.path());
        EXPECT_EQ(ports[0].vid, quint16(0x2FE3));
        EXPECT_EQ(ports[0].pid, quint16(0x4D79));
        EXPECT_EQ(ports[0].location, QString("1-1.4:1.0"));
        EXPECT_TRUE(QFile::exists(registry.entry_path(sim.path())));

        switch (end) {
        case End::Term:
            sim.process().terminate();
            break;
        case End::Int:
            sim.process().interrupt();
            break;
        case End::Unplug:
            // The two blocks have to be transferred to trigger the unplugging, which the option
            // counts in blocks.
            sim.ask("s", "C");
            sim.ask(frame(1, "one"), "\x06");
            EXPECT_EQ(sim.ask(frame(2, "two"), "\x06"), "\x06"); // the last answer still goes out
            break;
        }
        // Exit state and registry are checked only once the process has ended, as the entry is
        // removed on its way out.
        ASSERT_TRUE(sim.process().wait(20s));
        EXPECT_FALSE(sim.process().crashed());
        // Signals and the simulated unplugging all count as orderly ends with code 0.
        EXPECT_EQ(sim.process().exit_code(), 0);
        EXPECT_FALSE(QFile::exists(registry.entry_path(sim.path())));
        EXPECT_TRUE(registry.list().empty());
    }
}

TEST(SimModule, DefaultRegistrationIsAnFtdiKit)
{
    SimModule sim;
    sim.start({});
    const auto ports = VirtualPortRegistry(sim.registry_dir()).list();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].vid, quint16(0x0403));
    EXPECT_EQ(ports[0].pid, quint16(0x6001));
    // The location has no default and stays unset without --location.
    EXPECT_FALSE(ports[0].location);
}

TEST(SimModule, PacesOutputAtTheBaudRateAndReportsItsDelays)
{
    SimModule sim;
    // The first 464 bytes fill 29 lines of 16, so the closing text gets a line of its own and can
    // serve as the needle.
    const QByteArray log = sample_log(464) + "the last sixteen"; // 30 lines of 34 bytes: 1020 bytes
    sim.start(
        { "--baud", "9600", "--log-file", write_file(sim, "log.bin", log), "--trace", sim.trace_path() });
    const auto t0 = std::chrono::steady_clock::now();
    sim.write("x");
    // toHex() gives lower case while the dump is in upper case. The needle lets the read stop at
    // the last line instead of adding a silent period to the measured time.
    const QByteArray dump = sim.read_until(QByteArray("the last sixteen").toHex().toUpper() + "\r\n", 30s);
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(decode_dump(dump), log);
    // 1020 bytes of 10 bit times at 9600 baud need 1.06 s; a slow machine only makes it longer.
    EXPECT_GE(took, 1000ms);
    // The reported byte count is that of the hex text with its line ends, not of the 480 log
    // bytes.
    ASSERT_TRUE(
        sim.wait_trace([](const QJsonObject& o) { return o["event"] == "paced" && o["bytes"] == 1020; }));
}

TEST(SimModule, PacesInputTooWhenAsked)
{
    SimModule sim;
    sim.start({ "--baud", "9600", "--pace-input" });
    // 200 ignored line ends and the command: 201 bytes take 209 ms on a 9600 baud line, and the
    // bootloader sees the command only once they are all through.
    QByteArray input;
    for (int i = 0; i < 100; ++i)
        input += "\r\n";
    // The clock starts before the write, which can return while the bytes still sit in the
    // terminal's buffer.
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(sim.ask(input + "i", "0A1B2C3D4E\r\n"), "0A1B2C3D4E\r\n");
    // Output pacing alone could not reach this limit: the 12 reply bytes take only 12.5 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 200ms);
}

TEST(SimModule, HelpListsTheOptionsAndBadOptionsExitWithTwo)
{
    {
        ChildProcess p;
        p.start(bin_path("quillark-sim"), { "module", "--help" });
        ASSERT_TRUE(p.wait(20s));
        EXPECT_EQ(p.exit_code(), 0);
        const QByteArray help = p.all_stdout();
        // Only the presence of each option name is checked, so the help text can be reworded
        // freely.
        for (const char* option :
            { "--id", "--regcode", "--echo", "--after-reset", "--silent", "--refuse-images", "--nak-block",
                "--drop-ack", "--version-unknown", "--baud", "--pace-input", "--unplug-after-blocks",
                "--out-dir", "--trace", "--log-file", "--vid", "--pid" })
            EXPECT_TRUE(help.contains(option)) << option;
    }
    // An unknown option, a block number below the first block, an ID one above the 16-bit maximum
    // 0xFFFF and an unknown subcommand.
    for (const QStringList& bad :
        { QStringList { "module", "--no-such-option" }, QStringList { "module", "--nak-block", "0" },
            QStringList { "module", "--vid", "0x10000" }, QStringList { "frobnicator" } }) {
        SCOPED_TRACE(bad.join(' ').toStdString());
        ChildProcess p;
        p.start(bin_path("quillark-sim"), bad);
        ASSERT_TRUE(p.wait(20s));
        EXPECT_EQ(p.exit_code(), 2);
    }
    // Help without a subcommand has to name the subcommands.
    ChildProcess top;
    top.start(bin_path("quillark-sim"), { "--help" });
    ASSERT_TRUE(top.wait(20s));
    EXPECT_EQ(top.exit_code(), 0);
    EXPECT_TRUE(top.all_stdout().contains("module"));
}
