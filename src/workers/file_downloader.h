#pragma once
// Downloads one file on a thread of its own, reporting progress as a fraction of the expected
// length and allowing a cancel from another thread. Used once: construct, connect, start.
//
// The GUI thread owns the object; run() is the download thread. cancel_download() (any thread)
// ends the request at once; destroying the object cancels a running download and waits for
// its thread. The body goes to a temporary file beside the destination, which replaces the
// destination only when the whole body arrived: a failed or cancelled download leaves an
// existing destination as it was. Only https is used, except to this computer.
#include "cloud/http_client.h"

#include <QString>
#include <QThread>
#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>

namespace quillark {

struct FileDownloaderTiming {
    // A server that sends nothing for this long (no connection, no headers, no body bytes)
    // ends the download with a time-out error; it applies to the release lookup too.
    std::chrono::milliseconds stall_limit { 30000 };
};

class FileDownloaderWorker : public QThread {
    Q_OBJECT

public:
    // Expected length of an answer without a Content-Length header.
    static constexpr qint64 ASSUMED_LENGTH = 132914;

    // With a token, `file_location` is a release file key whose location is asked of the
    // release download service first; without one it is the URL of the file.
    FileDownloaderWorker(QObject* parent, const QString& file_location, const QString& destination,
        const std::optional<QString>& token = std::nullopt, FileDownloaderTiming timing = {});
    ~FileDownloaderWorker() override;

signals:
    void progress(double fraction);
    void raisedError(const QString& text);
    void completed();

public slots:
    void cancel_download();

protected:
    void run() override;

private:
    void download();

    const QString m_fileLocation;
    const QString m_destination;
    const std::optional<QString> m_token;
    const FileDownloaderTiming m_timing;
    StopSource m_stop; // set by cancel_download(); ends the running request too
};

} // namespace quillark
