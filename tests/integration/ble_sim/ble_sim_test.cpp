// The application's asynchronous pelcap endpoint against `quillark-sim ble` (whose end is
// pelcap_c's native endpoint) over a pseudo-terminal: the whole BLE image update.
#include "child_process.h"
#include "pelcap_async/async_wrapper.h"
#include "pelcap_async/run_task.h"
#include "test_images.h"

#include <QCborArray>
#include <QCborMap>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using quillark::testing::random_bytes;
using namespace quillark::pelcap;
using quillark::testing::ChildProcess;
using quillark::testing::start_virtual_device;
using namespace std::chrono_literals;

namespace {

QCborMap update_command(const QByteArray& image)
{
    QCborArray header;
    header.append(qint64(image.size()));
    header.append(QCryptographicHash::hash(image, QCryptographicHash::Sha256));
    header.append(QByteArray("magic"));
    QCborMap command;
    command.insert(QStringLiteral("bu"), 4);
    command.insert(QStringLiteral("h"), QCborValue(header).toCbor());
    return command;
}

struct UpdateResult {
    Payload command_answer;
    Payload closing_answer;
    quint32 remote_max_payload = 0;
    int chunks = 0;
};

// The update as the serial worker runs it: sizes, resync, command, chunks, closing answer.
QCoro::Task<UpdateResult> run_update(AsyncSender& sender, AsyncReceiver& receiver, QByteArray image)
{
    UpdateResult result;
    sender.payload_size_request();
    co_await sender.process();
    result.remote_max_payload = sender.remote_max_payload().value_or(0);
    if (result.remote_max_payload < 2)
        throw std::runtime_error("adapter payload too small");
    sender.resync();
    result.command_answer = co_await sender.send_command_wait_response(update_command(image));
    const qsizetype chunk = qsizetype(result.remote_max_payload) - 1;
    for (qsizetype sent = 0; sent < image.size(); sent += chunk) {
        sender.send_binary(image.mid(sent, chunk));
        co_await sender.process();
        ++result.chunks;
    }
    const auto saved = receiver.response_timeout();
    receiver.set_response_timeout(180s);
    result.closing_answer = co_await receiver.get_next_payload();
    receiver.set_response_timeout(saved);
    co_return result;
}

int rc_of(const Payload& payload)
{
    const auto* cbor = std::get_if<PayloadCBOR>(&payload);
    if (!cbor || !cbor->valid)
        return -1;
    return int(cbor->decoded.toMap().value(QStringLiteral("rc")).toInteger(-1));
}

class BleSim : public ::testing::Test {
protected:
    QTemporaryDir dir;
    ChildProcess sim;
    QSerialPort port;
    std::unique_ptr<SerialLink> link;
    std::unique_ptr<AsyncSender> sender;
    std::unique_ptr<AsyncReceiver> receiver;

    QString output_dir() const { return dir.filePath(QStringLiteral("out")); }
    QString stored_image() const { return dir.filePath(QStringLiteral("out/ble-image.bin")); }

    void start(QStringList options)
    {
        ASSERT_TRUE(dir.isValid());
        if (qEnvironmentVariableIsEmpty("QUILLARK_BIN_DIR"))
            qputenv("QUILLARK_BIN_DIR", QUILLARK_TEST_BIN_DIR);
        options << QStringLiteral("--output-dir") << output_dir();
        const QString pty = start_virtual_device(
            sim, QStringList { "ble" } + options, dir.filePath(QStringLiteral("ports")));
        ASSERT_FALSE(pty.isEmpty()) << sim.all_stderr().toStdString();
        port.setPortName(pty);
        port.setBaudRate(115200);
        open_session();
    }

    // The port and a fresh endpoint, as each update of the serial worker has them.
    void open_session()
    {
        ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();
        link = std::make_unique<SerialLink>(port);
        sender = std::make_unique<AsyncSender>(*link);
        receiver = std::make_unique<AsyncReceiver>(*sender);
        receiver->attach(*link);
    }

    void close_session()
    {
        receiver.reset();
        sender.reset();
        link.reset();
        port.close();
    }

    UpdateResult update(const QByteArray& image)
    {
        return run_task(run_update(*sender, *receiver, image), std::chrono::milliseconds(400s));
    }

    void TearDown() override
    {
        close_session();
        sim.terminate();
        EXPECT_TRUE(sim.wait(10s));
    }

    QByteArray sim_output()
    {
        sim.wait(0ms);
        return sim.process().readAllStandardOutput();
    }
};

} // namespace

TEST_F(BleSim, ImageSurvivesDroppedFramesAndACorruptedCommand)
{
    // 2 % of the frames are lost in each direction; the third frame the adapter receives
    // (the update command) arrives damaged and is NAKed. The adapter resends a lost answer
    // well within the host's 0.5 s wait for a payload, as a real one has to.
    start({ "--drop-rate", "0.02", "--seed", "7", "--corrupt-rx-frame", "3", "--ack-timeout-ms", "200" });
    // A lost answer costs the adapter's retransmission time; leave room for a loaded machine.
    receiver->set_response_timeout(2s);
    const QByteArray image = random_bytes(300 * 1024, 42);
    const UpdateResult result = update(image);

    EXPECT_EQ(result.remote_max_payload, 4096u);
    EXPECT_EQ(rc_of(result.command_answer), 0);
    EXPECT_EQ(rc_of(result.closing_answer), 0);
    EXPECT_EQ(result.chunks, (image.size() + 4094) / 4095);

    QFile stored(stored_image());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray received = stored.readAll();
    EXPECT_EQ(received.size(), image.size());
    EXPECT_TRUE(received == image) << "stored image differs";
    EXPECT_EQ(QCryptographicHash::hash(received, QCryptographicHash::Sha256),
        QCryptographicHash::hash(image, QCryptographicHash::Sha256));
    const QByteArray output = sim_output();
    EXPECT_TRUE(output.contains("corrupted received frame 3")) << output.toStdString();
    EXPECT_TRUE(output.contains("dropped")) << "no frame was dropped";
}

TEST_F(BleSim, CorruptedDataFrameIsNakedAndNothingIsStored)
{
    // Frames 1 to 4: payload size, resync, command, ACK of the answer; 10 is image data.
    start({ "--corrupt-rx-frame", "10" });
    const QByteArray image = random_bytes(20000, 3);
    try {
        update(image);
        ADD_FAILURE() << "the update went through";
    } catch (const NAKError& e) {
        EXPECT_STREQ(e.what(), "NAK received waiting for ACK");
    }
    EXPECT_FALSE(QFile::exists(stored_image()));
    const QByteArray output = sim_output();
    EXPECT_TRUE(output.contains("NAK for damaged frame 10")) << output.toStdString();
    EXPECT_FALSE(output.contains("image stored"));
}

TEST_F(BleSim, RefusedCommandAndDelayedClosingAnswerDoNotStopTheUpdate)
{
    start({ "--refuse-command", "--final-delay-ms", "1500", "--max-payload", "300" });
    const QByteArray image = random_bytes(1000, 5);
    const UpdateResult result = update(image);
    EXPECT_EQ(result.remote_max_payload, 300u);
    EXPECT_EQ(result.chunks, 4); // 299 + 299 + 299 + 103
    EXPECT_EQ(rc_of(result.command_answer), 3);
    EXPECT_EQ(rc_of(result.closing_answer), 3);
    EXPECT_FALSE(QFile::exists(stored_image()));
}

QCborMap answer_of(const Payload& payload)
{
    const auto* cbor = std::get_if<PayloadCBOR>(&payload);
    return cbor ? cbor->decoded.toMap() : QCborMap();
}

// Each update is a session of its own. The host never acknowledges the adapter's closing
// answer, so the adapter still has it in flight when the next update resynchronises; it must
// not come back as that update's answer.
TEST_F(BleSim, SecondUpdateSeesItsOwnAnswers)
{
    start({ "--ack-timeout-ms", "100" });
    const QByteArray first = random_bytes(3000, 8);
    const QByteArray second = random_bytes(100, 9);
    const auto expected = [](const QByteArray& image, bool command) {
        QCborMap map;
        map.insert(QStringLiteral("rc"), 0);
        if (command)
            map.insert(QStringLiteral("bu"), 4);
        map.insert(QStringLiteral("len"), qint64(image.size()));
        return map;
    };

    const UpdateResult a = update(first);
    EXPECT_EQ(answer_of(a.command_answer), expected(first, true));
    EXPECT_EQ(answer_of(a.closing_answer), expected(first, false));
    close_session();

    open_session();
    const UpdateResult b = update(second);
    EXPECT_EQ(answer_of(b.command_answer), expected(second, true))
        << QCborValue(answer_of(b.command_answer)).toDiagnosticNotation().toStdString();
    EXPECT_EQ(answer_of(b.closing_answer), expected(second, false))
        << QCborValue(answer_of(b.closing_answer)).toDiagnosticNotation().toStdString();
    EXPECT_EQ(b.chunks, 1);
    QFile stored(stored_image());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_TRUE(stored.readAll() == second) << "stored image is not the second one";
}

// With --baud and --pace-input the adapter's line keeps the baud rate both ways: the update
// cannot be faster than the host's bytes take on the wire, and the adapter reports what it
// paced when it stops.
TEST_F(BleSim, BaudRatePacesBothDirections)
{
    constexpr int baud = 38400;
    start({ "--baud", QString::number(baud), "--pace-input" });
    const QByteArray image = random_bytes(2000, 11);
    QElapsedTimer clock;
    clock.start();
    const UpdateResult result = update(image);
    const qint64 elapsed_ms = clock.elapsed();
    EXPECT_EQ(rc_of(result.closing_answer), 0);
    QFile stored(stored_image());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_TRUE(stored.readAll() == image);

    close_session();
    sim.terminate();
    ASSERT_TRUE(sim.wait(10s));
    const QString report = QString::fromLocal8Bit(sim.all_stderr());
    const QRegularExpression sent(QStringLiteral("sent (\\d+) bytes at %1 baud").arg(baud));
    const QRegularExpression received(QStringLiteral("received (\\d+) bytes at %1 baud").arg(baud));
    const auto sent_match = sent.match(report);
    const auto received_match = received.match(report);
    ASSERT_TRUE(sent_match.hasMatch()) << report.toStdString();
    ASSERT_TRUE(received_match.hasMatch()) << report.toStdString();
    const qint64 host_bytes = received_match.captured(1).toLongLong();
    EXPECT_GT(sent_match.captured(1).toLongLong(), 0);
    EXPECT_GT(host_bytes, image.size());
    // A lower bound only: the host's bytes cannot cross a paced line faster than 10 bits each.
    EXPECT_GE(elapsed_ms, host_bytes * 10 * 1000 / baud);
}

TEST_F(BleSim, EmptyImageIsAnnouncedAndClosed)
{
    start({});
    const UpdateResult result = update(QByteArray());
    EXPECT_EQ(result.chunks, 0);
    EXPECT_EQ(rc_of(result.closing_answer), 0);
    QFile stored(stored_image());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.size(), 0);
}

TEST_F(BleSim, RegistersTheVirtualPortWhileRunning)
{
    start({});
    const QString registry = dir.filePath(QStringLiteral("ports"));
    QDir ports(registry);
    const QStringList entries = ports.entryList({ "*.json" }, QDir::Files);
    ASSERT_EQ(entries.size(), 1);
    QFile entry(ports.filePath(entries[0]));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QByteArray json = entry.readAll();
    EXPECT_TRUE(json.contains(port.portName().toUtf8())) << json.toStdString();
    EXPECT_TRUE(json.contains(":1.3")) << json.toStdString();
    port.close();
    sim.interrupt();
    ASSERT_TRUE(sim.wait(10s));
    EXPECT_EQ(sim.exit_code(), 0);
    EXPECT_TRUE(ports.entryList({ "*.json" }, QDir::Files).isEmpty()) << "registration left behind";
}
