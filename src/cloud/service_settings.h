#pragma once
// Where the maker's online services live. Each value has a built-in default, can be changed in
// the settings store (organisation "Tarvexa", application "Quillark", group "services") and is
// overridden by an environment variable, so staging and tests can point them elsewhere.
#include <QString>
#include <QUrl>
#include <chrono>
#include <stdexcept>

namespace quillark::cloud {

class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Long enough for a slow mobile link between two pieces of an answer; short enough that a
// server that accepted the connection and went quiet does not hold a user for long.
inline constexpr std::chrono::milliseconds DEFAULT_REQUEST_STALL_LIMIT { 30000 };

struct ServiceSettings {
    QString static_file_host; // base URL of the network-information file host
    QString release_service; // base URL of the release download service
    QString web_portal; // base URL of the web portal
    QString identity_endpoint; // identity provider endpoint; empty: derived from the region
    QString region; // identity provider region
    QString app_client_id; // user pool app client
    QString extra_ca_file; // PEM file of additional trusted CAs; empty: system CAs only
    // How long a request may go without any progress before it fails (milliseconds in the
    // store); used by every request that sets no limit of its own.
    std::chrono::milliseconds request_stall_limit { DEFAULT_REQUEST_STALL_LIMIT };
};

// Settings keys (in group "services") and the environment variables that override them.
struct ServiceSettingKey {
    const char* key;
    const char* env;
};
inline constexpr ServiceSettingKey STATIC_FILE_HOST_KEY { "services/static_file_host",
    "QUILLARK_STATIC_FILE_HOST" };
inline constexpr ServiceSettingKey RELEASE_SERVICE_KEY { "services/release_service",
    "QUILLARK_RELEASE_SERVICE" };
inline constexpr ServiceSettingKey WEB_PORTAL_KEY { "services/web_portal", "QUILLARK_WEB_PORTAL" };
inline constexpr ServiceSettingKey IDENTITY_ENDPOINT_KEY { "services/identity_endpoint",
    "QUILLARK_IDENTITY_ENDPOINT" };
inline constexpr ServiceSettingKey REGION_KEY { "services/identity_region", "QUILLARK_IDENTITY_REGION" };
inline constexpr ServiceSettingKey APP_CLIENT_ID_KEY { "services/app_client_id", "QUILLARK_APP_CLIENT_ID" };
inline constexpr ServiceSettingKey EXTRA_CA_FILE_KEY { "services/extra_ca_file", "QUILLARK_EXTRA_CA_FILE" };
inline constexpr ServiceSettingKey REQUEST_STALL_LIMIT_KEY { "services/request_stall_limit_ms",
    "QUILLARK_REQUEST_STALL_LIMIT_MS" };

inline constexpr const char* DEFAULT_STATIC_FILE_HOST = "https://static.tarvexa.com";
inline constexpr const char* DEFAULT_RELEASE_SERVICE = "https://releases.tarvexa.com";
inline constexpr const char* DEFAULT_WEB_PORTAL = "https://portal.tarvexa.com";
inline constexpr const char* DEFAULT_REGION = "us-east-1";
inline constexpr const char* DEFAULT_APP_CLIENT_ID = "7rwpt3kdy9vbn2hqzx5cmfa8ue";

// Reads every value: environment variable, else settings store, else default.
ServiceSettings load_service_settings();

// "localhost" or a loopback address: the only hosts plain http may go to.
bool is_loopback_host(const QString& host);

// Checks a configured base URL and returns it without a trailing "/". Plain http is accepted
// only for loopback hosts, since tokens travel in these requests. Throws SettingsError.
QUrl checked_base_url(const QString& what, const QString& value);

// Addresses of fixed paths (such as "/n2/ModuleNetworkConfig" or "/binaries") on the static
// file host and the web portal, from the current settings. Throw SettingsError.
QUrl static_file_url(const QString& path);
QUrl web_portal_url(const QString& path);

// The identity provider's endpoint: the configured one, or the provider's regional host.
// Throws SettingsError for a malformed region or endpoint.
QUrl identity_endpoint_url(const ServiceSettings& settings, const QString& region);

} // namespace quillark::cloud
