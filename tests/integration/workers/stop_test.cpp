// A stop request reaches every long operation on a device: each phase below runs against the
// virtual devices on a thread of its own, is asked to stop once it is well under way, and must
// end with Stopped promptly, leave no thread behind, release the port and leave the device
// in a state from which a new connection succeeds.
#include "ble_update/ble_update.h"
#include "child_process.h"
#include "link/tarvexa_module_update.h"
#include "sim_program.h"
#include "test_files.h"
#include "wait.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <thread>

using namespace quillark;
using namespace std::chrono_literals;
using quillark::testing::ChildProcess;
using quillark::testing::sim_program;
using quillark::testing::write_file;

namespace {

struct Bench {
    QTemporaryDir dir;
    ChildProcess sim;
    QString pty;
    StopSource stop;
    std::atomic<quint64> progress { 0 };

    QString path(const QString& name) const { return dir.filePath(name); }
    QString put(const QString& name, const QByteArray& bytes) const
    {
        write_file(path(name), bytes);
        return path(name);
    }

    void start_sim(const QStringList& args)
    {
        sim.environment().insert(QStringLiteral("QUILLARK_VIRTUAL_PORTS_DIR"), path("ports"));
        sim.start(sim_program(), args);
        pty = QString::fromLocal8Bit(sim.read_stdout_line(20s));
    }

    LinkOptions link_options(bool stoppable)
    {
        LinkOptions o;
        o.enumerator = std::make_shared<VirtualPortEnumerator>(path("ports"));
        o.d2xx_library = QStringLiteral("/nonexistent/libftd2xx.so");
        if (stoppable)
            o.stop = stop.token();
        return o;
    }

    std::unique_ptr<TarvexaModuleUpdate> link(bool stoppable = true)
    {
        const auto ignore = [](const QString&, const std::optional<QString>&) {};
        return std::make_unique<TarvexaModuleUpdate>(
            ignore, ignore, [this](quint64 n) { progress = n; }, ignore, link_options(stoppable));
    }
};

struct Phase {
    const char* name;
    QStringList sim; // quillark-sim arguments; empty: no device
    // The operation; it runs until it throws.
    std::function<void(Bench&)> run;
    // True once the operation is well under way and the stop is to be asked for.
    std::function<bool(Bench&, std::chrono::milliseconds running)> under_way;
    // A new connection to the device after the stop (none: the phase has no device to ask).
    std::function<void(Bench&)> reconnect;
};

void capture_and_identify(Bench& b)
{
    auto link = b.link(false);
    link->open_serial_port(b.pty, 115200);
    link->capture_bootloader(b.pty, 115200);
    EXPECT_EQ(link->get_id(), "0A1B2C3D4E\r\n");
}

// A module stopped in the middle of its log dump goes on sending it, as a real one does: the
// new connection waits until the line is quiet.
void identify_once_quiet(Bench& b)
{
    auto link = b.link(false);
    link->open_serial_port(b.pty, 115200);
    while (!link->serial_port->read_line().isEmpty()) { }
    link->capture_bootloader(b.pty, 115200);
    EXPECT_EQ(link->get_id(), "0A1B2C3D4E\r\n");
}

// A stopped port must have let go of its lock: it opens again at once.
void port_opens_again(Bench& b)
{
    auto link = b.link(false);
    EXPECT_NO_THROW(link->open_serial_port(b.pty, 115200));
}

QByteArray image(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + 7) & 0xFF);
    return bytes;
}

std::vector<Phase> phases()
{
    const auto after = [](std::chrono::milliseconds t) {
        return [t](Bench&, std::chrono::milliseconds running) { return running >= t; };
    };
    return {
        { "CaptureAttemptsAgainstASilentModule", { "module", "--silent" },
            [](Bench& b) {
                auto link = b.link();
                link->open_serial_port(b.pty, 115200);
                link->capture_bootloader(b.pty, 115200);
            },
            after(700ms), port_opens_again },
        { "XmodemTransfer", { "module", "--baud", "9600" },
            [](Bench& b) {
                auto link = b.link();
                link->open_serial_port(b.pty, 115200);
                link->capture_bootloader(b.pty, 115200);
                auto buffer = std::make_shared<QBuffer>();
                buffer->setData(image(256 * 1024));
                buffer->open(QIODevice::ReadOnly);
                link->update_image(IMAGE_COMMAND_SYS_IMG, QStringLiteral("system.bin"), buffer);
            },
            [](Bench& b, std::chrono::milliseconds) { return b.progress >= 1024; }, capture_and_identify },
        { "LogDump", { "module", "--baud", "9600", "--log-file", "LOG" },
            [](Bench& b) {
                auto link = b.link();
                link->open_serial_port(b.pty, 115200);
                link->capture_bootloader(b.pty, 115200);
                link->read_log();
            },
            after(700ms), identify_once_quiet },
        { "PurgeWithoutAnAnswer", { "module", "--silent" },
            [](Bench& b) {
                auto link = b.link();
                link->open_serial_port(b.pty, 115200);
                link->purge_log(std::nullopt);
            },
            after(700ms), port_opens_again },
        { "PlugInWait", {}, [](Bench& b) { b.link()->detect_port(); }, after(700ms), {} },
        { "BleAdapterUpdate", { "ble", "--output-dir", "OUT", "--baud", "115200" },
            [](Bench& b) {
                BleUpdateOptions o;
                o.stop = b.stop.token();
                o.hooks.progress = [&b](qint64 sent, qint64) { b.progress = quint64(sent); };
                update_ble_adapter(b.pty, b.put("ble.bin", image(256 * 1024)), o);
            },
            [](Bench& b, std::chrono::milliseconds) { return b.progress >= 1000; },
            [](Bench& b) {
                const BleUpdateResult r = update_ble_adapter(b.pty, b.put("small.bin", image(3000)));
                EXPECT_GT(r.chunks, 0);
            } },
    };
}

void PrintTo(const Phase& phase, std::ostream* os)
{
    *os << phase.name;
}

class StopPhase : public ::testing::TestWithParam<Phase> { };

TEST_P(StopPhase, EndsPromptlyAndLeavesTheDeviceUsable)
{
    const Phase& phase = GetParam();
    Bench b;
    ASSERT_TRUE(b.dir.isValid());
    if (!phase.sim.isEmpty()) {
        QStringList args = phase.sim;
        for (QString& a : args) {
            if (a == QLatin1String("LOG"))
                a = b.put("log.bin", image(1024));
            else if (a == QLatin1String("OUT"))
                a = b.path("out");
        }
        b.start_sim(args);
        ASSERT_FALSE(b.pty.isEmpty()) << b.sim.all_stderr().toStdString();
    }

    std::exception_ptr outcome;
    std::atomic<bool> ended { false };
    // A QThread: the serial library and the BLE update's event loop need one.
    std::unique_ptr<QThread> op(QThread::create([&] {
        try {
            phase.run(b);
        } catch (...) {
            outcome = std::current_exception();
        }
        ended = true;
    }));
    op->start();

    const auto started = std::chrono::steady_clock::now();
    (void)quillark::testing::wait_for(
        [&] {
            return ended
                || phase.under_way(b,
                    std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - started));
        },
        30s, 5ms);
    ASSERT_FALSE(ended) << "the operation ended before it could be stopped";

    // The stop, not a time-out of the operation, ends it: it ends with Stopped. How fast is
    // a figure for bench/, not a limit for a test.
    b.stop.request_stop();
    EXPECT_TRUE(quillark::testing::wait_for([&] { return bool(ended); }, 10s, 1ms))
        << "the stop request did not end the operation";
    EXPECT_TRUE(op->wait(10000)); // nothing of the operation keeps running
    ASSERT_TRUE(outcome);
    EXPECT_THROW(std::rethrow_exception(outcome), Stopped);

    if (phase.reconnect)
        phase.reconnect(b);
}

INSTANTIATE_TEST_SUITE_P(Phases, StopPhase, ::testing::ValuesIn(phases()),
    [](const ::testing::TestParamInfo<Phase>& info) { return std::string(info.param.name); });

} // namespace
