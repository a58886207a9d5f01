#include "pelcap_async/byte_link.h"

#include <QSerialPort>

namespace quillark::pelcap {

std::pair<std::unique_ptr<MemoryLink>, std::unique_ptr<MemoryLink>> MemoryLink::make_pair()
{
    auto a = std::make_unique<MemoryLink>();
    auto b = std::make_unique<MemoryLink>();
    a->m_peer = b.get();
    b->m_peer = a.get();
    return { std::move(a), std::move(b) };
}

QCoro::Task<void> MemoryLink::write(QByteArray bytes)
{
    m_writes.append(bytes);
    emit bytesWritten(bytes);
    const QByteArray delivered = m_filter ? m_filter(bytes) : bytes;
    if (m_peer && !delivered.isEmpty()) {
        QPointer<MemoryLink> peer = m_peer;
        QMetaObject::invokeMethod(
            peer.data(),
            [peer, delivered] {
                if (peer)
                    emit peer->bytesReceived(delivered);
            },
            Qt::QueuedConnection);
    }
    co_return;
}

SerialLink::SerialLink(QSerialPort& port)
    : m_port(port)
{
    connect(&m_port, &QSerialPort::readyRead, this, &SerialLink::on_ready_read);
    // Bytes that came before the link existed are not lost.
    if (m_port.bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &SerialLink::on_ready_read, Qt::QueuedConnection);
}

void SerialLink::on_ready_read()
{
    const QByteArray bytes = m_port.readAll();
    if (!bytes.isEmpty())
        emit bytesReceived(bytes);
}

QCoro::Task<void> SerialLink::write(QByteArray bytes)
{
    if (!m_port.isOpen())
        throw LinkError("Serial port is not open");
    const qint64 written = m_port.write(bytes);
    if (written != bytes.size())
        throw LinkError(QStringLiteral("Write to %1 failed: %2")
                            .arg(m_port.portName(), m_port.errorString())
                            .toStdString());
    // QSerialPort keeps written bytes in order in its own buffer and passes them on from the
    // event loop; the protocol waits for acknowledgements, not for the line to drain.
    co_return;
}

} // namespace quillark::pelcap
