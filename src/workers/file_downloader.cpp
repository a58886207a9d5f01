#include "file_downloader.h"

#include "http_client.h"
#include "tarvexa_download.h"

#include <QFile>
#include <QLoggingCategory>
#include <QUrl>

Q_LOGGING_CATEGORY(lcDownloader, "FileDownloaderWorker")

namespace quillark {

FileDownloaderWorker::FileDownloaderWorker(QObject* parent, const QString& file_location,
    const QString& destination, const std::optional<QString>& token)
    : QThread(parent)
    , m_fileLocation(file_location)
    , m_destination(destination)
    , m_token(token)
{
}

void FileDownloaderWorker::cancel_download()
{
    m_stop.store(true);
}

void FileDownloaderWorker::run()
{
    try {
        download();
    } catch (const Canceled&) {
        // The partial file is already gone; the owner learns of the end from finished().
    } catch (const cloud::HttpError& e) {
        emit raisedError(e.status() >= 500 ? QStringLiteral("500: Server error")
                                           : QStringLiteral("400: File does not exist"));
    } catch (const std::exception& e) {
        qCWarning(lcDownloader) << "Download failed:" << e.what();
        emit raisedError(QString::fromUtf8(e.what()));
    }
}

void FileDownloaderWorker::download()
{
    QString location = m_fileLocation;
    if (m_token)
        location = tarvexa_download::get_download_url(*m_token, m_fileLocation);

    QFile file(m_destination);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(
            QStringLiteral("Cannot write %1: %2").arg(m_destination, file.errorString()).toStdString());

    try {
        if (m_stop.load())
            throw Canceled();

        qint64 expected = ASSUMED_LENGTH;
        qint64 received = 0;
        cloud::StreamCallbacks callbacks;
        callbacks.on_headers
            = [&](std::optional<qint64> length) { expected = length.value_or(ASSUMED_LENGTH); };
        callbacks.on_chunk = [&](const QByteArray& chunk) {
            // Checked per chunk, so a cancel during the request takes effect with the first one.
            if (m_stop.load())
                throw Canceled();
            if (file.write(chunk) != chunk.size())
                throw std::runtime_error(QStringLiteral("Cannot write %1: %2")
                                             .arg(m_destination, file.errorString())
                                             .toStdString());
            received += chunk.size();
            emit progress(expected > 0 ? double(received) / double(expected) : 1.0);
        };
        cloud::http_get_stream(QUrl(location), {}, callbacks);
    } catch (const Canceled&) {
        file.close();
        file.remove();
        throw;
    }

    if (!file.flush())
        throw std::runtime_error(
            QStringLiteral("Cannot write %1: %2").arg(m_destination, file.errorString()).toStdString());
    file.close();
    emit completed();
}

} // namespace quillark
