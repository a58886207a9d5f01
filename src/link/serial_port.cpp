#include "serial_port.h"

#include <QDeadlineTimer>
#include <QSerialPort>

#ifdef Q_OS_UNIX
#include <termios.h>
#endif

namespace quillark {

SerialPort::SerialPort() = default;
SerialPort::~SerialPort() { close(); }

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
    return true;
}

void SerialPort::close()
{
    if (m_port) {
        if (m_port->isOpen())
            m_port->close();
        m_port.reset();
    }
    m_buffer.clear();
}

bool SerialPort::is_open() const { return m_port && m_port->isOpen(); }

QString SerialPort::error_string() const { return m_port ? m_port->errorString() : m_lastError; }

void SerialPort::check_error()
{
    if (!m_port)
        throw SerialPortError("port not open");
    const auto err = m_port->error();
    switch (err) {
    case QSerialPort::NoError:
        return;
    case QSerialPort::TimeoutError:
        m_port->clearError();
        return;
    default: {
        const QString text = m_port->errorString();
        m_port->clearError();
        throw SerialPortError(QStringLiteral("%1: %2").arg(m_name, text).toStdString());
    }
    }
}

void SerialPort::write(const QByteArray& bytes)
{
    if (!is_open())
        throw SerialPortError(QStringLiteral("%1: port not open").arg(m_name).toStdString());
    if (m_port->write(bytes) != bytes.size())
        check_error();
    flush();
}

void SerialPort::flush()
{
    if (!is_open())
        throw SerialPortError(QStringLiteral("%1: port not open").arg(m_name).toStdString());
    // No write time-out: wait as long as the bytes are accepted, but notice a vanished device.
    while (m_port->bytesToWrite() > 0) {
        if (!m_port->waitForBytesWritten(1000))
            check_error();
    }
#ifdef Q_OS_UNIX
    ::tcdrain(int(m_port->handle()));
#endif
}

bool SerialPort::fill(std::chrono::milliseconds timeout)
{
    if (!is_open())
        throw SerialPortError(QStringLiteral("%1: port not open").arg(m_name).toStdString());
    if (m_port->bytesAvailable() == 0) {
        if (!m_port->waitForReadyRead(int(std::max<qint64>(0, timeout.count())))) {
            check_error();
            return false;
        }
    }
    const QByteArray got = m_port->readAll();
    if (got.isEmpty()) {
        check_error();
        return false;
    }
    m_buffer.append(got);
    return true;
}

QByteArray SerialPort::read(qsizetype n)
{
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

QByteArray SerialPort::read_line()
{
    qsizetype searchFrom = 0;
    for (;;) {
        const qsizetype nl = m_buffer.indexOf('\n', searchFrom);
        if (nl >= 0) {
            const QByteArray line = m_buffer.left(nl + 1);
            m_buffer.remove(0, nl + 1);
            return line;
        }
        searchFrom = m_buffer.size();
        if (!fill(m_settings.read_timeout)) {
            const QByteArray partial = m_buffer;
            m_buffer.clear();
            return partial;
        }
    }
}

QByteArray SerialPort::read_all()
{
    if (!is_open())
        throw SerialPortError(QStringLiteral("%1: port not open").arg(m_name).toStdString());
    if (m_port->bytesAvailable() == 0)
        m_port->waitForReadyRead(0);
    check_error();
    m_buffer.append(m_port->readAll());
    QByteArray out;
    out.swap(m_buffer);
    return out;
}

bool SerialPort::wait_readable(std::chrono::milliseconds timeout)
{
    if (!m_buffer.isEmpty())
        return true;
    return fill(timeout);
}

void SerialPort::reset_input_buffer()
{
    m_buffer.clear();
    if (!is_open())
        return;
    // Take what already reached Qt's buffer, then drop the driver's queue.
    m_port->readAll();
    m_port->clear(QSerialPort::Input);
    m_port->clearError();
}

bool SerialPort::set_rts(bool on)
{
    if (!is_open())
        return false;
    const bool ok = m_port->setRequestToSend(on);
    if (!ok)
        m_port->clearError();
    return ok;
}

} // namespace quillark
