#include "link/serial_port.h"

#include "link/port_hints.h"

#include "link/serial_trace.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QSerialPort>
#include <algorithm>

namespace quillark {

SerialPort::SerialPort() = default;
SerialPort::~SerialPort()
{
    close();
}

bool SerialPort::open(const QString& name, const SerialSettings& settings)
{
    close();
    m_name = name;
    m_settings = settings;
    m_buffer.clear();
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(name);
    if (!port->open(QIODevice::ReadWrite)) {
        m_lastError = port->errorString();
        return false;
    }
    const bool ok = port->setBaudRate(settings.baud_rate) && port->setDataBits(QSerialPort::Data8)
        && port->setParity(QSerialPort::NoParity) && port->setStopBits(QSerialPort::OneStop)
        && port->setFlowControl(QSerialPort::NoFlowControl);
    if (!ok) {
        m_lastError = port->errorString();
        port->close();
        return false;
    }
    m_port = std::move(port);
    m_lowLatency.engage(name, qintptr(m_port->handle()), m_lowLatencyEnv);
    if (m_trace)
        m_trace->event(QStringLiteral("open %1 %2").arg(name).arg(settings.baud_rate), true);
    return true;
}

// Takes ownership of the transport and has no failure to report. The baud rate is only written to
// the trace here, while the read time-out still governs read.
void SerialPort::open(
    std::unique_ptr<ByteTransport> transport, const QString& name, const SerialSettings& settings)
{
    close();
    m_name = name;
    m_settings = settings;
    m_buffer.clear();
    m_transport = std::move(transport);
    if (m_trace)
        m_trace->event(QStringLiteral("open %1 %2").arg(name).arg(settings.baud_rate), true);
}

void SerialPort::close()
{
    if (m_port) {
        if (m_port->isOpen()) {
            m_lowLatency.restore(qintptr(m_port->handle()));
            m_port->close();
        }
        m_port.reset();
        if (m_trace)
            m_trace->event(QStringLiteral("close %1").arg(m_name), true);
    }
    if (m_transport) {
        m_transport.reset();
        if (m_trace)
            m_trace->event(QStringLiteral("close %1").arg(m_name), true);
    }
    m_buffer.clear();
}

bool SerialPort::is_open() const
{
    return (m_port && m_port->isOpen()) || m_transport;
}

QString SerialPort::error_string() const
{
    // After a failed open there is no port to ask, so the saved text answers.
    return m_port ? m_port->errorString() : m_lastError;
}

// Serves the QSerialPort back end only: with a transport m_port is null and this throws. Callers
// may use it after any wait, since it returns normally when there was no real error.
void SerialPort::check_error()
{
    if (!m_port)
        throw SerialPortError("port not open");
    const auto err = m_port->error();
    switch (err) {
    case QSerialPort::NoError:
        return;
    case QSerialPort::TimeoutError:
        // Sliced waits run out routinely, so a time-out is wiped rather than reported.
        m_port->clearError();
        return;
    default: {
        // Copied before the error is cleared. Clearing comes before the throw so that a caller who
        // catches it and carries on does not meet the same failure again.
        const QString text = m_port->errorString();
        m_port->clearError();
        // A vanished device shows as whatever the last system call said ("Inappropriate ioctl",
        // "I/O error"), which tells a person little: say what happened and keep the detail.
        if (err == QSerialPort::ResourceError
            || (m_name.startsWith(QLatin1Char('/')) && !QFileInfo::exists(m_name)))
            throw SerialPortError(
                QStringLiteral(
                    "Lost the connection to %1: the device was unplugged or stopped responding (%2)")
                    .arg(m_name, text)
                    .toStdString(),
                port_lost_hint(m_name));
        throw SerialPortError(QStringLiteral("%1: %2").arg(m_name, text).toStdString());
    }
    }
}

void SerialPort::write(const QByteArray& bytes)
{
    if (!is_open())
        throw SerialPortError(QStringLiteral("%1: port not open").arg(m_name).toStdString());
    if (m_trace)
        m_trace->written(bytes);
    if (m_transport) {
        m_transport->send(bytes);
        return;
    }
    // Straight to the driver when Qt holds nothing back (where the system allows it): a frame
    // then costs one write and one drain instead of a poll for writability, a write from Qt's
    // buffer and the drain.
    if (m_port->bytesToWrite() == 0 && write_direct(bytes)) {
        m_undrained = true;
        flush();
        return;
    }
    if (m_port->write(bytes) != bytes.size())
        check_error();
    m_undrained = true;
    flush();
}

void SerialPort::flush()
{
    if (!is_open())
        throw SerialPortError(QStringLiteral("%1: port not open").arg(m_name).toStdString());
    if (m_transport)
        return;
    // No write time-out: wait as long as the bytes are accepted, but notice a vanished device.
    for (int waited = 0; m_port->bytesToWrite() > 0;) {
        m_stop.throw_if_requested();
        if (m_port->waitForBytesWritten(int(STOP_POLL.count()))) {
            waited = 0;
        } else if ((waited += int(STOP_POLL.count())) >= 1000) {
            check_error();
            waited = 0;
        }
    }
    // A second flush with nothing written since the last drain has nothing to wait for.
    if (m_undrained)
        drain();
    m_undrained = false;
}

// True means that bytes were added to m_buffer, however few; false means none came. Callers
// needing a certain amount must call again with the time they have left.
bool SerialPort::fill(std::chrono::milliseconds timeout)
{
    if (!is_open())
        throw SerialPortError(QStringLiteral("%1: port not open").arg(m_name).toStdString());
    m_stop.throw_if_requested();
    if (m_transport) {
        const QByteArray got = m_transport->receive(timeout);
        if (m_trace && got.isEmpty())
            m_trace->idle();
        else if (m_trace)
            m_trace->read(got);
        m_buffer.append(got);
        return !got.isEmpty();
    }
    if (m_port->bytesAvailable() == 0) {
        // In slices, so that a stop request is seen while the line is quiet.
        QDeadlineTimer deadline(std::max<qint64>(0, timeout.count()));
        // A zero time-out still polls once before giving up. Negative values are raised to 0
        // because Qt takes them as waiting without end.
        for (;;) {
            const qint64 slice = std::min<qint64>(deadline.remainingTime(), STOP_POLL.count());
            if (m_port->waitForReadyRead(int(std::max<qint64>(0, slice))))
                break;
            check_error();
            m_stop.throw_if_requested();
            if (deadline.hasExpired()) {
                if (m_trace)
                    m_trace->idle();
                return false;
            }
        }
    }
    const QByteArray got = m_port->readAll();
    // A port reported as readable that yields nothing may have failed, so the error is checked
    // before this counts as silence.
    if (got.isEmpty()) {
        check_error();
        return false;
    }
    if (m_trace)
        m_trace->read(got);
    m_buffer.append(got);
    return true;
}

QByteArray SerialPort::read(qsizetype n)
{
    // One deadline covers the whole call, so slowly dripping bytes cannot extend it. If 10 are
    // wanted and 4 have come by then, those 4 are returned; with 15 buffered, 5 stay behind.
    QDeadlineTimer deadline(m_settings.read_timeout.count());
    while (m_buffer.size() < n) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0 || !fill(std::chrono::milliseconds(left)))
            break;
    }
    const QByteArray out = m_buffer.left(n);
    m_buffer.remove(0, out.size());
    return out;
}

QByteArray SerialPort::read_line(
    std::chrono::milliseconds timeout, const std::function<bool(const QByteArray&)>& enough)
{
    QDeadlineTimer deadline(timeout.count());
    qsizetype searchFrom = 0;
    for (;;) {
        const qsizetype nl = m_buffer.indexOf('\n', searchFrom);
        // The limit includes the line feed: at index MAX_LINE_LENGTH - 1 the line just fits, and
        // anything longer is handed out in pieces.
        if (nl >= 0 && nl < MAX_LINE_LENGTH) {
            const QByteArray line = m_buffer.left(nl + 1);
            m_buffer.remove(0, nl + 1);
            return line;
        }
        // What is buffered so far holds no usable line feed, so the next search starts at the new
        // bytes.
        searchFrom = m_buffer.size();
        const qint64 left = deadline.remainingTime();
        // The callback sees only an unfinished, non-empty line, and is asked before any further
        // waiting. That lets a prompt without a line feed end the read at once.
        const bool done
            = m_buffer.size() >= MAX_LINE_LENGTH || (enough && !m_buffer.isEmpty() && enough(m_buffer));
        if (done || left <= 0 || !fill(std::chrono::milliseconds(left))) {
            // No line feed in time: hand out what came (at most one piece), keep the rest.
            const QByteArray piece = m_buffer.left(MAX_LINE_LENGTH);
            m_buffer.remove(0, piece.size());
            return piece;
        }
    }
}

QByteArray SerialPort::read_all()
{
    if (!is_open())
        throw SerialPortError(QStringLiteral("%1: port not open").arg(m_name).toStdString());
    QByteArray got;
    if (m_transport) {
        got = m_transport->receive(std::chrono::milliseconds(0));
    } else {
        // Polls without waiting, to let Qt pick up what the driver has. The time-out this can
        // leave behind is cleared by check_error.
        if (m_port->bytesAvailable() == 0)
            m_port->waitForReadyRead(0);
        check_error();
        got = m_port->readAll();
    }
    if (m_trace)
        m_trace->read(got);
    m_buffer.append(got);
    // Swapping with an empty array hands over older unread bytes together with the new ones and
    // leaves the buffer empty.
    QByteArray out;
    out.swap(m_buffer);
    return out;
}

bool SerialPort::wait_readable(std::chrono::milliseconds timeout)
{
    // Bytes left by an earlier read count as readable; without this test the call would wait for
    // new ones although data is at hand.
    if (!m_buffer.isEmpty())
        return true;
    return fill(timeout);
}

void SerialPort::reset_input_buffer()
{
    const qsizetype unread = m_buffer.size();
    m_buffer.clear();
    if (m_transport) {
        m_transport->discard_input();
        if (m_trace && unread > 0)
            m_trace->event(QStringLiteral("discard %1").arg(unread));
        return;
    }
    // A closed port is no error here: the buffer is already empty and nothing else remains to
    // drop.
    if (!is_open())
        return;
    // Take what already reached Qt's buffer, then drop the driver's queue.
    const QByteArray dropped = m_port->readAll();
    // The traced count covers both buffers, so 3 unread bytes plus 5 from Qt give "discard 8".
    // Bytes dropped from the driver's queue below are not counted.
    if (m_trace) {
        m_trace->read(dropped);
        if (unread + dropped.size() > 0)
            m_trace->event(QStringLiteral("discard %1").arg(unread + dropped.size()));
    }
    m_port->clear(QSerialPort::Input);
    m_port->clearError();
}

// Reports failure by returning false instead of throwing, also for a transport, which has no such
// line here. The error is cleared so that a refusal does not surface in a later read or write.
bool SerialPort::set_rts(bool on)
{
    if (!m_port || !m_port->isOpen())
        return false;
    const bool ok = m_port->setRequestToSend(on);
    if (!ok)
        m_port->clearError();
    return ok;
}

} // namespace quillark
