#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the cloud and downloader tests, running on a thread
// of its own so that blocking clients (and child processes the test waits for) can talk to
// it. Optionally speaks TLS with a certificate made by TestPki.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace quillark::testing {

using RawHeaders = QList<QPair<QByteArray, QByteArray>>;

struct RecordedRequest {
    QByteArray method;
    QByteArray target; // path and query as sent
    RawHeaders headers;
    QByteArray body;
    // Value of a header (name compared without case); null when absent.
    QByteArray header(const QByteArray& name) const;
};

struct CannedResponse {
    int status = 200;
    QByteArray reason = "OK";
    RawHeaders headers;
    QByteArray body;
    bool content_length = true; // without it the body ends when the connection closes
    bool hold = false; // sent only after release_held()
    // A slow transfer: the status, the headers and this many body bytes go out at once, the
    // rest only after release_held().
    std::optional<qsizetype> pause_body_after;
};

// Shorthands for the common answers.
inline CannedResponse ok(const QByteArray& body, bool content_length = true, bool hold = false)
{
    CannedResponse r;
    r.body = body;
    r.content_length = content_length;
    r.hold = hold;
    return r;
}
inline CannedResponse with_status(int status, const QByteArray& body = {}, const QByteArray& reason = "Error")
{
    CannedResponse r;
    r.status = status;
    r.reason = reason;
    r.body = body;
    return r;
}

using Handler = std::function<CannedResponse(const RecordedRequest&)>;

struct TlsIdentity {
    QSslCertificate certificate;
    QSslKey key;
};

class ServerCore;

class LocalHttpServer {
public:
    explicit LocalHttpServer(Handler handler, std::optional<TlsIdentity> tls = std::nullopt);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>".
    QString base_url() const;
    std::vector<RecordedRequest> requests() const;
    // Waits until at least `count` requests have been read completely.
    bool wait_for_requests(size_t count, std::chrono::milliseconds timeout) const;
    // Sends every held response, and the rest of every paused body.
    void release_held();

    // Called by the server thread.
    void record(const RecordedRequest& request);

private:
    QThread m_thread;
    ServerCore* m_core = nullptr;
    quint16 m_port = 0;
    bool m_tls = false;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_arrived;
    std::vector<RecordedRequest> m_requests;
};

// A port on 127.0.0.1 where nothing listens (bound, then closed again).
quint16 closed_local_port();

} // namespace quillark::testing
