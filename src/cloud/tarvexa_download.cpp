#include "cloud/tarvexa_download.h"

#include "cloud/http_client.h"
#include "cloud/service_settings.h"
#include "common/atomic_file.h"

#include <QRegularExpression>
#include <algorithm>
#include <optional>

namespace quillark::tarvexa_download {

using namespace quillark::cloud;

// The key is a path below the release API; a ".." segment (also percent-encoded, as servers
// decode it) would name something else on the service with the user's token.
static void check_file_key(const QString& file_key)
{
    static const QRegularExpression separator(QStringLiteral("[/\\\\]"));
    const QStringList segments = QUrl::fromPercentEncoding(file_key.toUtf8()).split(separator);
    for (const QString& segment : segments)
        if (segment == QLatin1String(".."))
            throw InvalidFileKey(QStringLiteral("Invalid release file key: %1").arg(file_key).toStdString());
}

QString get_download_url(const QString& id_token, const QString& file_key, const RequestControl& control)
{
    check_file_key(file_key);
    QUrl url = checked_base_url(
        QStringLiteral("release download service"), load_service_settings().release_service);
    // The key is appended as given; QUrl only percent-encodes what cannot stand in a path.
    url.setPath(url.path() + QLatin1String(RELEASE_API_PATH) + '/' + file_key);
    RequestControl lookup = control;
    lookup.max_body_bytes = std::min(control.max_body_bytes.value_or(MAX_LOCATION_BYTES), MAX_LOCATION_BYTES);
    const HttpResponse response = http_get(url, { { "Authorization", id_token.toUtf8() } }, lookup);
    if (response.status >= 400)
        throw HttpError(response.status, QString());
    return QString::fromUtf8(response.body);
}

void download_file(const QString& url, const QString& output_path)
{
    const auto cannot = [&](const FileWriteError& e) {
        return std::runtime_error(
            QStringLiteral("Cannot write %1: %2").arg(output_path, e.text()).toStdString());
    };
    // Nothing changes at the name until the whole body is there.
    std::optional<AtomicFile> file;
    StreamCallbacks callbacks;
    callbacks.on_headers = [&](std::optional<qint64>) {
        try {
            file.emplace(output_path);
        } catch (const FileWriteError& e) {
            throw cannot(e);
        }
    };
    callbacks.on_chunk = [&](const QByteArray& chunk) {
        try {
            file->write(chunk);
        } catch (const FileWriteError& e) {
            throw cannot(e);
        }
    };
    http_get_stream(QUrl(url), {}, callbacks);
    try {
        if (!file)
            file.emplace(output_path);
        file->commit();
    } catch (const FileWriteError& e) {
        throw cannot(e);
    }
}

} // namespace quillark::tarvexa_download
