// The ble_update program against `quillark-sim ble` over a pseudo-terminal: what it writes,
// what the adapter stored, its exit codes, waiting for an adapter, a vanished adapter, a
// silent one and Ctrl-C.
#include "child_process.h"
#include "test_images.h"
#include "wait.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using quillark::testing::bin_path;
using quillark::testing::ChildProcess;
using quillark::testing::random_bytes;
using quillark::testing::start_virtual_device;
using namespace std::chrono_literals;

namespace {

class BleUpdateProgram : public ::testing::Test {
protected:
    QTemporaryDir dir;
    ChildProcess sim;
    ChildProcess tool;
    QString pty;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Both see only this test's virtual adapters.
        for (ChildProcess* p : { &sim, &tool })
            p->environment().insert(QStringLiteral("QUILLARK_VIRTUAL_PORTS_DIR"), path("ports"));
    }

    QString path(const QString& name) const { return dir.filePath(name); }
    QString stored_image() const { return path("out/ble-image.bin"); }

    // Each call overwrites the same image.bin, so a test has one input image at a time. The file
    // is closed, and so flushed, when f goes out of scope, before the program can be started with
    // the returned path.
    QString write_image(const QByteArray& image)
    {
        QFile f(path("image.bin"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(image);
        return f.fileName();
    }

    // Replaces pty with the port of the adapter just started; a test that runs two adapters must
    // copy the first name before the second call.
    void start_sim(ChildProcess& p, const QStringList& extra = {})
    {
        pty = start_virtual_device(p, QStringList { "ble", "--output-dir", path("out") } + extra);
        ASSERT_FALSE(pty.isEmpty()) << p.all_stderr().toStdString();
    }

    // Runs the program to its end; false when it did not end in time.
    bool run_tool(const QStringList& args, std::chrono::milliseconds limit = 60s)
    {
        tool.start(bin_path("ble_update"), args);
        return tool.wait(limit);
    }

    // Waits until the program's standard output holds `what`; returns all of it so far.
    QByteArray wait_for_stdout(const QByteArray& what, std::chrono::milliseconds limit = 30s)
    {
        QByteArray seen;
        (void)quillark::testing::wait_for(
            [&] {
                tool.process().waitForReadyRead(100);
                seen += tool.process().readAllStandardOutput();
                return seen.contains(what) || tool.process().state() != QProcess::Running;
            },
            limit, 0ms);
        return seen;
    }

    QByteArray stored() const
    {
        // A missing file reads as an empty array, so a comparison with a non-empty image also
        // fails when nothing was stored.
        QFile f(stored_image());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

} // namespace

TEST_F(BleUpdateProgram, WritesTheUpdateLinesAndTheAdapterStoresTheImage)
{
    // One byte of each payload is the tag, so 1001 leaves 1000 for image data: 10000 bytes make
    // ten chunks, and the output below has one dot for each.
    start_sim(sim, { "--max-payload", "1001" });
    const QByteArray image = random_bytes(10000, 1); // ten chunks of exactly 1000 bytes
    ASSERT_TRUE(run_tool({ "-p", pty, write_image(image) }));
    EXPECT_EQ(tool.exit_code(), 0) << tool.all_stderr().toStdString();
    const QByteArray digest = QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex();
    EXPECT_EQ(tool.all_stdout(),
        "Sending 10000 bytes, SHA256: " + digest + "\n" + QByteArray(10, '.') + "\nOperation complete\n");
    // Not a terminal: no progress bar, nothing else on standard error.
    EXPECT_EQ(tool.all_stderr(), "");
    EXPECT_TRUE(stored() == image) << "stored image differs";
}

TEST_F(BleUpdateProgram, WithoutAPortItWaitsForAnAdapterToAppear)
{
    const QByteArray image = random_bytes(5000, 2);
    tool.start(bin_path("ble_update"), { write_image(image) });
    QByteArray err;
    tool.process().setReadChannel(QProcess::StandardError);
    (void)quillark::testing::wait_for(
        [&] {
            tool.process().waitForReadyRead(100);
            err += tool.process().readAllStandardError();
            return err.contains("Waiting for a BLE adapter");
        },
        std::chrono::milliseconds(10000), std::chrono::milliseconds(0));
    ASSERT_TRUE(err.contains("Waiting for a BLE adapter")) << err.toStdString();
    start_sim(sim);
    ASSERT_TRUE(tool.wait(30s));
    EXPECT_EQ(tool.exit_code(), 0);
    err += tool.all_stderr();
    EXPECT_TRUE(err.contains("Using BLE adapter on " + pty.toLocal8Bit())) << err.toStdString();
    EXPECT_TRUE(stored() == image);
}

TEST_F(BleUpdateProgram, SeveralAdaptersNeedAPort)
{
    ChildProcess second;
    // SetUp prepares only sim and tool, so this extra adapter has to be pointed to the same
    // registry here to be seen beside the first.
    second.environment().insert(QStringLiteral("QUILLARK_VIRTUAL_PORTS_DIR"), path("ports"));
    start_sim(sim);
    const QString first = pty;
    start_sim(second);
    ASSERT_TRUE(run_tool({ write_image("x") }, 20s));
    EXPECT_EQ(tool.exit_code(), 2);
    const QByteArray err = tool.all_stderr();
    EXPECT_TRUE(err.contains("Several BLE adapters") && err.contains(first.toLocal8Bit())
        && err.contains(pty.toLocal8Bit()))
        << err.toStdString();
}

TEST_F(BleUpdateProgram, ExitCodesOfBadCommandLinesAndUnreadableInput)
{
    const QString image = write_image("abc");
    struct Case {
        QStringList args;
        int code;
        const char* on_stderr;
    };
    // Exit code 2 stands for a command line that cannot be used, 1 for a valid one whose image or
    // port cannot be opened.
    const Case cases[] = {
        { {}, 2, "IMAGE is required" },
        { { "-t", "0", image }, 2, "--final-timeout" },
        { { "-t", "soon", image }, 2, "--final-timeout" },
        { { "--no-such-option", image }, 2, "--no-such-option" },
        { { "-q", "-v", image }, 2, "exclude each other" },
        { { path("missing.bin") }, 1, "Cannot read" },
        { { "-p", path("no-such-port"), image }, 1, "Update failed: Failed to open" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // A new process for each row keeps the output of one case out of the checks of the next.
        ChildProcess p;
        p.environment().insert(QStringLiteral("QUILLARK_VIRTUAL_PORTS_DIR"), path("ports"));
        p.start(bin_path("ble_update"), c.args);
        ASSERT_TRUE(p.wait(20s));
        EXPECT_EQ(p.exit_code(), c.code);
        EXPECT_TRUE(p.all_stderr().contains(c.on_stderr));
        EXPECT_EQ(p.all_stdout(), "");
    }
    ChildProcess help;
    help.start(bin_path("ble_update"), { "--help" });
    ASSERT_TRUE(help.wait(20s));
    EXPECT_EQ(help.exit_code(), 0);
    const QByteArray text = help.all_stdout();
    for (const char* section : { "Usage:", "--port", "--final-timeout", "EXIT STATUS", "130", "EXAMPLES" })
        EXPECT_TRUE(text.contains(section)) << section;
}

TEST_F(BleUpdateProgram, AnAdapterThatVanishesMidTransferEndsTheUpdateWithExit1)
{
    start_sim(sim);
    tool.start(bin_path("ble_update"), { "-p", pty, write_image(random_bytes(16 * 1024 * 1024, 3)) });
    ASSERT_TRUE(wait_for_stdout(".").contains(".")) << tool.all_stderr().toStdString();
    sim.kill();
    ASSERT_TRUE(tool.wait(20s));
    EXPECT_FALSE(tool.crashed());
    EXPECT_EQ(tool.exit_code(), 1);
    // Said as a lost device, not as the failed system call of the moment.
    EXPECT_TRUE(tool.all_stderr().contains("Update failed: Lost the connection to " + pty.toLocal8Bit()
        + ": the device was unplugged or stopped responding ("))
        << tool.all_stderr().toStdString();
    EXPECT_FALSE(tool.all_stdout().contains("Operation complete"));
}

TEST_F(BleUpdateProgram, AnAdapterWithoutRoomForImageDataIsRefused)
{
    // A payload of one byte holds only the tag: no chunk could ever carry image data.
    start_sim(sim, { "--max-payload", "1" });
    ASSERT_TRUE(run_tool({ "-p", pty, write_image("abc") }, 30s));
    EXPECT_EQ(tool.exit_code(), 1);
    EXPECT_EQ(tool.all_stderr(),
        "Update failed: BLE adapter's maximum payload of 1 bytes leaves no room for image data\n");
    // Even the "Sending" line is absent: the refusal comes before the update is announced.
    EXPECT_EQ(tool.all_stdout(), "");
}

TEST_F(BleUpdateProgram, SilenceAfterTheImageEndsAfterTheGivenTimeOut)
{
    // The closing answer is held back for ten minutes, far beyond the 1.5 s given with -t, so only
    // the program's own time-out can end the run.
    start_sim(sim, { "--final-delay-ms", "600000" });
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(run_tool({ "-t", "1.5", "-p", pty, write_image(random_bytes(100, 4)) }, 30s));
    // The clock also covers startup and transfer, so it proves only that the program did not give
    // up early; run_tool's 30 s is the upper limit.
    EXPECT_GE(clock.elapsed(), 1500);
    EXPECT_EQ(tool.exit_code(), 1);
    EXPECT_EQ(tool.all_stderr(), "Update failed: Timeout waiting for payload\n");
    // The line of dots is ended before the program gives up.
    EXPECT_TRUE(tool.all_stdout().endsWith(".\n"));
}

TEST_F(BleUpdateProgram, CtrlCEndsTheUpdateCleanlyWith130)
{
    start_sim(sim, { "--final-delay-ms", "600000" });
    tool.start(bin_path("ble_update"), { "-p", pty, write_image(random_bytes(100, 5)) });
    ASSERT_TRUE(wait_for_stdout(".").contains("."));
    tool.interrupt();
    // The adapter would stay silent for ten minutes: only the interrupt can end the wait.
    ASSERT_TRUE(tool.wait(10s));
    EXPECT_FALSE(tool.crashed());
    EXPECT_EQ(tool.exit_code(), 130);
    EXPECT_EQ(tool.all_stderr(), "Interrupted\n");

    // The port was let go: the adapter takes the next update at once.
    sim.kill();
    sim.wait(10s);
    start_sim(sim);
    const QByteArray image = random_bytes(3000, 6);
    ASSERT_TRUE(run_tool({ "-p", pty, write_image(image) }));
    EXPECT_EQ(tool.exit_code(), 0);
    EXPECT_TRUE(stored() == image);
}
