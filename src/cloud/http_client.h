#pragma once
// Blocking HTTP(S) requests for the cloud clients and the file downloader. Each call runs a
// short local event loop on the calling thread, so it works on a worker thread without an
// event loop of its own. Certificate verification is always on; the setting extra_ca_file
// adds trusted CAs for private deployments.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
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

// GET or POST returning whatever status the server sent. Throws TransportError.
HttpResponse http_get(const QUrl& url, const HttpHeaders& headers = {});
HttpResponse http_post(const QUrl& url, const HttpHeaders& headers, const QByteArray& body);

// GET with the body streamed to the callbacks. Throws HttpError for a status of 400 or
// higher (before on_headers), TransportError, or what a callback threw.
void http_get_stream(const QUrl& url, const HttpHeaders& headers, const StreamCallbacks& callbacks);

} // namespace quillark::cloud
