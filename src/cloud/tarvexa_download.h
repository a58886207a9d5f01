#pragma once
// Client of the release download service: turns the key of a released file into a location
// from which it can be fetched, and fetches files.
#include "cloud/http_client.h"

#include <QString>
#include <stdexcept>

namespace quillark::tarvexa_download {

// Path of the release API on the release download service.
inline constexpr const char* RELEASE_API_PATH = "/v1/release";
// The service answers a lookup with one address: a signed URL of a few KiB at most.
inline constexpr qint64 MAX_LOCATION_BYTES = 64 * 1024;

// A file key that would leave the release API's path: one with a ".." segment.
class InvalidFileKey : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Asks the release download service where the file `file_key` can be fetched. The identity
// token is sent as the whole "Authorization" header value. Returns the body unchanged; one
// larger than MAX_LOCATION_BYTES is cloud::AnswerTooLarge, whatever `control` allows.
// Throws InvalidFileKey, cloud::HttpError (status 400 or higher), cloud::TransportError,
// Stopped, cloud::SettingsError.
QString get_download_url(
    const QString& id_token, const QString& file_key, const cloud::RequestControl& control = {});

// Fetches `url` into `output_path`. The file is replaced only when the whole body arrived.
// Plain http is refused unless `url` is on this computer; the body may be up to
// cloud::HTTP_MAX_DOWNLOAD_BYTES. Throws cloud::HttpError, cloud::TransportError, or
// std::runtime_error for a file error.
void download_file(const QString& url, const QString& output_path);

} // namespace quillark::tarvexa_download
