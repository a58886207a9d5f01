#include "cloud/http_client.h"

#include "cloud/service_settings.h"
#include "common/bounded_read.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <exception>
#include <memory>

namespace quillark::cloud {

// Status 404 with the reason "Not Found" gives "404 Client Error: Not Found". Everything below 500
// is worded as a client error; take_status() raises HttpError only from 400 up.
static QString status_text(int status, const QString& reason)
{
    const QString kind = status >= 500 ? QStringLiteral("Server Error") : QStringLiteral("Client Error");
    return reason.isEmpty() ? QStringLiteral("%1 %2").arg(status).arg(kind)
                            : QStringLiteral("%1 %2: %3").arg(status).arg(kind, reason);
}

HttpError::HttpError(int status, const QString& reason)
    : std::runtime_error(status_text(status, reason).toStdString())
    , m_status(status)
{
}

// Addresses in error texts: signed download locations carry their credentials in the query.
static QString shown(const QUrl& url)
{
    return url.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
}

static bool is_web_address(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "https" || scheme == "http") && !url.host().isEmpty();
}

bool is_allowed_address(const QUrl& url)
{
    return is_web_address(url) && (url.scheme().toLower() == "https" || is_loopback_host(url.host()));
}

static void check_address(const QUrl& url)
{
    if (!is_web_address(url))
        throw TransportError(QStringLiteral("Unsupported address: %1").arg(shown(url)).toStdString());
    // Only http and https addresses with a host get this far, so what fails here is plain http to
    // a host that is not loopback.
    if (!is_allowed_address(url))
        throw TransportError(QStringLiteral("Refused plain http to another computer (https is required): %1")
                                 .arg(shown(url))
                                 .toStdString());
}

static bool has_credentials(const HttpHeaders& headers)
{
    for (const auto& header : headers)
        if (header.first.compare("Authorization", Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

static bool same_origin(const QUrl& a, const QUrl& b)
{
    // A missing port counts as the scheme's default, so an https address without a port and one
    // with port 443 are the same origin.
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(a.scheme().toLower() == "https" ? 443 : 80)
        == b.port(b.scheme().toLower() == "https" ? 443 : 80);
}

// Whether a redirect from `from` to `to` may be followed: never to an address a first request
// could not go to, never from https down to http, and with a token only within the same origin.
static bool redirect_allowed(const QUrl& from, const QUrl& to, bool credentials)
{
    if (!is_allowed_address(to))
        return false;
    // The check above accepts plain http to a loopback host, so this one is needed to stop a step
    // down from https to it.
    if (from.scheme().toLower() == "https" && to.scheme().toLower() != "https")
        return false;
    return !credentials || same_origin(from, to);
}

static QNetworkRequest make_request(const QUrl& url, const HttpHeaders& headers)
{
    check_address(url);
    const QString scheme = url.scheme().toLower();

    QNetworkRequest request(url);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    // Every redirect is checked by redirect_allowed() before it is followed.
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);

    // The configuration is a copy: the extra authorities are added to the default ones, for this
    // request only.
    if (scheme == "https") {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        const QString ca_file = load_service_settings().extra_ca_file;
        if (!ca_file.isEmpty()) {
            const QList<QSslCertificate> extra = QSslCertificate::fromPath(ca_file, QSsl::Pem);
            // An unreadable file and one without PEM certificates both give an empty list;
            // stopping here names the setting instead of leaving a puzzling TLS failure later.
            if (extra.isEmpty())
                throw SettingsError(
                    QStringLiteral("Cannot read CA certificates from %1").arg(ca_file).toStdString());
            tls.addCaCertificates(extra);
        }
        request.setSslConfiguration(tls);
    }
    return request;
}

namespace {

// What the transport may hold that the request has not taken yet.
constexpr qint64 HTTP_READ_AHEAD_BYTES = 16 * HTTP_CHUNK_BYTES;

// Runs one request to its end on the calling thread.
class Exchange {
public:
    Exchange(const QByteArray& verb, const QUrl& url, const HttpHeaders& headers, const QByteArray& body,
        const StreamCallbacks* stream, const RequestControl& control)
        : m_stream(stream)
        , m_control(control)
        , m_maxBody(control.max_body_bytes.value_or(stream ? HTTP_MAX_DOWNLOAD_BYTES : HTTP_MAX_ANSWER_BYTES))
        , m_credentials(has_credentials(headers))
        , m_currentUrl(url)
    {
        QNetworkRequest request = make_request(url, headers);
        m_control.stop.throw_if_requested();
        if (verb == "GET")
            m_reply.reset(m_nam.get(request));
        else
            m_reply.reset(m_nam.sendCustomRequest(request, verb, body));
        // Qt's network thread would otherwise read ahead of us without limit, holding however
        // much the server sends before the size limit below is even looked at.
        m_reply->setReadBufferSize(HTTP_READ_AHEAD_BYTES);
    }

    HttpResponse run()
    {
        QEventLoop loop;
        QNetworkReply* reply = m_reply.get();
        QObject::connect(reply, &QNetworkReply::readyRead, &loop, [this] {
            restart_stall_timer();
            on_ready_read();
        });
        QObject::connect(reply, &QNetworkReply::finished, &loop, [this, &loop] {
            on_finished();
            loop.quit();
        });
        QObject::connect(reply, &QNetworkReply::redirected, &loop, [this, reply](const QUrl& target) {
            // reply->url() already names the target here.
            const QUrl from = m_currentUrl;
            if (redirect_allowed(from, target, m_credentials)) {
                m_currentUrl = target;
                emit reply->redirectAllowed();
                return;
            }
            fail(std::make_exception_ptr(TransportError(QStringLiteral("Refused a redirect from %1 to %2")
                                                            .arg(shown(from), shown(target))
                                                            .toStdString())));
        });
        // Any sign of life restarts the stall limit.
        for (auto signal : { &QNetworkReply::metaDataChanged, &QNetworkReply::encrypted })
            QObject::connect(reply, signal, &loop, [this] { restart_stall_timer(); });
        QObject::connect(reply, &QNetworkReply::uploadProgress, &loop, [this] { restart_stall_timer(); });

        QTimer stall;
        const std::chrono::milliseconds stall_limit = m_control.stall_limit.count() > 0
            ? m_control.stall_limit
            : load_service_settings().request_stall_limit;
        m_stallTimer = &stall;
        stall.setSingleShot(true);
        stall.setInterval(stall_limit);
        QObject::connect(&stall, &QTimer::timeout, &loop, [this, stall_limit] {
            if (m_reply->isFinished())
                return;
            fail(std::make_exception_ptr(
                StallError(QStringLiteral("Timed out: the server sent nothing for %1 s")
                               .arg(double(stall_limit.count()) / 1000.0)
                               .toStdString())));
        });
        stall.start();
        // The stop is requested on another thread: this loop looks at it every STOP_POLL.
        QTimer stop_poll;
        const auto look_at_stop = [this] {
            // A stop after the whole answer arrived changes nothing.
            if (m_control.stop.stop_requested() && !m_reply->isFinished() && !m_failure)
                fail(std::make_exception_ptr(Stopped()));
        };
        if (m_control.stop.stop_possible()) {
            QObject::connect(&stop_poll, &QTimer::timeout, &loop, look_at_stop);
            stop_poll.start(STOP_POLL);
            look_at_stop();
        }

        if (!m_reply->isFinished())
            loop.exec();
        else
            on_finished();
        m_stallTimer = nullptr;
        if (m_failure)
            std::rethrow_exception(m_failure);
        return { m_status, m_body };
    }

private:
    void restart_stall_timer()
    {
        if (m_stallTimer)
            m_stallTimer->start();
    }

    void too_large()
    {
        fail(std::make_exception_ptr(AnswerTooLarge(
            QStringLiteral("The answer from %1 is larger than %2, more than this request takes")
                .arg(shown(m_currentUrl), size_text(m_maxBody))
                .toStdString())));
    }

    void fail(std::exception_ptr failure)
    {
        // The first failure is kept, and it is recorded before abort() because abort() emits
        // finished: on_finished() would otherwise report the abort itself as a transport error.
        if (!m_failure)
            m_failure = failure;
        m_reply->abort();
    }

    // True once a usable status is known; false while headers are still missing or after a
    // failure.
    bool take_status()
    {
        if (m_failure)
            return false;
        if (m_haveStatus)
            return true;
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return false;
        m_haveStatus = true;
        m_status = status.toInt();
        std::optional<qint64> length;
        const QVariant header = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (header.isValid())
            length = header.toLongLong();
        // Refused before any of the body is taken: the server says it is too large.
        if (length && *length > m_maxBody) {
            too_large();
            return false;
        }
        if (!m_stream)
            return true;
        if (m_status >= 400) {
            const QString reason = m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
            fail(std::make_exception_ptr(HttpError(m_status, reason)));
            return false;
        }
        try {
            if (m_stream->on_headers)
                m_stream->on_headers(length);
        } catch (...) {
            fail(std::current_exception());
            return false;
        }
        return true;
    }

    void drain()
    {
        while (!m_failure && m_reply->bytesAvailable() > 0) {
            const QByteArray chunk = m_reply->read(HTTP_CHUNK_BYTES);
            m_received += chunk.size();
            if (m_received > m_maxBody) {
                too_large();
                return;
            }
            if (!m_stream) {
                m_body += chunk;
                continue;
            }
            try {
                m_stream->on_chunk(chunk);
            } catch (...) {
                fail(std::current_exception());
            }
        }
    }

    void on_ready_read()
    {
        if (take_status())
            drain();
    }

    void on_finished()
    {
        if (m_failure)
            return;
        // An answer with an empty body may finish without readyRead; this still reports its
        // headers and also takes any bytes left over.
        if (take_status())
            drain();
        if (m_failure)
            return;
        // Qt reports statuses from 400 up as network errors too. A 404 therefore counts as
        // answered, while a 200 whose connection breaks midway becomes a TransportError.
        const bool answered_error = m_haveStatus && m_status >= 400;
        if (m_reply->error() != QNetworkReply::NoError && !answered_error)
            m_failure = std::make_exception_ptr(TransportError(m_reply->errorString().toStdString()));
        else if (!m_haveStatus)
            m_failure = std::make_exception_ptr(TransportError("No HTTP answer"));
    }

    QNetworkAccessManager m_nam;
    std::unique_ptr<QNetworkReply> m_reply;
    const StreamCallbacks* m_stream;
    const RequestControl m_control;
    const qint64 m_maxBody;
    const bool m_credentials;
    QUrl m_currentUrl; // the request's address, or the last redirect followed
    qint64 m_received = 0;
    QTimer* m_stallTimer = nullptr;
    std::exception_ptr m_failure;
    bool m_haveStatus = false;
    int m_status = 0;
    QByteArray m_body;
};

} // namespace

// Error statuses come back in the response, so callers have to check the status themselves.
HttpResponse http_get(const QUrl& url, const HttpHeaders& headers, const RequestControl& control)
{
    return Exchange("GET", url, headers, {}, nullptr, control).run();
}

HttpResponse http_post(
    const QUrl& url, const HttpHeaders& headers, const QByteArray& body, const RequestControl& control)
{
    return Exchange("POST", url, headers, body, nullptr, control).run();
}

// Unlike the two calls above, this throws HttpError for a status of 400 or more. The callbacks run
// on the calling thread, on_headers before the first chunk; on_headers may be empty, on_chunk must
// be set.
void http_get_stream(const QUrl& url, const HttpHeaders& headers, const StreamCallbacks& callbacks,
    const RequestControl& control)
{
    Exchange("GET", url, headers, {}, &callbacks, control).run();
}

} // namespace quillark::cloud
