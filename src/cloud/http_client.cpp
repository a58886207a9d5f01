#include "http_client.h"

#include "service_settings.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <exception>
#include <memory>

namespace quillark::cloud {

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

static QNetworkRequest make_request(const QUrl& url, const HttpHeaders& headers)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != "https" && scheme != "http") || url.host().isEmpty())
        throw TransportError(QStringLiteral("Unsupported address: %1")
                                 .arg(url.toDisplayString(QUrl::RemoveQuery))
                                 .toStdString());

    QNetworkRequest request(url);
    bool has_credentials = false;
    for (const auto& [name, value] : headers) {
        request.setRawHeader(name, value);
        if (name.compare("Authorization", Qt::CaseInsensitive) == 0)
            has_credentials = true;
    }
    // A token must not follow a redirect to another host.
    if (has_credentials)
        request.setAttribute(
            QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);

    if (scheme == "https") {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        const QString ca_file = load_service_settings().extra_ca_file;
        if (!ca_file.isEmpty()) {
            const QList<QSslCertificate> extra = QSslCertificate::fromPath(ca_file, QSsl::Pem);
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

// Runs one request to its end on the calling thread.
class Exchange {
public:
    Exchange(const QByteArray& verb, const QUrl& url, const HttpHeaders& headers, const QByteArray& body,
        const StreamCallbacks* stream)
        : m_stream(stream)
    {
        QNetworkRequest request = make_request(url, headers);
        if (verb == "GET")
            m_reply.reset(m_nam.get(request));
        else
            m_reply.reset(m_nam.sendCustomRequest(request, verb, body));
    }

    HttpResponse run()
    {
        QEventLoop loop;
        QObject::connect(m_reply.get(), &QNetworkReply::readyRead, &loop, [this] { on_ready_read(); });
        QObject::connect(m_reply.get(), &QNetworkReply::finished, &loop, [this, &loop] {
            on_finished();
            loop.quit();
        });
        if (!m_reply->isFinished())
            loop.exec();
        else
            on_finished();
        if (m_failure)
            std::rethrow_exception(m_failure);
        return { m_status, m_body };
    }

private:
    void fail(std::exception_ptr failure)
    {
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
        if (!m_stream)
            return true;
        if (m_status >= 400) {
            const QString reason = m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
            fail(std::make_exception_ptr(HttpError(m_status, reason)));
            return false;
        }
        std::optional<qint64> length;
        const QVariant header = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (header.isValid())
            length = header.toLongLong();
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
        if (take_status())
            drain();
        if (m_failure)
            return;
        const bool answered_error = m_haveStatus && m_status >= 400;
        if (m_reply->error() != QNetworkReply::NoError && !answered_error)
            m_failure = std::make_exception_ptr(TransportError(m_reply->errorString().toStdString()));
        else if (!m_haveStatus)
            m_failure = std::make_exception_ptr(TransportError("No HTTP answer"));
    }

    QNetworkAccessManager m_nam;
    std::unique_ptr<QNetworkReply> m_reply;
    const StreamCallbacks* m_stream;
    std::exception_ptr m_failure;
    bool m_haveStatus = false;
    int m_status = 0;
    QByteArray m_body;
};

} // namespace

HttpResponse http_get(const QUrl& url, const HttpHeaders& headers)
{
    return Exchange("GET", url, headers, {}, nullptr).run();
}

HttpResponse http_post(const QUrl& url, const HttpHeaders& headers, const QByteArray& body)
{
    return Exchange("POST", url, headers, body, nullptr).run();
}

void http_get_stream(const QUrl& url, const HttpHeaders& headers, const StreamCallbacks& callbacks)
{
    Exchange("GET", url, headers, {}, &callbacks).run();
}

} // namespace quillark::cloud
