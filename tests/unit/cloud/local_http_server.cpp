/*
 * Serves HTTP or HTTPS on the loopback address from a thread of its own, one request per
 * connection. ServerCore gathers bytes until a request is complete, asks the handler for a
 * response, records the request and then sends the response, or holds back part of it until
 * release_held(). LocalHttpServer is the test's side: it reaches the core through blocking queued
 * calls and shares the recorded requests under a mutex. Those calls wait for the server thread, so
 * making one from inside the handler would deadlock.
 */
#include "local_http_server.h"

#include <QHash>
#include <QHostAddress>
#include <QPointer>
#include <QSslSocket>
#include <QTcpServer>
#include <algorithm>
#include <stdexcept>

namespace quillark::testing {

// The first match wins. A header that is absent and one that is empty both give an empty array.
QByteArray RecordedRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// Lives on the server thread.
class ServerCore : public QTcpServer {
public:
    ServerCore(LocalHttpServer* owner, Handler handler, std::optional<TlsIdentity> tls)
        : m_owner(owner)
        , m_handler(std::move(handler))
        , m_tls(std::move(tls))
    {
    }

    void release_held()
    {
        // The list is emptied before anything is sent. A socket whose client has gone is already
        // deleted, its QPointer is null, and it is skipped.
        const auto held = std::move(m_held);
        m_held.clear();
        for (const auto& [socket, bytes] : held)
            if (socket)
                finish(socket, bytes);
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        QTcpSocket* socket = nullptr;
        if (m_tls) {
            auto* tls = new QSslSocket(this);
            if (!tls->setSocketDescriptor(descriptor)) {
                delete tls;
                return;
            }
            // Certificate and key have to be in place before the handshake starts below.
            tls->setLocalCertificate(m_tls->certificate);
            tls->setPrivateKey(m_tls->key);
            // A client that refuses our certificate just goes away.
            connect(tls, &QSslSocket::sslErrors, tls, [tls] { tls->abort(); });
            tls->startServerEncryption();
            socket = tls;
        } else {
            socket = new QTcpSocket(this);
            if (!socket->setSocketDescriptor(descriptor)) {
                delete socket;
                return;
            }
        }
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { on_data(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    void on_data(QTcpSocket* socket)
    {
        // TCP may deliver a request in pieces, so the bytes are kept per socket until both header
        // and body are there.
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        RecordedRequest request;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        // value() gives an empty array for a missing part, so a malformed request line yields an
        // empty method or target instead of an out-of-range access.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({ name, value });
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
        }
        // The body starts after the four bytes of the blank line. With end at 100 and a
        // Content-Length of 20, parsing waits until 124 bytes are there and starts over on the
        // next readyRead.
        if (buffer.size() < end + 4 + length)
            return;
        request.body = buffer.mid(end + 4, length);
        // buffer refers to this hash entry and is invalid from here on, so the body has to be
        // taken out first.
        m_buffers.remove(socket);
        disconnect(socket, &QTcpSocket::readyRead, this, nullptr);

        const CannedResponse response = m_handler(request);
        // Recorded before a byte is sent, so a client that has its answer will find the request in
        // requests().
        m_owner->record(request);
        const QByteArray out = serialize(response);
        // now is how much goes out at once. With a 90-byte head, a 1000-byte body and a pause
        // after 100, that is 190 of 1090 bytes. A pause beyond the body's end is cut to its size,
        // which sends everything; hold wins over a pause and sends nothing.
        qsizetype now = response.hold ? 0 : out.size();
        if (!response.hold && response.pause_body_after)
            now = out.size() - response.body.size()
                + std::min(*response.pause_body_after, response.body.size());
        if (now == out.size()) {
            finish(socket, out);
            return;
        }
        socket->write(out.left(now));
        m_held.push_back({ socket, out.mid(now) });
    }

    static QByteArray serialize(const CannedResponse& response)
    {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + response.reason + "\r\n";
        for (const auto& [name, value] : response.headers)
            out += name + ": " + value + "\r\n";
        // Without this header the client can tell the end of the body only by the connection
        // closing.
        if (response.content_length)
            out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        out += "Connection: close\r\n\r\n";
        return out + response.body;
    }

    static void finish(QTcpSocket* socket, const QByteArray& bytes)
    {
        socket->write(bytes);
        socket->disconnectFromHost(); // after the pending bytes are written
    }

    LocalHttpServer* m_owner;
    Handler m_handler;
    std::optional<TlsIdentity> m_tls;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    std::vector<std::pair<QPointer<QTcpSocket>, QByteArray>> m_held; // what is still to be sent
};

LocalHttpServer::LocalHttpServer(Handler handler, std::optional<TlsIdentity> tls)
    : m_tls(tls.has_value())
{
    // The core has no parent, because an object with a parent cannot be moved to another thread.
    m_core = new ServerCore(this, std::move(handler), std::move(tls));
    m_core->moveToThread(&m_thread);
    m_thread.start();
    bool listening = false;
    // Listening has to happen on the core's thread, where its socket events are handled. Blocking
    // keeps the reference to the local flag valid and has m_port set before the constructor
    // returns. Port 0 lets the system pick a free one.
    QMetaObject::invokeMethod(
        m_core,
        [this, &listening] {
            listening = m_core->listen(QHostAddress::LocalHost, 0);
            m_port = m_core->serverPort();
        },
        Qt::BlockingQueuedConnection);
    if (!listening) {
        // The destructor does not run when a constructor throws, so the thread and the core are
        // cleaned up here.
        m_thread.quit();
        m_thread.wait();
        delete m_core;
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
}

LocalHttpServer::~LocalHttpServer()
{
    // The core and its sockets are deleted on their own thread while its event loop still runs.
    // Only then may the thread stop, and it must have finished before the QThread is destroyed.
    QMetaObject::invokeMethod(
        m_core, [this] { delete m_core; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QString LocalHttpServer::base_url() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(m_tls ? "https" : "http").arg(m_port);
}

void LocalHttpServer::record(const RecordedRequest& request)
{
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
    }
    m_arrived.notify_all();
}

std::vector<RecordedRequest> LocalHttpServer::requests() const
{
    // The copy lets the caller look through the requests while new ones arrive.
    std::lock_guard lock(m_mutex);
    return m_requests;
}

bool LocalHttpServer::wait_for_requests(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    // The predicate is checked before waiting, so requests that are already there count. The
    // result is false if the timeout passes first.
    return m_arrived.wait_for(lock, timeout, [&] { return m_requests.size() >= count; });
}

void LocalHttpServer::release_held()
{
    // The sockets belong to the server thread, so the writes must happen there. On return they are
    // queued, not necessarily received.
    QMetaObject::invokeMethod(
        m_core, [this] { m_core->release_held(); }, Qt::BlockingQueuedConnection);
}

quint16 closed_local_port()
{
    // The system picks a free port and the probe gives it back. Nothing reserves it afterwards, so
    // it suits a connection attempt made right away.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("cannot listen on 127.0.0.1");
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace quillark::testing
