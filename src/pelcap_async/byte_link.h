#pragma once
// The byte link an asynchronous pelcap endpoint runs over: bytes go out through write(), which
// completes when the link has taken them, and arrive through bytesReceived in arrival order.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <utility>

class QSerialPort;

namespace quillark::pelcap {

class LinkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ByteLink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Writes in call order; throws LinkError when the link refuses the bytes.
    virtual QCoro::Task<void> write(QByteArray bytes) = 0;

signals:
    void bytesReceived(const QByteArray& bytes);
};

// One end of an in-memory link. What one end writes arrives at its peer from the event loop,
// never inside write(). Every write is kept so tests can inspect the traffic; a filter can
// drop or alter what reaches the peer.
class MemoryLink : public ByteLink {
    Q_OBJECT
public:
    // Returns the altered bytes to deliver, or an empty array to deliver nothing.
    using Filter = std::function<QByteArray(const QByteArray&)>;

    static std::pair<std::unique_ptr<MemoryLink>, std::unique_ptr<MemoryLink>> make_pair();

    QCoro::Task<void> write(QByteArray bytes) override;

    const QList<QByteArray>& writes() const { return m_writes; }
    void clear_writes() { m_writes.clear(); }
    void set_filter(Filter filter) { m_filter = std::move(filter); }

signals:
    void bytesWritten(const QByteArray& bytes);

private:
    QPointer<MemoryLink> m_peer;
    QList<QByteArray> m_writes;
    Filter m_filter;
};

// A link over an open QSerialPort (not owned); bytes are read as the port announces them.
class SerialLink : public ByteLink {
    Q_OBJECT
public:
    explicit SerialLink(QSerialPort& port);
    QCoro::Task<void> write(QByteArray bytes) override;

private:
    void on_ready_read();

    QSerialPort& m_port;
};

} // namespace quillark::pelcap
