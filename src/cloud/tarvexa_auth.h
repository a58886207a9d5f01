#pragma once
// Sign-in to the maker's cloud services through the identity provider's user pool
// (InitiateAuth), with the refresh token of the last password login kept in a cache file.
// Tokens and passwords never appear in log lines or error texts.
#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

namespace quillark::tarvexa_auth {

// The "AuthenticationResult" object of a successful answer, unchanged.
using LoginResult = nlohmann::ordered_json;

// The identity provider refused a request (error status) or answered something that is not
// a JSON object.
class ValueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The provider asked for a further step that this client cannot take.
class ChallengeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The token cache could not be read, written or removed.
class TokenCacheError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The identity provider could not be reached (connection, name resolution, TLS). Carries the
// transport's text; a terminal program prints it and exits with status 1.
class ProviderUnreachable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The prompts ran out of input.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* INITIATE_AUTH = "InitiateAuth";
inline constexpr const char* TARGET_PREFIX = "AWSCognitoIdentityProviderService.";
inline constexpr const char* CONTENT_TYPE = "application/x-amz-json-1.1";
inline constexpr std::chrono::seconds DEFAULT_RENEWAL_CAP { 3600 };
// The provider answers with one small JSON object: three tokens of a few KiB at most.
inline constexpr qint64 MAX_ANSWER_BYTES = 256 * 1024;

// Configured region and app client identifier (see cloud::ServiceSettings).
QString default_region();
QString default_app_client_id();

// Sends `request` as JSON by POST to "/" of the identity provider's endpoint for `region`,
// with the target header of `operation`. Returns the answer object. An answer larger than
// MAX_ANSWER_BYTES, or a provider silent for the request stall limit, is ProviderUnreachable.
// Throws ValueError, ProviderUnreachable, cloud::SettingsError.
nlohmann::ordered_json post(const QString& operation, const nlohmann::ordered_json& request,
    const QString& region = default_region());

// The answer object of a reply with HTTP status `status` and body `body` (what post() returns).
// Throws ValueError for a body that is not a JSON object or an error status.
nlohmann::ordered_json read_answer(int status, const QByteArray& body);

// The login result of an answer to a password login. Throws ChallengeError when the provider
// asks for a further step, ValueError when there is no "AuthenticationResult" object.
LoginResult login_result(const nlohmann::ordered_json& answer);

// Prompts on standard error and reads standard input. The password is read without echo
// when standard input is a terminal. Throw InputError at the end of input.
QString get_username();
QString get_password();

// The token cache: $HOME/.cache/tarvexa/token, owner-only (0600) from the moment it exists.
QString token_cache_path();
bool exists_cached_token();
void write_cached_token(const LoginResult& result);
QString get_cached_token(); // trimmed
void clear_cached_token();

LoginResult auth_user_pass(
    const QString& username, const QString& password, const QString& client_id = default_app_client_id());
LoginResult auth_token(const QString& refresh_token, const QString& client_id = default_app_client_id());

// Refresh from the cache; on a missing or unreadable cache or a refused refresh, prompt for
// user name and password and store the new refresh token.
LoginResult auth();
// Refresh from the cache only; absent where auth() would prompt.
std::optional<LoginResult> auth_no_terminal();

using Clock = std::function<std::chrono::steady_clock::time_point()>;
using Provider = std::function<LoginResult()>;

// Signs in now with auth() and returns a provider that signs in again once the result is
// older than the smaller of `renewal_cap` and 90% of its "ExpiresIn".
Provider auto_auth(std::chrono::seconds renewal_cap = DEFAULT_RENEWAL_CAP, Clock clock = {});

// How long auto_auth keeps a result with the given "ExpiresIn" (seconds).
std::chrono::milliseconds renewal_interval(double expires_in, std::chrono::seconds renewal_cap);

} // namespace quillark::tarvexa_auth
