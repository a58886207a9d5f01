// The serial worker with a trace in its options: connecting and programming the virtual module
// leave the whole conversation, the XMODEM blocks and the port's events in the trace file.
#include "child_process.h"
#include "link/serial_trace.h"
#include "link/xmodem.h"
#include "signal_recorder.h"
#include "sim_program.h"
#include "trace_lines.h"
#include "workers/serial_worker.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillark;
using namespace std::chrono_literals;
using quillark::testing::ChildProcess;
using quillark::testing::SignalRecorder;
using quillark::testing::sim_program;
using quillark::testing::wait_until;

TEST(WorkerTrace, ConnectAndProgramAreRecordedWhenTheOptionsCarryATrace)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir().mkpath(dir.filePath("out"));
    ChildProcess sim;
    sim.environment().insert(QStringLiteral("QUILLARK_VIRTUAL_PORTS_DIR"), dir.filePath("ports"));
    sim.start(sim_program(), { "module", "--out-dir", dir.filePath("out"), "--nak-block", "2" });
    const QString pty = QString::fromLocal8Bit(sim.read_stdout_line(20s));
    ASSERT_FALSE(pty.isEmpty()) << sim.all_stderr().toStdString();

    QByteArray image(300, Qt::Uninitialized); // three blocks, the last one padded
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 13 + 5);
    const QString imagePath = dir.filePath("system.bin");
    {
        QFile f(imagePath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(image);
    }

    const QString tracePath = dir.filePath("worker.trace");
    {
        SerialWorkerOptions options;
        options.link.enumerator = std::make_shared<VirtualPortEnumerator>(dir.filePath("ports"));
        options.link.d2xx_library = QStringLiteral("/nonexistent/libftd2xx.so");
        options.link.trace = SerialTrace::create(tracePath, QStringLiteral("quillark"));
        SerialWorker worker(nullptr, options);
        options.link.trace.reset(); // the worker holds the only reference now
        SignalRecorder rec(&worker);
        worker.start();
        worker.connect_device(pty, { { QStringLiteral("ChipType"), CHIP_TYPE_MODULE } });
        ASSERT_TRUE(wait_until([&] { return rec.count("device_connected") == 1 || rec.count("finished"); }));
        ASSERT_EQ(rec.count("device_connected"), 1) << rec.text("update_error").toStdString();
        ASSERT_TRUE(wait_until([&] {
            try {
                worker.set_pending_update(std::nullopt, std::nullopt, imagePath);
                return true;
            } catch (const InvalidRequest&) {
                return false;
            }
        }));
        ASSERT_TRUE(
            wait_until([&] { return rec.count("update_complete") == 1 || rec.count("finished"); }, 60s));
        ASSERT_EQ(rec.count("update_complete"), 1) << rec.text("update_error").toStdString();
        worker.shutdown();
    } // the worker and with it the trace are gone: the file is complete

    const auto records = quillark::testing::read_trace(tracePath);
    const auto events = quillark::testing::trace_events(records);
    const std::string port = pty.toStdString();
    auto at
        = [&](const std::string& e) { return std::find(events.begin(), events.end(), e) - events.begin(); };
    const auto n = events.end() - events.begin();
    EXPECT_TRUE(events.front().starts_with("start quillark "));
    EXPECT_LT(at("open " + port + " 115200"), n);
    // The sim refuses block 2 once: the block goes out again.
    const std::vector<std::string> xmodem { "xmodem block 1", "xmodem block 2", "xmodem block 2 resend",
        "xmodem block 3", "xmodem eot" };
    for (size_t i = 0; i < xmodem.size(); ++i) {
        EXPECT_LT(at(xmodem[i]), n) << xmodem[i];
        if (i > 0) {
            EXPECT_GT(at(xmodem[i]), at(xmodem[i - 1])) << xmodem[i];
        }
    }
    EXPECT_GT(at("close " + port), at("xmodem eot"));
    EXPECT_LT(at("close " + port), n);
    // What went out holds the capture, the image command and every frame in order.
    const QByteArray written = quillark::testing::trace_bytes(records, '>');
    const QByteArray frames = xmodem::frame(1, image.left(128)) + xmodem::frame(2, image.mid(128, 128))
        + xmodem::frame(2, image.mid(128, 128)) + xmodem::frame(3, image.mid(256));
    EXPECT_TRUE(written.startsWith("U"));
    EXPECT_TRUE(written.contains(frames));
    EXPECT_TRUE(quillark::testing::trace_bytes(records, '<').contains("C"));
    sim.terminate();
    sim.wait(10s);
}
