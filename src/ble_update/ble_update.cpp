#include "ble_update/ble_update.h"

#include "common/stop.h"
#include "common/terminal_text.h"
#include "link/port_hints.h"

#include "pelcap_async/run_task.h"
#include <QCborArray>
#include <QCborValue>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QSerialPort>
#include <QTimer>
#include <exception>
#include <memory>
#include <optional>

#if defined(Q_OS_LINUX)
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

namespace quillark {

namespace {

Q_LOGGING_CATEGORY(lcBleUpdate, "BleUpdate")

using pelcap::AsyncReceiver;
using pelcap::AsyncSender;
using pelcap::Payload;
using pelcap::PayloadCBOR;
using pelcap::ProtocolLogger;
using pelcap::TimeoutError;

const QByteArray IMAGE_MAGIC = QByteArrayLiteral("magic");

// Pseudo-terminals (the virtual adapter, terminal bridges) have no modem-control lines, so
// setting RTS on them fails by nature. Linux numbers their slave devices with majors 136-143.
bool is_pseudo_terminal(const QString& port_name)
{
#if defined(Q_OS_LINUX)
    struct stat st { };
    const QString path
        = port_name.startsWith(QLatin1Char('/')) ? port_name : QStringLiteral("/dev/") + port_name;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned int m = major(st.st_rdev);
    return m >= 136 && m <= 143;
#else
    Q_UNUSED(port_name);
    return false;
#endif
}

// A port error after the adapter went away. The system's own words for it ("Inappropriate
// ioctl for device" from a vanished pseudo-terminal, "Input/output error" from a USB bridge)
// tell a person little, so it is said as the bootloader link says it, with the detail kept.
QString port_failure_text(const QString& port, const QString& detail, bool device_gone)
{
    if (device_gone)
        return QStringLiteral(
            "Lost the connection to %1: the device was unplugged or stopped responding (%2)")
            .arg(port, detail);
    return QStringLiteral("Serial port %1 failed: %2").arg(port, detail);
}

// The adapter's port with its one reader. A port error or a stop request "fails" the port:
// it is closed, the reader stops, and every later write throws the recorded failure, so the
// endpoint's next retransmission or poll ends the update instead of waiting out its retries.
class AdapterPort {
public:
    AdapterPort(const QString& name, const QLoggingCategory& log, SerialTrace* trace)
        : m_log(log)
        , m_name(name)
        , m_trace(trace)
    {
        m_port.setPortName(name);
    }
    ~AdapterPort() { close(); }

    void set_received_hook(std::function<void(const QByteArray&)> hook) { m_received = std::move(hook); }

    void open(qint32 baud_rate)
    {
        m_port.setBaudRate(baud_rate);
        m_port.setDataBits(QSerialPort::Data8);
        m_port.setParity(QSerialPort::NoParity);
        m_port.setStopBits(QSerialPort::OneStop);
        m_port.setFlowControl(QSerialPort::NoFlowControl);
        if (!m_port.open(QIODevice::ReadWrite))
            throw LinkError(QStringLiteral("Failed to open %1: %2").arg(m_name, m_port.errorString()),
                port_open_hint(m_name));
        if (m_trace)
            m_trace->event(QStringLiteral("open %1 %2").arg(m_name).arg(baud_rate), true);
        if (!m_port.setRequestToSend(false)) {
            if (!is_pseudo_terminal(m_name)) {
                const QString why = m_port.errorString();
                close();
                throw LinkError(QStringLiteral("Failed to set RTS on %1: %2").arg(m_name, why));
            }
            qCDebug(m_log).noquote() << "No RTS line on pseudo-terminal" << m_name << "- left as it is";
            m_port.clearError();
        }
        QObject::connect(
            &m_port, &QSerialPort::errorOccurred, &m_port, [this](QSerialPort::SerialPortError e) {
                if (e == QSerialPort::NoError || e == QSerialPort::TimeoutError)
                    return;
                // A vanished device reports ResourceError, its error string maybe an older one;
                // a vanished pseudo-terminal reports the failed call of the moment instead.
                const QString hint = port_lost_hint(m_name);
                const bool gone = e == QSerialPort::ResourceError || !hint.isEmpty();
                const QString why = e == QSerialPort::ResourceError
                    ? QStringLiteral("the device is no longer available")
                    : m_port.errorString();
                fail(std::make_exception_ptr(LinkError(port_failure_text(m_name, why, gone), hint)));
            });
    }

    // Hands every chunk read to `deliver`, in arrival order, on this thread's event loop.
    void start_reader(std::function<void(const QByteArray&)> deliver)
    {
        m_deliver = std::move(deliver);
        m_lastReceived.start();
        m_reader = QObject::connect(&m_port, &QSerialPort::readyRead, &m_port, [this] { read_available(); });
        if (m_port.bytesAvailable() > 0)
            QMetaObject::invokeMethod(
                &m_port, [this] { read_available(); }, Qt::QueuedConnection);
    }

    void stop_reader()
    {
        QObject::disconnect(m_reader);
        m_deliver = nullptr;
    }

    void write(const QByteArray& bytes)
    {
        if (m_failure)
            std::rethrow_exception(m_failure);
        if (m_trace)
            trace_written(bytes);
        // QSerialPort keeps the bytes in call order and hands them on from the event loop.
        if (m_port.write(bytes) != bytes.size())
            throw LinkError(QStringLiteral("Write to %1 failed: %2").arg(m_name, m_port.errorString()));
        // Hand the bytes to the driver now rather than on the event loop's next pass: the
        // protocol waits for each packet's ACK, so every pass saved is line time gained.
        m_port.flush();
    }

    void fail(std::exception_ptr failure)
    {
        if (!m_failure)
            m_failure = std::move(failure);
        stop_reader();
        // May run inside the port's own error signal: close once that has returned.
        QMetaObject::invokeMethod(
            &m_port, [this] { close(); }, Qt::QueuedConnection);
    }
    const std::exception_ptr& failure() const { return m_failure; }

    // Time since the last chunk arrived (or the reader started).
    std::chrono::milliseconds silence() const { return std::chrono::milliseconds(m_lastReceived.elapsed()); }

    void close()
    {
        if (m_port.isOpen()) {
            m_port.close();
            if (m_trace)
                m_trace->event(QStringLiteral("close %1").arg(m_name), true);
        }
    }

private:
    // The bytes, then each frame they hold (the sender writes whole frames).
    void trace_written(const QByteArray& bytes)
    {
        m_trace->written(bytes);
        QByteArray rest = bytes;
        for (;;) {
            auto [used, packet] = pelcap::Receiver::decode_packet(rest);
            if (used == 0)
                break;
            if (packet)
                m_trace->event(pelcap_frame_event('>', *packet, false));
            rest.remove(0, used);
        }
    }

    void read_available()
    {
        if (!m_deliver || !m_port.isOpen())
            return;
        const QByteArray bytes = m_port.readAll();
        if (bytes.isEmpty())
            return;
        m_lastReceived.restart();
        if (m_trace)
            m_trace->read(bytes);
        if (m_log.isInfoEnabled())
            qCInfo(m_log).noquote() << printable_bytes(bytes);
        if (m_received)
            m_received(bytes);
        m_deliver(bytes);
    }

    const QLoggingCategory& m_log;
    const QString m_name;
    QSerialPort m_port;
    QMetaObject::Connection m_reader;
    std::function<void(const QByteArray&)> m_deliver;
    std::function<void(const QByteArray&)> m_received;
    std::exception_ptr m_failure;
    QElapsedTimer m_lastReceived;
    SerialTrace* const m_trace;
};

void output(const BleUpdateOptions& o, const QString& text)
{
    if (o.hooks.output)
        o.hooks.output(text);
}

// Restores the receiver's response time-out however the wait ends.
class ResponseTimeoutGuard {
public:
    ResponseTimeoutGuard(AsyncReceiver& receiver, std::chrono::milliseconds value)
        : m_receiver(receiver)
        , m_saved(receiver.response_timeout())
    {
        m_receiver.set_response_timeout(value);
    }
    ~ResponseTimeoutGuard() { m_receiver.set_response_timeout(m_saved); }

private:
    AsyncReceiver& m_receiver;
    std::chrono::milliseconds m_saved;
};

// The adapter may take long to check and store the image. The wait ends when nothing arrives
// for the final time-out; it is cut into poll intervals so that a dead port or a stop request
// ends it at once instead of after minutes.
QCoro::Task<Payload> await_closing_answer(
    AdapterPort& port, AsyncReceiver& receiver, const BleUpdateTiming& timing)
{
    const ResponseTimeoutGuard guard(receiver, std::min(timing.poll_interval, timing.final_response_timeout));
    QElapsedTimer waiting;
    waiting.start();
    for (;;) {
        if (port.failure())
            std::rethrow_exception(port.failure());
        try {
            co_return co_await receiver.get_next_payload();
        } catch (const TimeoutError&) {
            const auto silent = std::min(port.silence(), std::chrono::milliseconds(waiting.elapsed()));
            if (silent >= timing.final_response_timeout)
                throw;
        }
    }
}

QCoro::Task<BleUpdateResult> run_update(
    AdapterPort& port, QByteArray image, const BleUpdateOptions& o, ProtocolLogger plog)
{
    const QLoggingCategory& log = o.log ? *o.log : lcBleUpdate();
    AsyncSender sender([&port](QByteArray bytes) { port.write(bytes); }, plog);
    sender.set_ack_timeout(o.timing.ack_timeout);
    AsyncReceiver receiver(sender, plog);
    receiver.set_response_timeout(o.timing.response_timeout);
    if (SerialTrace* trace = o.trace.get()) {
        receiver.set_frame_observer([trace](const pelcap::Packet& packet, bool continuation) {
            trace->event(pelcap_frame_event('<', packet, continuation));
        });
    }
    port.start_reader([&receiver](const QByteArray& bytes) { receiver.receive_data(bytes); });

    BleUpdateResult result;
    sender.payload_size_request();
    co_await sender.process();
    result.remote_max_payload = sender.remote_max_payload().value_or(0);
    const qsizetype chunk_size = image_chunk_size(result.remote_max_payload);

    sender.resync();

    if (o.hooks.image_read)
        o.hooks.image_read(image.size());

    const QByteArray digest = QCryptographicHash::hash(image, QCryptographicHash::Sha256);
    result.command_answer = co_await sender.send_command_wait_response(ble_update_command(image));
    qCInfo(log).noquote() << "Received" << to_string(result.command_answer);

    output(o,
        QStringLiteral("Sending %1 bytes, SHA256: %2\n")
            .arg(image.size())
            .arg(QString::fromLatin1(digest.toHex())));

    for (qsizetype sent = 0; sent < image.size();) {
        const qsizetype n = std::min(chunk_size, image.size() - sent);
        if (!sender.send_binary(image.mid(sent, n)))
            throw LinkError(QStringLiteral("The pelcap sender refused an image chunk"));
        co_await sender.process();
        output(o, QStringLiteral("."));
        sent += n;
        ++result.chunks;
        if (o.hooks.progress)
            o.hooks.progress(sent, image.size());
    }

    result.closing_answer = co_await await_closing_answer(port, receiver, o.timing);
    qCInfo(log).noquote() << "Received" << to_string(result.closing_answer);
    // The closing answer's ACK is still queued: send it, so the adapter does not repeat its
    // answer to a closed port. The update's outcome no longer depends on it.
    try {
        co_await sender.process();
    } catch (const std::exception& e) {
        qCDebug(log).noquote() << "The closing answer's ACK did not go out:" << e.what();
    }
    if (const auto refusal = refusal_of(result.closing_answer))
        throw LinkError(*refusal);

    output(o, QStringLiteral("\nOperation complete\n"));
    co_return result;
}

} // namespace

std::optional<QString> refusal_of(const Payload& answer)
{
    const auto* cbor = std::get_if<PayloadCBOR>(&answer);
    if (!cbor || !cbor->decoded.isMap())
        return std::nullopt;
    const QCborMap map = cbor->decoded.toMap();
    const QCborValue rc = map.value(QStringLiteral("rc"));
    if (!rc.isInteger() || rc.toInteger() == 0)
        return std::nullopt;
    // The adapter's own words go to terminals and message boxes: no control sequences.
    const QString msg = visible_controls(map.value(QStringLiteral("msg")).toString());
    return msg.isEmpty()
        ? QStringLiteral("BLE adapter refused the image (result code %1)").arg(rc.toInteger())
        : QStringLiteral("BLE adapter refused the image (result code %1): %2").arg(rc.toInteger()).arg(msg);
}

qsizetype image_chunk_size(quint32 remote_max_payload)
{
    if (remote_max_payload < 2)
        throw LinkError(
            QStringLiteral("BLE adapter's maximum payload of %1 bytes leaves no room for image data")
                .arg(remote_max_payload));
    return qsizetype(remote_max_payload) - 1;
}

QString pelcap_frame_event(char direction, const pelcap::Packet& packet, bool continuation)
{
    const QByteArray payload = packet.payload().value_or(QByteArray());
    QString tag;
    QString name;
    if (packet.seq_num() == pelcap::CONTROL_PACKET_SEQ_NUM && packet.data_length() == 0) {
        tag = QStringLiteral("resync");
    } else if (continuation) {
        tag = QStringLiteral("cont");
    } else if (payload.isEmpty()) {
        tag = QStringLiteral("none");
    } else {
        const int t = static_cast<quint8>(payload[0]);
        tag = QStringLiteral("0x%1").arg(t, 2, 16, QLatin1Char('0'));
        if (t == pelcap::BINARY_TAG && packet.seq_num() != pelcap::CONTROL_PACKET_SEQ_NUM)
            name = QStringLiteral("BINARY");
        else if (const QString known = pelcap::tag_str(t); known != QLatin1String("UNK"))
            name = known;
    }
    QString text = QStringLiteral("pelcap %1 seq=%2 len=%3 tag=%4")
                       .arg(QLatin1Char(direction))
                       .arg(packet.seq_num())
                       .arg(packet.data_length())
                       .arg(tag);
    if (!name.isEmpty())
        text += QLatin1Char(' ') + name;
    if (!packet.is_valid())
        text += QStringLiteral(" invalid");
    return text;
}

QByteArray ble_image_header(const QByteArray& image)
{
    QCborArray header;
    header.append(qint64(image.size()));
    header.append(QCryptographicHash::hash(image, QCryptographicHash::Sha256));
    header.append(IMAGE_MAGIC);
    return QCborValue(header).toCbor();
}

QCborMap ble_update_command(const QByteArray& image)
{
    // QCborValue writes definite lengths and the shortest integer forms; the keys keep this
    // order.
    QCborMap command;
    command.insert(QStringLiteral("bu"), PELCAP_FILE_TYPE_BLE);
    command.insert(QStringLiteral("h"), ble_image_header(image));
    return command;
}

QByteArray read_ble_image(const QString& image_path)
{
    try {
        return read_image_file(image_path);
    } catch (const ImageFileError& e) {
        if (e.kind() != ImageFileError::Kind::CannotOpen)
            throw;
        throw LinkError(QStringLiteral("Cannot read %1: %2").arg(image_path, e.reason()));
    }
}

BleUpdateResult update_ble_adapter(
    const QString& port_name, const QString& image_path, const BleUpdateOptions& o)
{
    // Read before the port is opened: a file that cannot be programmed never reaches the adapter.
    return update_ble_adapter(port_name, read_ble_image(image_path), o);
}

BleUpdateResult update_ble_adapter(
    const QString& port_name, const QByteArray& image, const BleUpdateOptions& o)
{
    const QLoggingCategory& log = o.log ? *o.log : lcBleUpdate();
    AdapterPort port(port_name, log, o.trace.get());
    port.set_received_hook(o.hooks.received);
    try {
        port.open(o.baud_rate);
    } catch (const std::exception& e) {
        if (o.trace)
            o.trace->error(QString::fromUtf8(e.what()));
        throw;
    }

    QTimer stop_poll;
    QObject::connect(&stop_poll, &QTimer::timeout, [&port, &o] {
        if (!port.failure() && o.stop.stop_requested())
            port.fail(std::make_exception_ptr(Stopped()));
    });
    stop_poll.start(o.timing.poll_interval);

    try {
        BleUpdateResult result
            = pelcap::run_task(run_update(port, image, o, ProtocolLogger::for_category(log)));
        port.stop_reader();
        port.close();
        return result;
    } catch (const std::exception& e) {
        port.stop_reader();
        port.close();
        // A dead port or a stop shows up inside the endpoint as a failed write or a time-out;
        // the cause is what the owner needs to hear.
        std::exception_ptr cause = port.failure() ? port.failure() : std::current_exception();
        try {
            std::rethrow_exception(cause);
        } catch (const Stopped&) {
            qCDebug(log) << "Update stopped on request";
            if (o.trace)
                o.trace->event(QStringLiteral("note stopped on request"), true);
            throw;
        } catch (const std::exception& failure) {
            qCCritical(log).noquote() << "Error:" << failure.what();
            if (o.trace)
                o.trace->error(QString::fromUtf8(failure.what()));
            throw;
        }
    }
}

} // namespace quillark
