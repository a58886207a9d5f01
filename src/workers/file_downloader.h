#pragma once
// Downloads one file on a thread of its own, reporting progress as a fraction of the expected
// length and allowing a cancel from another thread. Used once: construct, connect, start.
#include <QString>
#include <QThread>
#include <atomic>
#include <optional>
#include <stdexcept>

namespace quillark {

class FileDownloaderWorker : public QThread {
    Q_OBJECT

public:
    // Expected length of an answer without a Content-Length header.
    static constexpr qint64 ASSUMED_LENGTH = 132914;

    // With a token, `file_location` is a release file key whose location is asked of the
    // release download service first; without one it is the URL of the file.
    FileDownloaderWorker(QObject* parent, const QString& file_location, const QString& destination,
        const std::optional<QString>& token = std::nullopt);

signals:
    void progress(double fraction);
    void raisedError(const QString& text);
    void completed();

public slots:
    void cancel_download();

protected:
    void run() override;

private:
    class Canceled : public std::runtime_error {
    public:
        Canceled()
            : std::runtime_error("download cancelled")
        {
        }
    };

    void download();

    const QString m_fileLocation;
    const QString m_destination;
    const std::optional<QString> m_token;
    std::atomic<bool> m_stop { false };
};

} // namespace quillark
