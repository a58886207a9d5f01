// A real SerialWorker against the virtual module: connection, keep-alive, programming, purge
// and boot, console relay and shutdown, all through the worker's queued signals and measured
// on the module's side from its trace.
#include "child_process.h"
#include "signal_recorder.h"
#include "sim_program.h"
#include "test_files.h"
#include "test_images.h"
#include "workers/serial_worker.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <memory>

using quillark::testing::merged_part;
using quillark::testing::padded;
using quillark::testing::pattern;
using namespace quillark;
using namespace std::chrono_literals;
using quillark::testing::ChildProcess;
using quillark::testing::RecordedSignal;
using quillark::testing::SignalRecorder;
using quillark::testing::sim_program;
using quillark::testing::wait_until;

namespace {

// The fixture runs the simulator as a child process and a real SerialWorker against it, joined by
// the port registry in the "ports" directory of a temporary directory. start_sim takes the pty
// name from the child's output into m_pty, start_worker builds the worker and its recorder, and
// connect_module hands m_pty to the worker, so it has to come after both. Tests then compare two
// records of the same run: the worker's signals in m_rec and the module's events in trace.jsonl,
// which commands and command_names pick out.
class WorkerOnSim : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // The order matters here: the thread is ended first, then the trace is dumped while the
    // temporary directory still exists, and the objects go last.
    void TearDown() override
    {
        // m_worker is still null when a test failed before start_worker, for example in start_sim.
        if (m_worker && m_worker->isRunning()) {
            m_worker->shutdown();
            wait_until([&] { return m_rec->count("finished") == 1; }, 10s);
        }
        // The trace lies in the temporary directory and is removed with it, so a failed run has to
        // print it here to keep it.
        if (HasFailure() && qEnvironmentVariableIsSet("WORKERS_TEST_DUMP")) {
            QFile f(path("trace.jsonl"));
            f.open(QIODevice::ReadOnly);
            std::printf("%s\n--- sim stderr\n%s\n", f.readAll().constData(), m_sim.all_stderr().constData());
        }
        // The recorder was built on a pointer to the worker, so it is destroyed before the worker.
        m_rec.reset();
        m_worker.reset();
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Returns the full path, so a call can stand directly inside an argument list. The file is
    // closed on return, so the bytes are on disk before the caller passes the path on. EXPECT is
    // used because ASSERT does not compile in a function that returns a value.
    QString write_file(const QString& name, const QByteArray& bytes) const
    {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }

    // Starts the virtual module registered in this test's own registry.
    void start_sim(const QStringList& extra = {})
    {
        QDir().mkpath(path("out"));
        // The child receives its environment when it starts, so the variable must be set before
        // that. It names the same directory that the worker's enumerator reads.
        m_sim.environment().insert(QStringLiteral("QUILLARK_VIRTUAL_PORTS_DIR"), path("ports"));
        m_sim.start(sim_program(),
            QStringList { "module", "--trace", path("trace.jsonl"), "--out-dir", path("out"),
                "--c-interval-ms", "1000" }
                + extra);
        // The first line the simulator prints is taken as its pty name. An empty result means no
        // such line came within 20 s, and the child's stderr then goes into the failure message.
        m_pty = QString::fromLocal8Bit(m_sim.read_stdout_line(20s));
        ASSERT_FALSE(m_pty.isEmpty()) << m_sim.all_stderr().toStdString();
        const VirtualPortEnumerator registry(path("ports"));
        // The printed name alone does not show that the registry already lists the port. Waiting
        // for the entry keeps a test from connecting before the worker can find it.
        ASSERT_TRUE(wait_until([&] {
            for (const PortInfo& p : registry.list_ports())
                if (p.device == m_pty)
                    return true;
            return false;
        }));
    }

    void start_worker(SerialWorkerTiming timing = {})
    {
        SerialWorkerOptions options;
        options.timing = timing;
        options.link.enumerator = std::make_shared<VirtualPortEnumerator>(path("ports"));
        // A path that does not exist keeps a D2XX library installed on the test machine out of the
        // run.
        options.link.d2xx_library = QStringLiteral("/nonexistent/libftd2xx.so");
        m_worker = std::make_unique<SerialWorker>(nullptr, options);
        // The recorder is attached before start(), so it is in place for the first signal of the
        // thread.
        m_rec = std::make_unique<SignalRecorder>(m_worker.get());
        m_worker->start();
    }

    void connect_module()
    {
        m_worker->connect_device(m_pty, { { QStringLiteral("ChipType"), CHIP_TYPE_MODULE } });
        // A connection that fails ends in "finished". Accepting it here stops the wait at once,
        // and the next assertion then shows the worker's error text.
        ASSERT_TRUE(wait_until([&] {
            return m_rec->count("device_connected") == 1 || m_rec->count("finished");
        })) << m_rec->names().join(' ').toStdString();
        ASSERT_EQ(m_rec->count("device_connected"), 1) << m_rec->text("update_error").toStdString();
    }

    // Files an update as soon as the worker takes one (it refuses while it is still busy).
    bool file_update_when_ready(const std::optional<QString>& app, const std::optional<QString>& network,
        const std::optional<QString>& system)
    {
        // InvalidRequest counts as "not yet" and leads to another try; a different exception would
        // pass through and fail the test. The first accepted call returns true, so one update is
        // filed.
        return wait_until([&] {
            try {
                m_worker->set_pending_update(app, network, system);
                return true;
            } catch (const InvalidRequest&) {
                return false;
            }
        });
    }

    // The file is read again on each call, so a condition polled by wait_until sees the events
    // written since its last look.
    std::vector<QJsonObject> trace() const { return quillark::testing::read_json_lines(path("trace.jsonl")); }
    // Commands the module received, with their time stamps.
    std::vector<std::pair<QString, double>> commands() const
    {
        // The order of the trace is kept, which callers rely on when they take back() or compare
        // positions.
        std::vector<std::pair<QString, double>> out;
        for (const QJsonObject& o : trace())
            if (o["event"].toString() == "command")
                out.emplace_back(o["command"].toString(), o["t_ms"].toDouble());
        return out;
    }
    QStringList command_names() const
    {
        QStringList out;
        for (const auto& [c, t] : commands())
            out << c;
        return out;
    }

    // Members are destroyed in reverse order of declaration, so the directory outlives the
    // simulator that writes into it.
    QTemporaryDir m_dir;
    ChildProcess m_sim;
    QString m_pty;
    std::unique_ptr<SerialWorker> m_worker;
    std::unique_ptr<SignalRecorder> m_rec;
};

} // namespace

TEST_F(WorkerOnSim, ConnectsInOrderThenKeepsTheBootloaderAliveOncePerSecond)
{
    const QByteArray log = pattern(150, 1);
    start_sim({ "--log-file", write_file("log.bin", log), "--id", "0A1B2C3D4E5F", "--echo" });
    start_worker(); // the real idle wait and keep-alive interval
    QSignalSpy received(m_rec.get(), &SignalRecorder::received);
    connect_module();

    EXPECT_EQ(m_rec->names(),
        (QStringList { "port_found", "update_chip_type", "update_module_id", "update_reg_code",
            "update_module_type", "log_load", "log_processing_done", "device_connected" }));
    EXPECT_EQ(m_rec->text("port_found"), "Tarvexa Module");
    EXPECT_EQ(m_rec->text("update_chip_type"), "Module");
    EXPECT_EQ(m_rec->text("update_module_id"), "0A1B2C3D4E5F"); // trimmed: no line terminator
    EXPECT_EQ(m_rec->text("update_reg_code"), "QLRKSIM0000000000000000AB");
    EXPECT_EQ(m_rec->text("update_module_type"), "Tarvexa Module");
    EXPECT_EQ(m_rec->args("log_load").at(0).toByteArray(), log);
    // More than 7 means at least 8, the number of signals listed above.
    EXPECT_GT(received.count(), 7);

    // Idle: "U" about once per second, seen by the module.
    const double connectedAt = commands().back().second;
    ASSERT_TRUE(wait_until(
        [&] {
            // The count starts from zero on each poll because the whole trace is read again. Five
            // pings give at least four gaps to measure.
            int after = 0;
            for (const auto& [c, t] : commands())
                after += (c == "U" && t > connectedAt) ? 1 : 0;
            return after >= 5;
        },
        20s));
    std::printf("keep-alive gaps (ms):");
    std::vector<double> pings;
    for (const auto& [c, t] : commands())
        if (c == "U" && t > connectedAt)
            pings.push_back(t);
    for (size_t i = 1; i < pings.size(); ++i) {
        const double gap = pings[i] - pings[i - 1];
        std::printf(" %.1f", gap);
        // The lower limit allows 50 ms of jitter below one second, the upper one a late ping on a
        // loaded machine: stamps of 3000 and 4020 give a gap of 1020, which passes.
        EXPECT_GE(gap, 950.0) << "gap " << i;
        EXPECT_LE(gap, 2000.0) << "gap " << i;
    }
    std::printf("\n");
    // Nothing but the keep-alive went out while idle, and the worker is still connected.
    for (const auto& [c, t] : commands()) {
        if (t > connectedAt) {
            EXPECT_EQ(c, "U");
        }
    }
    EXPECT_EQ(m_rec->count("update_error"), 0);
    EXPECT_TRUE(m_worker->isRunning());
}

TEST_F(WorkerOnSim, ProgramsSystemImageUserApplicationAndNetworkInformation)
{
    const QByteArray system = pattern(200, 2);
    const QByteArray app = pattern(10300, 3); // crosses 10240: one progress dot
    const QByteArray part2 = pattern(50, 4);
    const QByteArray network = pattern(1, 5);
    const QString systemPath = write_file("system.bin", system);
    const QString appPath = write_file(
        "app.bin", merged_part(FILE_TYPE_USER_APP, app) + merged_part(FILE_TYPE_SYS_IMG_2, part2));
    // Three files make four entries, because app.bin holds two merged parts that are programmed
    // and announced separately.
    const QString networkPath = write_file("network.bin", network);

    start_sim();
    start_worker();
    connect_module();
    // A "U" after the first "x", the log load made while connecting, shows that the worker has
    // gone over to idling. The update can then be filed directly, without the retry of
    // file_update_when_ready.
    ASSERT_TRUE(wait_until([&] {
        return command_names().contains("U")
            && command_names().lastIndexOf("U") > command_names().indexOf("x");
    }));
    // Marks the end of the connection's signals, so the checks below see those of the update
    // alone.
    const size_t before = m_rec->all().size();
    m_worker->set_pending_update(appPath, networkPath, systemPath);
    ASSERT_TRUE(
        wait_until([&] { return m_rec->count("update_complete") == 1 || m_rec->count("finished"); }, 120s));
    ASSERT_EQ(m_rec->count("update_error"), 0) << m_rec->text("update_error").toStdString();

    // What the module stored, byte for byte.
    const std::pair<QString, QByteArray> stored[]
        = { { "a4000", system }, { "s", app }, { "S", part2 }, { "o", network } };
    // The module names each stored file after the command that introduced the image, so the name
    // also proves which command was used.
    for (const auto& [command, image] : stored) {
        QFile f(path("out/" + command + ".bin"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << command.toStdString();
        EXPECT_EQ(f.readAll(), padded(image)) << command.toStdString();
    }

    // Begin messages for every entry first, then per entry its step message and its progress.
    const QString names[]
        = { systemPath, appPath + "(user application)", appPath + "(system image part 2)", networkPath };
    // Sizes are reported after padding to blocks of 128 bytes: 200 becomes 256, 10300 becomes 81 *
    // 128 = 10368, and 50 and 1 both become 128.
    const qint64 sizes[] = { 256, 10368, 128, 128 };
    std::vector<RecordedSignal> update(m_rec->all().begin() + qsizetype(before), m_rec->all().end());
    int begins = 0;
    int steps = 0;
    // With -1, a progress message ahead of the first step would be compared with 127 and fail,
    // since progress comes in multiples of 128.
    qint64 lastProgress = -1;
    for (const RecordedSignal& s : update) {
        if (s.name == "update_begin") {
            EXPECT_EQ(steps, 0) << "begin message after a step";
            const QJsonObject o = QJsonDocument::fromJson(s.arg.toString().toUtf8()).object();
            EXPECT_EQ(o, (QJsonObject { { "name", names[begins] } }));
            ++begins;
        } else if (s.name == "update_step_begin") {
            // A new step may begin once the one before it has reported its full padded size. The
            // last step has no successor, so its end is checked after the loop.
            if (steps > 0) {
                EXPECT_EQ(lastProgress, sizes[steps - 1]);
            }
            const QJsonObject o = QJsonDocument::fromJson(s.arg.toString().toUtf8()).object();
            EXPECT_EQ(o, (QJsonObject { { "name", names[steps] }, { "file_size", sizes[steps] } }));
            ++steps;
            // Progress counts from zero for each entry, so the first value expected in a step is
            // 128.
            lastProgress = 0;
        } else if (s.name == "update_progress") {
            EXPECT_EQ(s.arg.toLongLong(), lastProgress + 128);
            lastProgress = s.arg.toLongLong();
        }
    }
    EXPECT_EQ(begins, 4);
    EXPECT_EQ(steps, 4);
    EXPECT_EQ(lastProgress, 128);
    const QString console = m_rec->text("update_console");
    EXPECT_TRUE(console.contains(QStringLiteral("\nProgramming %1 (1K) done").arg(systemPath)));
    EXPECT_TRUE(console.contains("."));
    EXPECT_TRUE(console.endsWith("\n==========Done==========\n")) << console.toStdString();
    EXPECT_EQ(m_rec->names().last(), "update_complete");

    // Back to holding the bootloader: another update may be filed, and with no paths it only
    // completes.
    ASSERT_TRUE(file_update_when_ready(std::nullopt, QString(), std::nullopt));
    ASSERT_TRUE(wait_until([&] { return m_rec->count("update_complete") == 2; }));
    EXPECT_EQ(m_rec->count("update_begin"), 4);
    EXPECT_EQ(m_rec->count("update_step_begin"), 4);
}

TEST_F(WorkerOnSim, PurgeThenBootRunInFilingOrderAndTheConsoleIsRelayedUntilShutdown)
{
    start_sim({ "--log-file", write_file("log.bin", pattern(64, 6)), "--app-output",
        write_file("app.txt", "Tarvexa app 1.2\r\nsat \xff\xfe search\r\nfix 48.1 11.5\r\n"),
        "--app-interval-ms", "100" });
    start_worker();
    connect_module();
    const size_t before = m_rec->all().size();
    m_worker->perform_log_purge();
    m_worker->perform_boot();
    ASSERT_TRUE(wait_until([&] { return m_rec->count("serial_console") >= 3 || m_rec->count("finished"); }));

    QStringList sent = command_names();
    sent.removeAll("U");
    EXPECT_EQ(sent.mid(sent.size() - 2), (QStringList { "!", "b" }));
    QStringList after;
    for (size_t i = before; i < m_rec->all().size(); ++i)
        if (m_rec->all()[i].name != "serial_console")
            after << m_rec->all()[i].name;
    EXPECT_EQ(after, (QStringList { "update_console", "log_load", "log_processing_done", "update_console" }));
    EXPECT_EQ(m_rec->args("log_load").back().toByteArray(), QByteArray());
    EXPECT_TRUE(m_rec->text("update_console").endsWith("Purging logs\nBooting device\n"));
    // Lines keep their terminators; bytes that are not UTF-8 are dropped.
    EXPECT_EQ(m_rec->text("serial_console"), "Tarvexa app 1.2\r\nsat  search\r\nfix 48.1 11.5\r\n");

    // LISTEN takes no requests, and a shutdown ends the relay by itself.
    m_worker->perform_log_load();
    m_worker->shutdown();
    // The relay would run as long as the module talks: its end is the shutdown's doing.
    ASSERT_TRUE(wait_until([&] { return m_rec->count("finished") == 1; }))
        << "the relay did not notice the shutdown";
    EXPECT_EQ(m_rec->count("update_error"), 0);
    EXPECT_EQ(command_names().count("x"), 1); // the log load filed during LISTEN never ran
}

TEST_F(WorkerOnSim, FailedPurgeIsReportedAndTheWorkerStaysUsable)
{
    start_sim({ "--purge-fails" });
    start_worker();
    connect_module();
    const size_t before = m_rec->all().size();
    m_worker->perform_log_purge();
    m_worker->perform_log_load();
    // The three come from the log load on connection, the failed purge and the log load filed
    // after it.
    ASSERT_TRUE(
        wait_until([&] { return m_rec->count("log_processing_done") == 3 || m_rec->count("finished"); }));
    QStringList after;
    for (size_t i = before; i < m_rec->all().size(); ++i)
        after << m_rec->all()[i].name;
    // The failed purge still closes with log_processing_done but sends no log_load, so a listener
    // is released without its log being replaced.
    EXPECT_EQ(after,
        (QStringList {
            "update_console", "update_error", "log_processing_done", "log_load", "log_processing_done" }));
    EXPECT_EQ(m_rec->text("update_error"), "Failed to purge logs\n");
    // Three attempts; one of them may take its second try when the reply to a keep-alive "U"
    // arrived just after the input was discarded.
    EXPECT_GE(command_names().count("!"), 3);
    // Three attempts with two tries each give the upper limit of 6.
    EXPECT_LE(command_names().count("!"), 6);
    EXPECT_TRUE(m_worker->isRunning());
}

TEST_F(WorkerOnSim, RefusedImageEndsTheWorkerWithThePartitionError)
{
    const QString systemPath = write_file("system.bin", pattern(300, 7));
    start_sim({ "--refuse-images", "-1" });
    start_worker();
    connect_module();
    ASSERT_TRUE(file_update_when_ready(std::nullopt, std::nullopt, systemPath));
    ASSERT_TRUE(wait_until([&] { return m_rec->count("finished") == 1; }, 60s));
    EXPECT_EQ(m_rec->text("update_error"),
        "partition error: Please confirm if correct system image has been programmed");
    EXPECT_EQ(m_rec->count("update_complete"), 0);
    EXPECT_EQ(m_rec->count("update_begin"), 1);
    // The command goes out three times, as counted below, but the entry is announced once: retries
    // do not repeat its messages.
    EXPECT_EQ(m_rec->count("update_step_begin"), 1);
    const QStringList names = m_rec->names();
    // The error comes before "finished", so a listener has the reason by the time the worker ends.
    EXPECT_EQ(names.mid(names.size() - 2), (QStringList { "update_error", "finished" }));
    EXPECT_EQ(command_names().count("a4000"), 3);
}

// The worker reads the images itself (the window's check may be older than the file): a merged
// file with an empty part is refused before any image is announced or sent.
TEST_F(WorkerOnSim, MergedFileWithAnEmptyPartIsRefusedBeforeAnythingIsSent)
{
    const QString appPath = write_file("app.bin",
        merged_part(FILE_TYPE_USER_APP, pattern(300, 1)) + merged_part(FILE_TYPE_NETWORK_INFO, {}));
    start_sim();
    start_worker();
    connect_module();
    ASSERT_TRUE(file_update_when_ready(appPath, std::nullopt, std::nullopt));
    ASSERT_TRUE(wait_until([&] { return m_rec->count("finished") == 1; }, 60s));
    EXPECT_EQ(m_rec->text("update_error"), appPath + ": its network information part is empty");
    EXPECT_EQ(m_rec->count("update_begin"), 0);
    EXPECT_FALSE(command_names().contains("s"));
}

TEST_F(WorkerOnSim, AutoWaitsForANewPortAndReportsAModule)
{
    // The worker starts before the simulator on purpose: Auto waits for a port that appears later.
    start_worker();
    m_worker->connect_device(SerialWorker::AUTO_PORT, { { QStringLiteral("ChipType"), CHIP_TYPE_MODULE } });
    // The first dot shows that the worker is already waiting, so the port registered next counts
    // as new.
    ASSERT_TRUE(wait_until([&] { return m_rec->text("connection_msg").contains("."); }));
    // A device of no known kind: the catalogue says nothing about its chip, Auto says "Module".
    start_sim({ "--vid", "0x1234", "--pid", "0x5678" });
    ASSERT_TRUE(
        wait_until([&] { return m_rec->count("device_connected") == 1 || m_rec->count("finished"); }));
    EXPECT_EQ(m_rec->count("update_error"), 0) << m_rec->text("update_error").toStdString();
    // The number of further dots depends on how long the simulator takes to start, so the text is
    // checked up to the first one.
    EXPECT_TRUE(m_rec->text("connection_msg").startsWith("Please connect/reconnect the USB cable ."));
    EXPECT_EQ(m_rec->text("port_found"), "Unknown");
    EXPECT_EQ(m_rec->text("update_chip_type"), "Module");
    EXPECT_EQ(m_rec->text("update_module_type"), "Unknown");
}

TEST_F(WorkerOnSim, SilentModuleFailsTheConnectionAfterThePortWasReported)
{
    start_sim({ "--silent" });
    // The worker is built by hand because start_worker accepts worker timings but not the link
    // timings that are shortened here.
    SerialWorkerOptions options;
    options.link.enumerator = std::make_shared<VirtualPortEnumerator>(path("ports"));
    options.link.d2xx_library = QStringLiteral("/nonexistent/libftd2xx.so");
    options.link.timing.read_timeout = 100ms; // 3 + 11 capture attempts
    options.link.timing.retry_pause = 50ms;
    m_worker = std::make_unique<SerialWorker>(nullptr, options);
    m_rec = std::make_unique<SignalRecorder>(m_worker.get());
    m_worker->start();
    m_worker->connect_device(m_pty, { { QStringLiteral("ChipType"), CHIP_TYPE_MODULE } });
    ASSERT_TRUE(wait_until([&] { return m_rec->count("finished") == 1; }, 60s));
    // The prompt checked below was sent as connection_msg, yet it does not appear in this list of
    // names.
    EXPECT_EQ(m_rec->names(), (QStringList { "port_found", "update_chip_type", "update_error", "finished" }));
    EXPECT_EQ(m_rec->text("update_error"), "failed to connect to the board");
    EXPECT_EQ(m_rec->text("connection_msg"), "Please reset the device..........");
}

// The log is read on every Connect: a device whose dump never ends fails the connection with
// a clear text at the limit, once, instead of holding the worker and its memory.
TEST_F(WorkerOnSim, ADumpThatNeverEndsFailsTheConnectionAtTheLimit)
{
    start_sim({ "--endless-dump", "--dump-line-bytes", "1000" });
    start_worker();
    m_worker->connect_device(m_pty, { { QStringLiteral("ChipType"), CHIP_TYPE_MODULE } });
    ASSERT_TRUE(wait_until([&] { return m_rec->count("update_error") > 0 || m_rec->count("finished"); }, 60s))
        << m_rec->names().join(' ').toStdString();
    EXPECT_EQ(m_rec->text("update_error"),
        "The log dump goes on past 8 MiB, more than a module's log can be: the device does not stop sending");
    EXPECT_EQ(m_rec->count("log_load"), 0);
    EXPECT_EQ(command_names().count("x"), 1);
}

TEST_F(WorkerOnSim, ShutdownDuringALongProgrammingStopsItPromptlyAndTheModuleStaysUsable)
{
    // 8 MB (65536 blocks, each waiting for an ACK the module paces at 9600 baud, about 1 ms)
    // take far longer than any stop may.
    const QString systemPath = write_file("system.bin", pattern(8 << 20, 8));
    start_sim({ "--baud", "9600" });
    start_worker(); // the real delays
    connect_module();
    ASSERT_TRUE(file_update_when_ready(std::nullopt, std::nullopt, systemPath));
    ASSERT_TRUE(wait_until([&] { return m_rec->count("update_progress") >= 2; }, 60s));
    m_worker->shutdown(); // only asks; the thread's end comes as its finished signal
    // Far sooner than the transfer would end by itself.
    ASSERT_TRUE(wait_until([&] { return m_rec->count("finished") == 1; }, 10s))
        << "the shutdown did not end the transfer";
    // Stopped: neither a success nor a failure.
    EXPECT_EQ(m_rec->count("update_complete"), 0);
    EXPECT_EQ(m_rec->count("update_error"), 0) << m_rec->text("update_error").toStdString();
    // The sender cancelled the transfer, so the module takes a new connection at once.
    ASSERT_TRUE(wait_until(
        [&] {
            for (const QJsonObject& o : trace())
                if (o["event"] == "image_aborted")
                    return true;
            return false;
        },
        10s))
        << m_sim.all_stderr().toStdString();
    m_rec.reset();
    m_worker.reset();
    start_worker();
    connect_module();
}
