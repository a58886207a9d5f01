#pragma once
// Blocking HTTP(S) requests for the cloud clients and the file downloader. Each call runs a
// short local event loop on the calling thread, so it works on a worker thread without an
// event loop of its own. Certificate verification is always on; the setting extra_ca_file
// adds trusted CAs for private deployments. Plain http is refused for any host but this
// computer, for the first request and for every redirect, since tokens and firmware travel here.
#include "common/stop.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

namespace quillark::cloud {

// An answer with status 400 or higher.
class HttpError : public std::runtime_error {
public:
    HttpError(int status, const QString& reason);
    int status() const { return m_status; }

private:
    int m_status;
};

// No answer at all: connection, name resolution, TLS, or a broken transfer. Carries the
// transport's own text.
class TransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The server went quiet for longer than the request's stall limit.
class StallError : public TransportError {
public:
    using TransportError::TransportError;
};

// Answers held whole in memory (http_get, http_post): the services answer with small JSON
// objects or a signed address, a few KiB; callers set a smaller limit of their own.
inline constexpr qint64 HTTP_MAX_ANSWER_BYTES = 1024 * 1024;
// Answers streamed to a file (http_get_stream): released files and network-information images
// are at most a few MiB (a module's flash is 1 MiB); a server that never ends a body must not
// fill the disk.
inline constexpr qint64 HTTP_MAX_DOWNLOAD_BYTES = 64 * 1024 * 1024;

// The answer's body is larger than the request accepts. Raised as soon as the announced
// length or the bytes that arrived pass the limit; nothing of the body is handed on beyond it.
class AnswerTooLarge : public TransportError {
public:
    using TransportError::TransportError;
};

struct RequestControl {
    // Longest time without any progress (connection, headers, body bytes) before the request
    // fails with StallError; zero or less: the configured one (ServiceSettings::
    // request_stall_limit). Every request has one: a server that accepts the connection and
    // then sends nothing must not hold a program, or a user at a terminal, forever.
    std::chrono::milliseconds stall_limit { 0 };
    // Ends the request with Stopped within STOP_POLL of the request (from any thread), without
    // waiting for its next data; a request whose stop is already requested is not sent.
    StopToken stop {};
    // Largest body accepted; absent: HTTP_MAX_ANSWER_BYTES, or HTTP_MAX_DOWNLOAD_BYTES for a
    // streamed answer. A larger one fails with AnswerTooLarge.
    std::optional<qint64> max_body_bytes;
};

// True for an address a request may go to: https anywhere, plain http only to this computer
// ("localhost" or a loopback address), the same rule as for the configured service hosts.
bool is_allowed_address(const QUrl& url);

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpResponse {
    int status = 0;
    QByteArray body;
};

struct StreamCallbacks {
    // Once, when a status below 400 has arrived: the Content-Length, if the answer had one.
    std::function<void(std::optional<qint64> content_length)> on_headers;
    // For each piece of the body, in order. May throw to abort the transfer; the exception
    // then leaves the call unchanged.
    std::function<void(const QByteArray& chunk)> on_chunk;
};

// Largest piece handed to on_chunk.
inline constexpr qint64 HTTP_CHUNK_BYTES = 64 * 1024;

// GET or POST returning whatever status the server sent. Throws TransportError (StallError and
// AnswerTooLarge included) and Stopped.
HttpResponse http_get(const QUrl& url, const HttpHeaders& headers = {}, const RequestControl& control = {});
HttpResponse http_post(
    const QUrl& url, const HttpHeaders& headers, const QByteArray& body, const RequestControl& control = {});

// GET with the body streamed to the callbacks. Throws HttpError for a status of 400 or
// higher (before on_headers), TransportError, Stopped, or what a callback threw.
void http_get_stream(const QUrl& url, const HttpHeaders& headers, const StreamCallbacks& callbacks,
    const RequestControl& control = {});

} // namespace quillark::cloud
