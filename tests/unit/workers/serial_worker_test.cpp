// The serial worker without a module: request checks, the BLE identification, shutdown, and a
// module on a scripted pseudo-terminal whose log dump cannot be read.
#include "pty_pair.h"
#include "signal_recorder.h"
#include "workers/serial_worker.h"

#include <QSignalSpy>
#include <QVariantMap>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace quillark;
using namespace std::chrono_literals;
using quillark::testing::PtyPair;
using quillark::testing::SignalRecorder;
using quillark::testing::wait_until;

namespace {

// Short waits keep the tests quick. The worker sees only the ports given here, whatever is plugged
// into the host, and the library path leads nowhere, so an installed driver can't change the
// outcome.
SerialWorkerOptions fast_options(std::vector<PortInfo> ports)
{
    SerialWorkerOptions o;
    o.timing.idle_wait = 20ms;
    o.link.enumerator = std::make_shared<FixedPortEnumerator>(std::move(ports));
    o.link.timing.read_timeout = 150ms;
    o.link.timing.retry_pause = 50ms;
    o.link.timing.query_pause = 10ms;
    o.link.d2xx_library = QStringLiteral("/nonexistent/libftd2xx.so");
    return o;
}

// Takes any variant, so that tests can also send chip types that must be refused.
QVariantMap detail(const QVariant& chip)
{
    return { { QStringLiteral("ChipType"), chip } };
}

// Has the same ids as the /dev/ttyACM0 entry used further down; only the device path and the end
// of the location tell the two apart.
const PortInfo BLE_PORT { "/dev/ttyACM1", 0x2FE3, 0x4D79, QStringLiteral("1-1.4:1.3") };

} // namespace

TEST(SerialWorker, RoundsSizesUpToWholeXmodemBlocks)
{
    // Both sides of a block boundary, and a larger size: 33000 bytes need 258 blocks, and 258 *
    // 128 = 33024.
    const std::pair<qint64, qint64> cases[] = { { 0, 0 }, { 1, 128 }, { 127, 128 }, { 128, 128 },
        { 129, 256 }, { 200, 256 }, { 256, 256 }, { 33000, 33024 } };
    for (const auto& [size, rounded] : cases)
        EXPECT_EQ(SerialWorker::get_rounded_xmodem_file_size(size), rounded) << size;
}

TEST(SerialWorker, RefusedRequestsFileNothing)
{
    // The thread isn't started until the refusals are over, so the exceptions must come from the
    // calls themselves and not from the worker's loop.
    SerialWorker worker(nullptr, fast_options({ BLE_PORT }));
    SignalRecorder rec(&worker);
    for (const QVariant& chip : { QVariant(QStringLiteral("Unknown")), QVariant(),
             QVariant::fromValue(nullptr), QVariant(QStringLiteral("module")) }) {
        // A plain try block instead of EXPECT_THROW, because the message is checked too.
        try {
            worker.connect_device(QStringLiteral("/dev/ttyUSB0"), detail(chip));
            ADD_FAILURE() << "accepted chip type " << chip.toString().toStdString();
        } catch (const InvalidRequest& e) {
            EXPECT_STREQ(e.what(), "invalid chip_type");
        }
    }
    // A request without the ChipType key is refused like one with a bad value.
    EXPECT_THROW(worker.connect_device(QStringLiteral("/dev/ttyUSB0"), {}), InvalidRequest);
    // Not connected: neither update may be filed.
    EXPECT_THROW(
        worker.set_pending_update(QStringLiteral("a.bin"), std::nullopt, std::nullopt), InvalidRequest);
    EXPECT_THROW(worker.set_pending_update_ble(QStringLiteral("ble.bin")), InvalidRequest);

    // Had any of them been filed, the worker would now try a module connection or an update
    // and fail; it identifies the adapter of the last, valid request only.
    worker.start();
    // A connected adapter leaves the worker idle, so it takes the shutdown below to bring
    // "finished".
    worker.connect_device(BLE_PORT.device, detail(CHIP_TYPE_BLE));
    ASSERT_TRUE(wait_until([&] { return rec.count("device_connected") == 1; }));
    worker.shutdown();
    ASSERT_TRUE(wait_until([&] { return rec.count("finished") == 1; }));
    EXPECT_EQ(rec.count("update_error"), 0);
    EXPECT_EQ(rec.count("device_connected"), 1);
}

TEST(SerialWorker, BleConnectionIdentifiesTheAdapterWithoutOpeningIt)
{
    SerialWorker worker(
        nullptr, fast_options({ { "/dev/ttyACM0", 0x2FE3, 0x4D79, QStringLiteral("1-1.4:1.0") }, BLE_PORT }));
    SignalRecorder rec(&worker);
    // The spy keeps names and values in order of arrival, which lets the test check the exact
    // sequence.
    QSignalSpy received(&rec, &SignalRecorder::received);
    worker.start();
    worker.connect_device(BLE_PORT.device, detail(CHIP_TYPE_BLE));
    ASSERT_TRUE(wait_until([&] { return rec.count("device_connected") == 1; }));

    ASSERT_EQ(received.count(), 5);
    // The module id and registration code are sent as empty strings, since an adapter has neither.
    // device_connected carries no value and shows up as an invalid QVariant; it comes last, so
    // waiting for it means the other four have arrived.
    const std::pair<QString, QVariant> expected[] = {
        { "update_module_id", QString() },
        { "update_reg_code", QString() },
        { "update_module_type", QStringLiteral("Tarvexa Tornsel BLE Adapter") },
        { "update_chip_type", QStringLiteral("BLE") },
        { "device_connected", QVariant() },
    };
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(received.at(i).at(0).toString(), expected[i].first);
        EXPECT_EQ(received.at(i).at(1), expected[i].second) << i;
    }
    // Now idle with an adapter: a BLE update may be filed, a module update may not.
    EXPECT_THROW(
        worker.set_pending_update(QStringLiteral("a.bin"), std::nullopt, std::nullopt), InvalidRequest);
    // Filing does not look for the file, so a path that doesn't exist is accepted here.
    EXPECT_NO_THROW(worker.set_pending_update_ble(QStringLiteral("/nonexistent/ble.bin")));
    worker.shutdown();
    ASSERT_TRUE(wait_until([&] { return rec.count("finished") == 1; }));
}

TEST(SerialWorker, BleConnectionToAPortNotPresentFailsNamingIt)
{
    SerialWorker worker(nullptr, fast_options({ BLE_PORT }));
    SignalRecorder rec(&worker);
    worker.start();
    worker.connect_device(QStringLiteral("/dev/ttyGONE"), detail(CHIP_TYPE_BLE));
    ASSERT_TRUE(wait_until([&] { return rec.count("finished") == 1; }));
    // The two empty fields are sent before the port is looked up, so they appear even on failure.
    // After the error the worker ends by itself, without a shutdown().
    EXPECT_EQ(
        rec.names(), (QStringList { "update_module_id", "update_reg_code", "update_error", "finished" }));
    EXPECT_TRUE(rec.text("update_error").contains("/dev/ttyGONE"));
}

TEST(SerialWorker, ShutdownWhileIdleEndsTheLoopNormally)
{
    SerialWorker worker(nullptr, SerialWorkerOptions {}); // real idle wait and shutdown delay
    SignalRecorder rec(&worker);
    worker.start();
    ASSERT_TRUE(wait_until([&] { return worker.isRunning(); }));
    worker.shutdown();
    ASSERT_TRUE(wait_until([&] { return rec.count("finished") == 1; }));
    EXPECT_EQ(rec.names(), QStringList { "finished" });
}

TEST(SerialWorker, ShutdownEndsAWaitForAnAutoPort)
{
    auto options = fast_options({}); // nothing is ever plugged in
    SerialWorker worker(nullptr, options);
    SignalRecorder rec(&worker);
    worker.start();
    worker.connect_device(SerialWorker::AUTO_PORT, detail(CHIP_TYPE_MODULE));
    // The message shows that the worker is inside its wait for a port, which is the place the
    // shutdown has to interrupt.
    ASSERT_TRUE(wait_until(
        [&] { return rec.text("connection_msg").contains("Please connect/reconnect the USB cable ."); }));
    worker.shutdown();
    ASSERT_TRUE(wait_until([&] { return rec.count("finished") == 1; }));
    // Being stopped on request is not a failure, so the wait must end without an error.
    EXPECT_EQ(rec.count("update_error"), 0);
    EXPECT_EQ(rec.count("port_found"), 0);
}

namespace {

// A bootloader on the master side of a pseudo-terminal that answers every "x" with `dump`.
class ScriptedModule {
public:
    // Keeps a reference to the pair, which must outlive this object; the tests declare the pair
    // first for that reason. The thread starts here and answers at once.
    ScriptedModule(PtyPair& pty, QByteArray dump)
        : m_pty(pty)
        , m_dump(std::move(dump))
        , m_thread([this] { run(); })
    {
    }
    ~ScriptedModule()
    {
        // The flag has to be set before the join, or run() would never return.
        m_stop = true;
        m_thread.join();
    }
    int dumps() const { return m_dumps; }

private:
    void run()
    {
        while (!m_stop) {
            // The short wait lets the loop look at m_stop again even when the worker sends
            // nothing.
            const QByteArray got = m_pty.read(1, 50ms);
            if (got.isEmpty())
                continue;
            // Only the first byte read decides the answer; any others read with it are ignored.
            switch (got[0]) {
            case 'U':
                m_pty.write("Unknown command\r\n");
                break;
            case 'i':
                m_pty.write("0A1B2C3D4E\r\n");
                break;
            case 'g':
                m_pty.write("QLRKSIM0000000000000000AB\r\n");
                break;
            case 'x':
                // Counted before the answer goes out, so a test that has seen the result of a dump
                // also sees it in dumps().
                ++m_dumps;
                m_pty.write(m_dump);
                break;
            default:
                m_pty.write("Unknown command\r\n");
            }
        }
    }
    PtyPair& m_pty;
    const QByteArray m_dump;
    // The stop flag and the counter are shared between the test's thread and m_thread, hence
    // atomic.
    std::atomic<bool> m_stop { false };
    std::atomic<int> m_dumps { 0 };
    // Must stay the last member: members are initialised in order of declaration, and run() uses
    // the ones above as soon as the thread starts.
    std::thread m_thread;
};

} // namespace

TEST(SerialWorker, ConnectionFailsWhenTheLogCannotBeRead)
{
    PtyPair pty;
    // With its line ending the second line has 27 bytes, so it passes as data by length and then
    // fails as hexadecimal. The first line alone would be a valid log.
    ScriptedModule module(pty, "0011223344556677\r\nLOG AREA CORRUPTED 0x4000\r\n");
    SerialWorker worker(nullptr, fast_options({ { pty.slave_path(), 0x0403, 0x6001, std::nullopt } }));
    SignalRecorder rec(&worker);
    worker.start();
    worker.connect_device(pty.slave_path(), detail(CHIP_TYPE_MODULE));
    ASSERT_TRUE(wait_until([&] { return rec.count("finished") == 1; }));
    // The identity is reported before the log is read, so it arrives although the connection
    // fails. log_processing_done comes before the error, so it does not mean success.
    EXPECT_EQ(rec.names(),
        (QStringList { "port_found", "update_chip_type", "update_module_id", "update_reg_code",
            "update_module_type", "log_processing_done", "update_error", "finished" }));
    // An unreadable dump is asked for again, three times in all, before the worker gives up.
    EXPECT_EQ(module.dumps(), 3);
    EXPECT_EQ(rec.args("update_module_id").at(0).toString(), "0A1B2C3D4E");
    EXPECT_TRUE(rec.text("update_error").contains("hexadecimal")) << rec.text("update_error").toStdString();
}

TEST(SerialWorker, LogDumpKeepsOnlyLinesLongerThanSixteenBytes)
{
    // Length is counted with the line ending and before trimming: two spaces, 14 digits and a line
    // feed make 17. In the last case both lines are kept, trimmed and joined into 32 digits, which
    // is 16 bytes of log.
    const std::pair<QByteArray, QByteArray> cases[] = {
        { "", "" }, // no dump: an empty log
        { "x\r\nABCDEF01234567\r\n", "" }, // an echo and a 16-byte line: chatter
        { "ABCDEF012345678\n", "" }, // 16 bytes with a bare line feed
        { "  ABCDEF01234567\n", "ABCDEF01234567" }, // 17 bytes: data, trimmed
        { "abcdef0123456789\r\n\t0011223344556677 \r\n", "abcdef01234567890011223344556677" },
    };
    for (const auto& [dump, log] : cases) {
        // Fresh objects for each case. They are destroyed in reverse order: the worker first, then
        // the module's thread, and the terminal both of them use last.
        PtyPair pty;
        ScriptedModule module(pty, dump);
        SerialWorker worker(nullptr, fast_options({ { pty.slave_path(), 0x0403, 0x6001, std::nullopt } }));
        SignalRecorder rec(&worker);
        worker.start();
        worker.connect_device(pty.slave_path(), detail(CHIP_TYPE_MODULE));
        // Either outcome ends the wait, so a failed connection is reported by the check below with
        // its error text and not as a mere timeout.
        ASSERT_TRUE(
            wait_until([&] { return rec.count("device_connected") == 1 || rec.count("finished") == 1; }));
        ASSERT_EQ(rec.count("log_load"), 1) << dump.toStdString() << rec.text("update_error").toStdString();
        EXPECT_EQ(rec.args("log_load").at(0).toByteArray(), QByteArray::fromHex(log)) << dump.toStdString();
        // A dump without data lines is a valid empty log and must not be asked for again, unlike
        // the unreadable one above.
        EXPECT_EQ(module.dumps(), 1);
        worker.shutdown();
        ASSERT_TRUE(wait_until([&] { return rec.count("finished") == 1; }));
    }
}
