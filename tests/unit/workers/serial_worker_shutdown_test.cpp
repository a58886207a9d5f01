// Ending a serial worker in the middle of a long operation, and a module that babbles when asked
// for its log.
#include "pty_pair.h"
#include "signal_recorder.h"
#include "workers/serial_worker.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace quillark;
using namespace std::chrono_literals;
using quillark::testing::PtyPair;
using quillark::testing::SignalRecorder;
using quillark::testing::wait_until;

namespace {

std::atomic<int> g_late_warnings { 0 };
QtMessageHandler g_previous = nullptr;

void count_late_warnings(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (text.contains(QLatin1String("has not stopped")))
        ++g_late_warnings;
    else if (g_previous)
        g_previous(type, context, text);
}

} // namespace

// A capture against a module that never answers goes on for many seconds; a shutdown ends it
// within a moment, by itself: no warning, no error, and the port is free again.
TEST(SerialWorkerShutdown, ShutdownDuringACaptureEndsItPromptly)
{
    PtyPair pty;
    SerialWorkerOptions o;
    o.timing.idle_wait = 20ms;
    o.timing.terminate_delay = 1500ms;
    o.link.enumerator = std::make_shared<FixedPortEnumerator>(
        std::vector<PortInfo> { { pty.slave_path(), 0x0403, 0x6001, {} } });
    o.link.d2xx_library = QStringLiteral("/nonexistent/libftd2xx.so");
    auto worker = std::make_unique<SerialWorker>(nullptr, o);
    SignalRecorder rec(worker.get());
    worker->start();
    worker->connect_device(pty.slave_path(), { { QStringLiteral("ChipType"), CHIP_TYPE_MODULE } });
    ASSERT_TRUE(wait_until([&] { return rec.count("port_found") == 1; }));

    g_late_warnings = 0;
    g_previous = qInstallMessageHandler(count_late_warnings);
    worker->shutdown(); // only asks
    worker.reset(); // waits for the end
    qInstallMessageHandler(g_previous);

    // The worker warns when it has not ended within its terminate delay (1.5 s here).
    EXPECT_EQ(g_late_warnings.load(), 0);
    EXPECT_EQ(rec.count("update_error"), 0) << rec.text("update_error").toStdString();
    SerialPort again;
    EXPECT_TRUE(again.open(pty.slave_path(), {})) << again.error_string().toStdString();
}

namespace {

// Answers the capture and the identity queries, then sends bytes without a line feed, without
// end, from the first "x" on.
class BabblingModule {
public:
    explicit BabblingModule(PtyPair& pty)
        : m_pty(pty)
        , m_thread([this] { run(); })
    {
    }
    ~BabblingModule()
    {
        m_stop = true;
        m_thread.join();
    }
    int dumps() const { return m_dumps; }

private:
    void run()
    {
        bool babbling = false;
        while (!m_stop) {
            const QByteArray got = m_pty.read(1, 5ms);
            if (babbling)
                m_pty.write("~#");
            if (got.isEmpty())
                continue;
            if (got[0] == 'x') {
                ++m_dumps;
                babbling = true;
            } else if (got[0] == 'i') {
                m_pty.write("0A1B2C3D4E\r\n");
            } else if (got[0] == 'g') {
                m_pty.write("QLRKSIM0000000000000000AB\r\n");
            } else if (!babbling) {
                m_pty.write("Unknown command\r\n");
            }
        }
    }
    PtyPair& m_pty;
    std::atomic<bool> m_stop { false };
    std::atomic<int> m_dumps { 0 };
    std::thread m_thread;
};

} // namespace

TEST(SerialWorkerLogRead, ABabblingModuleFailsTheLogReadInsteadOfHoldingIt)
{
    PtyPair pty;
    BabblingModule module(pty);
    SerialWorkerOptions o;
    o.timing.idle_wait = 20ms;
    o.link.enumerator = std::make_shared<FixedPortEnumerator>(
        std::vector<PortInfo> { { pty.slave_path(), 0x0403, 0x6001, {} } });
    o.link.timing.read_timeout = 150ms;
    o.link.timing.query_pause = 10ms;
    o.link.d2xx_library = QStringLiteral("/nonexistent/libftd2xx.so");
    SerialWorker worker(nullptr, o);
    SignalRecorder rec(&worker);
    worker.start();
    worker.connect_device(pty.slave_path(), { { QStringLiteral("ChipType"), CHIP_TYPE_MODULE } });
    ASSERT_TRUE(wait_until([&] { return rec.count("finished") == 1; }));
    EXPECT_EQ(rec.names(),
        (QStringList { "port_found", "update_chip_type", "update_module_id", "update_reg_code",
            "update_module_type", "log_processing_done", "update_error", "finished" }));
    EXPECT_EQ(module.dumps(), 3);
}
