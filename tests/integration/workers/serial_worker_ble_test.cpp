// A real SerialWorker updating the virtual BLE adapter (quillark-sim ble, whose protocol end is
// the native endpoint) over a pseudo-terminal: the worker's seen, the image the adapter
// stored, lossy lines, refusals, silence, a vanished adapter and a shutdown mid-update.
#include "child_process.h"
#include "qt_printers.h"
#include "signal_recorder.h"
#include "sim_program.h"
#include "test_files.h"
#include "test_images.h"
#include "workers/serial_worker.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using quillark::testing::random_bytes;
using namespace quillark;
using namespace std::chrono_literals;
using quillark::testing::ChildProcess;
using quillark::testing::read_file;
using quillark::testing::RecordedSignal;
using quillark::testing::SignalRecorder;
using quillark::testing::sim_program;
using quillark::testing::wait_until;
using quillark::testing::write_file;

namespace {

class WorkerOnBleSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The protocol's per-packet lines would bury the test's own output.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    }

    void TearDown() override
    {
        if (m_worker && m_worker->isRunning()) {
            m_worker->shutdown();
            wait_until([&] { return m_rec->count("finished") == 1; }, 10s);
        }
        m_rec.reset();
        m_worker.reset();
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString stored_image() const { return path("out/ble-image.bin"); }

    void start_sim(const QStringList& extra = {})
    {
        m_sim.environment().insert(QStringLiteral("QUILLARK_VIRTUAL_PORTS_DIR"), path("ports"));
        m_sim.start(sim_program(), QStringList { "ble", "--output-dir", path("out") } + extra);
        m_pty = QString::fromLocal8Bit(m_sim.read_stdout_line(20s));
        ASSERT_FALSE(m_pty.isEmpty()) << m_sim.all_stderr().toStdString();
    }

    // Shortened protocol waits: a lost frame costs 100 ms instead of 500 ms.
    static SerialWorkerTiming quick()
    {
        SerialWorkerTiming t;
        t.ble.ack_timeout = 100ms;
        return t;
    }

    void start_worker(SerialWorkerTiming timing = {})
    {
        SerialWorkerOptions options;
        options.timing = timing;
        options.link.enumerator = std::make_shared<VirtualPortEnumerator>(path("ports"));
        options.link.d2xx_library = QStringLiteral("/nonexistent/libftd2xx.so");
        m_worker = std::make_unique<SerialWorker>(nullptr, options);
        m_rec = std::make_unique<SignalRecorder>(m_worker.get());
        m_worker->start();
        m_worker->connect_device(m_pty, { { QStringLiteral("ChipType"), CHIP_TYPE_BLE } });
        ASSERT_TRUE(
            wait_until([&] { return m_rec->count("device_connected") == 1 || m_rec->count("finished"); }));
        ASSERT_EQ(m_rec->count("device_connected"), 1) << m_rec->text("update_error").toStdString();
        EXPECT_EQ(m_rec->text("update_module_type"), "Tarvexa Tornsel BLE Adapter");
    }

    // Files the update once the worker idles as a connected adapter and waits for its end.
    // Returns the seen the update produced.
    std::vector<RecordedSignal> update(const QByteArray& image, std::chrono::milliseconds limit = 60s)
    {
        const QString file = path(QStringLiteral("image-%1.bin").arg(++m_images));
        write_file(file, image);
        m_lastImage = file;
        // Before filing: the wait below already delivers the first signals.
        const std::size_t before = m_rec->all().size();
        EXPECT_TRUE(wait_until([&] {
            try {
                m_worker->set_pending_update_ble(file);
                return true;
            } catch (const InvalidRequest&) {
                return false;
            }
        }));
        const int done = m_rec->count("update_complete");
        EXPECT_TRUE(wait_until(
            [&] { return m_rec->count("update_complete") > done || m_rec->count("finished"); }, limit));
        return { m_rec->all().begin() + qsizetype(before), m_rec->all().end() };
    }

    static std::vector<qint64> progress_of(const std::vector<RecordedSignal>& seen)
    {
        std::vector<qint64> out;
        for (const auto& s : seen)
            if (s.name == "update_progress")
                out.push_back(s.arg.toLongLong());
        return out;
    }

    QTemporaryDir m_dir;
    ChildProcess m_sim;
    QString m_pty;
    std::unique_ptr<SerialWorker> m_worker;
    std::unique_ptr<SignalRecorder> m_rec;
    int m_images = 0;
    QString m_lastImage;
};

} // namespace

TEST_F(WorkerOnBleSim, UpdatesOneAfterAnotherWithTheChunkSizeTheAdapterAllows)
{
    // The adapter takes payloads of 101 bytes: chunks of 100 image bytes and the tag byte.
    start_sim({ "--max-payload", "101" });
    start_worker();

    struct Case {
        const char* what;
        qsizetype size;
        std::vector<qint64> progress;
    };
    const Case cases[] = {
        { "one byte", 1, { 1 } },
        { "exact multiple of the chunk size: no empty last chunk", 300, { 100, 200, 300 } },
        { "one byte over a chunk", 101, { 100, 101 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray image = random_bytes(c.size, quint32(c.size) + 1);
        const auto seen = update(image);
        ASSERT_EQ(m_rec->count("update_error"), 0) << m_rec->text("update_error").toStdString();

        QStringList names;
        for (const auto& s : seen)
            if (s.name != "update_progress")
                names << s.name;
        EXPECT_EQ(names,
            (QStringList { "update_begin", "update_console", "update_step_begin", "update_console",
                "update_complete" }));
        EXPECT_EQ(seen.front().arg.toString(),
            QJsonDocument(QJsonObject { { "name", m_lastImage } }).toJson(QJsonDocument::Compact));
        EXPECT_EQ(seen[1].arg.toString(), "Programming " + m_lastImage + " ...");
        EXPECT_EQ(seen[2].arg.toString(),
            QJsonDocument(QJsonObject { { "name", m_lastImage }, { "file_size", qint64(c.size) } })
                .toJson(QJsonDocument::Compact));
        EXPECT_EQ(seen[seen.size() - 2].arg.toString(), " Done\n");
        EXPECT_EQ(progress_of(seen), c.progress);
        // The adapter checked the announced length and digest against what it received.
        EXPECT_TRUE(read_file(stored_image()) == image) << "stored image differs";
        QFile::remove(stored_image());
    }
    EXPECT_TRUE(m_worker->isRunning());
}

// An empty image would leave the adapter with no firmware: it is refused before anything is
// announced or the adapter's port is opened.
TEST_F(WorkerOnBleSim, EmptyImageIsRefusedBeforeTheAdapterIsTouched)
{
    start_sim();
    start_worker();
    const auto seen = update(QByteArray());
    ASSERT_TRUE(wait_until([&] { return m_rec->count("finished") == 1; }));
    EXPECT_EQ(m_rec->text("update_error"), m_lastImage + " is empty: there is nothing to program");
    EXPECT_EQ(m_rec->count("update_begin"), 0);
    EXPECT_EQ(m_rec->count("update_complete"), 0);
    EXPECT_FALSE(QFile::exists(stored_image()));
    m_sim.terminate();
    m_sim.wait(10s);
    EXPECT_FALSE(m_sim.all_stdout().contains("update command")) << m_sim.all_stdout().toStdString();
}

TEST_F(WorkerOnBleSim, LargeImageSurvivesALossyLineBothWays)
{
    // 3 % of the frames lost in each direction; the adapter resends a lost answer well within
    // the host's wait for it.
    start_sim({ "--drop-rate", "0.03", "--seed", "11", "--ack-timeout-ms", "150" });
    SerialWorkerTiming timing = quick();
    timing.ble.response_timeout = 2s; // room for the adapter's resend on a loaded machine
    start_worker(timing);
    const QByteArray image = random_bytes(300 * 1024, 9);
    const auto seen = update(image, 200s);
    ASSERT_EQ(m_rec->count("update_error"), 0) << m_rec->text("update_error").toStdString();
    EXPECT_EQ(m_rec->count("update_complete"), 1);
    const auto progress = progress_of(seen);
    EXPECT_EQ(progress.size(), std::size_t((image.size() + 4094) / 4095)); // default adapter: 4096
    EXPECT_EQ(progress.back(), image.size());
    EXPECT_TRUE(read_file(stored_image()) == image) << "stored image differs";
    m_sim.terminate();
    m_sim.wait(10s);
    const QByteArray events = m_sim.all_stdout();
    EXPECT_TRUE(events.contains("dropped received frame")) << "no frame to the adapter was lost";
    EXPECT_TRUE(events.contains("dropped sent frame")) << "no frame from the adapter was lost";
}

TEST_F(WorkerOnBleSim, ADamagedImageFrameEndsTheUpdateAtOnce)
{
    // Frames 1 to 4: payload size, resync, command, ACK of the answer; 8 carries image data.
    // The adapter's NAK of it ends the update: the image must not go on with a hole.
    start_sim({ "--corrupt-rx-frame", "8" });
    start_worker(quick());
    update(random_bytes(20000, 3));
    EXPECT_EQ(m_rec->text("update_error"), "NAK received waiting for ACK");
    EXPECT_EQ(m_rec->count("update_complete"), 0);
    EXPECT_FALSE(QFile::exists(stored_image()));
}

TEST_F(WorkerOnBleSim, ARefusedCommandDoesNotStopTheTransferButARefusedImageFailsIt)
{
    start_sim({ "--refuse-command", "--max-payload", "300" });
    start_worker(quick());
    const QByteArray image = random_bytes(1000, 4);
    const auto seen = update(image);
    // Every chunk went out although the command was answered with an error report ...
    EXPECT_EQ(progress_of(seen), (std::vector<qint64> { 299, 598, 897, 1000 }));
    // ... and the adapter's closing refusal is not reported as success.
    EXPECT_EQ(m_rec->count("update_complete"), 0);
    EXPECT_EQ(m_rec->text("update_error"), "BLE adapter refused the image (result code 3): update refused");
    EXPECT_FALSE(m_rec->text("update_console").contains("Done"));
    ASSERT_TRUE(wait_until([&] { return m_rec->count("finished") == 1; }));
    EXPECT_FALSE(QFile::exists(stored_image()));
}

TEST_F(WorkerOnBleSim, SilenceAfterTheLastChunkEndsWithATimeOut)
{
    start_sim({ "--final-delay-ms", "600000" });
    SerialWorkerTiming timing = quick();
    timing.ble.final_response_timeout = 1500ms;
    start_worker(timing);
    QElapsedTimer clock;
    clock.start();
    const auto seen = update(random_bytes(5000, 2));
    EXPECT_EQ(progress_of(seen), (std::vector<qint64> { 4095, 5000 }));
    EXPECT_EQ(m_rec->text("update_error"), "Timeout waiting for payload");
    EXPECT_EQ(m_rec->count("update_complete"), 0);
    EXPECT_GE(clock.elapsed(), 1500);
}

TEST_F(WorkerOnBleSim, AnAdapterThatVanishesMidTransferFailsTheUpdateQuickly)
{
    start_sim();
    start_worker();
    const QString file = path("big.bin");
    write_file(file, random_bytes(16 * 1024 * 1024, 3));
    ASSERT_TRUE(wait_until([&] {
        try {
            m_worker->set_pending_update_ble(file);
            return true;
        } catch (const InvalidRequest&) {
            return false;
        }
    }));
    ASSERT_TRUE(wait_until([&] { return m_rec->count("update_progress") >= 1 || m_rec->count("finished"); }));
    m_sim.kill();
    ASSERT_TRUE(wait_until([&] { return m_rec->count("finished") == 1; }, 20s));
    EXPECT_EQ(m_rec->count("update_complete"), 0);
    // Said as a lost device, as the bootloader link says it.
    EXPECT_TRUE(m_rec->text("update_error")
                    .startsWith("Lost the connection to " + m_pty
                        + ": the device was unplugged or stopped responding ("))
        << m_rec->text("update_error").toStdString();
}

TEST_F(WorkerOnBleSim, APortThatCannotBeOpenedFailsTheUpdate)
{
    start_sim();
    start_worker();
    m_sim.kill();
    m_sim.wait(10s);
    update(random_bytes(10, 1), 20s);
    EXPECT_TRUE(m_rec->text("update_error").startsWith("Failed to open " + m_pty))
        << m_rec->text("update_error").toStdString();
    EXPECT_EQ(m_rec->count("update_step_begin"), 0);
}

TEST_F(WorkerOnBleSim, ShutdownDuringTheWaitForTheClosingAnswerEndsTheWorkerPromptly)
{
    start_sim({ "--final-delay-ms", "600000" });
    start_worker(); // the real 180 s wait for the closing answer
    const QString file = path("image.bin");
    write_file(file, random_bytes(100, 1));
    ASSERT_TRUE(wait_until([&] {
        try {
            m_worker->set_pending_update_ble(file);
            return true;
        } catch (const InvalidRequest&) {
            return false;
        }
    }));
    ASSERT_TRUE(wait_until([&] { return m_rec->count("update_progress") == 1; }));
    m_worker->shutdown();
    ASSERT_TRUE(wait_until([&] { return m_rec->count("finished") == 1; }))
        << "the update did not notice the shutdown";
    EXPECT_EQ(m_rec->count("update_error"), 0) << "a requested end is no failure";
}
