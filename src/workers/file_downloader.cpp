#include "workers/file_downloader.h"

#include "cloud/http_client.h"
#include "cloud/tarvexa_download.h"
#include "common/atomic_file.h"

#include <QLoggingCategory>
#include <QUrl>

Q_LOGGING_CATEGORY(lcDownloader, "FileDownloaderWorker")

namespace quillark {

FileDownloaderWorker::FileDownloaderWorker(QObject* parent, const QString& file_location,
    const QString& destination, const std::optional<QString>& token, FileDownloaderTiming timing)
    : QThread(parent)
    , m_fileLocation(file_location)
    , m_destination(destination)
    , m_token(token)
    , m_timing(timing)
{
}

FileDownloaderWorker::~FileDownloaderWorker()
{
    // The thread runs in this object: it must end before the object is freed. The cancel
    // aborts the request at once, so this wait is short.
    cancel_download();
    wait();
}

void FileDownloaderWorker::cancel_download()
{
    m_stop.request_stop();
}

void FileDownloaderWorker::run()
{
    try {
        download();
    } catch (const Stopped&) {
        // Nothing was written under the destination's name; the owner learns of the end from
        // finished().
    } catch (const cloud::HttpError& e) {
        emit raisedError(e.status() >= 500 ? QStringLiteral("500: Server error")
                                           : QStringLiteral("400: File does not exist"));
    } catch (const std::exception& e) {
        qCWarning(lcDownloader) << "Download failed:" << e.what();
        emit raisedError(QString::fromUtf8(e.what()));
    }
}

static std::runtime_error write_error(const QString& path, const QString& reason)
{
    return std::runtime_error(QStringLiteral("Cannot write %1: %2").arg(path, reason).toStdString());
}

void FileDownloaderWorker::download()
{
    const cloud::RequestControl control { m_timing.stall_limit, m_stop.token(), std::nullopt };
    QString location = m_fileLocation;
    if (m_token)
        location = tarvexa_download::get_download_url(*m_token, m_fileLocation, control);

    // The body goes to a temporary file in the destination's directory that is renamed over
    // the destination only after the whole body arrived; dropping `file` uncommitted removes
    // it, so no failure leaves an empty or partial destination or destroys an existing one.
    // Refuses what is not a regular file or a new name (a device, a FIFO, a file with several
    // links) before anything is fetched.
    std::optional<AtomicFile> file;
    try {
        file.emplace(m_destination);
    } catch (const FileWriteError& e) {
        throw write_error(m_destination, e.text());
    }

    m_stop.token().throw_if_requested();

    bool answered = false;
    std::optional<qint64> content_length;
    qint64 received = 0;
    // A body that stops early must not read as a mere network hiccup: the file is unusable.
    const auto incomplete = [&](const QString& why) {
        const QString got = content_length
            ? QStringLiteral("%1 of %2 bytes").arg(received).arg(*content_length)
            : QStringLiteral("%1 bytes").arg(received);
        return std::runtime_error(
            QStringLiteral("The downloaded file is incomplete: the transfer ended after %1 (%2)")
                .arg(got, why)
                .toStdString());
    };
    cloud::StreamCallbacks callbacks;
    callbacks.on_headers = [&](std::optional<qint64> length) {
        answered = true;
        content_length = length;
    };
    callbacks.on_chunk = [&](const QByteArray& chunk) {
        // A cancel normally aborts the request; this check covers a chunk already on its way.
        m_stop.token().throw_if_requested();
        try {
            file->write(chunk);
        } catch (const FileWriteError& e) {
            throw write_error(m_destination, e.text());
        }
        received += chunk.size();
        const qint64 expected = content_length.value_or(ASSUMED_LENGTH);
        emit progress(expected > 0 ? double(received) / double(expected) : 1.0);
    };
    try {
        cloud::http_get_stream(QUrl(location), {}, callbacks, control);
    } catch (const cloud::AnswerTooLarge&) {
        throw; // not a transfer cut short: a body that must not be taken
    } catch (const cloud::TransportError& e) {
        if (!answered)
            throw;
        throw incomplete(QString::fromUtf8(e.what()));
    }

    if (content_length && received != *content_length)
        throw incomplete(received < *content_length ? QStringLiteral("Connection closed")
                                                    : QStringLiteral("more bytes than announced"));
    try {
        file->commit();
    } catch (const FileWriteError& e) {
        throw write_error(m_destination, e.text());
    }
    emit completed();
}

} // namespace quillark
