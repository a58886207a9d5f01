#include "cloud/tarvexa_auth.h"

#include "cloud/http_client.h"
#include "cloud/service_settings.h"
#include "common/atomic_file.h"
#include "common/platform/terminal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

Q_LOGGING_CATEGORY(lcAuth, "tarvexa_auth")

namespace quillark::tarvexa_auth {

using nlohmann::ordered_json;

QString default_region()
{
    return cloud::load_service_settings().region;
}
QString default_app_client_id()
{
    return cloud::load_service_settings().app_client_id;
}

// Gives empty text for a missing member and JSON text for one that is not a string, so a message
// of 5 reads "5" instead of raising a type error.
static std::string member_text(const ordered_json& object, const char* name)
{
    const auto it = object.find(name);
    if (it == object.end())
        return {};
    return it->is_string() ? it->get<std::string>() : it->dump();
}

ordered_json post(const QString& operation, const ordered_json& request, const QString& region)
{
    QUrl url = cloud::identity_endpoint_url(cloud::load_service_settings(), region);
    url.setPath(url.path() + '/');
    const cloud::HttpHeaders headers {
        { "Content-Type", CONTENT_TYPE },
        { "X-Amz-Target", QByteArray(TARGET_PREFIX) + operation.toUtf8() },
    };
    const std::string body = request.dump();

    cloud::HttpResponse response;
    try {
        cloud::RequestControl control;
        control.max_body_bytes = MAX_ANSWER_BYTES;
        response = cloud::http_post(url, headers, QByteArray::fromStdString(body), control);
    } catch (const cloud::TransportError& e) {
        throw ProviderUnreachable(e.what());
    }

    return read_answer(response.status, response.body);
}

ordered_json read_answer(int status, const QByteArray& body)
{
    // Without parser exceptions, malformed text gives a discarded value. An empty body or an HTML
    // error page thus ends in the ValueError below, whatever its status, because the shape is
    // tested before the status.
    ordered_json answer = ordered_json::parse(
        body.constData(), body.constData() + body.size(), nullptr, /*allow_exceptions=*/false);
    if (answer.is_discarded() || !answer.is_object())
        throw ValueError(
            "The identity provider's answer (status " + std::to_string(status) + ") is not a JSON object");
    // Status 400 with type "A" and message "b" gives "A; 400; b"; a missing member leaves its
    // place empty.
    if (status >= 400)
        throw ValueError(member_text(answer, "__type") + "; " + std::to_string(status) + "; "
            + member_text(answer, "message"));
    return answer;
}

static LoginResult authentication_result(const ordered_json& answer)
{
    const auto it = answer.find("AuthenticationResult");
    if (it == answer.end() || !it->is_object())
        throw ValueError("The identity provider's answer has no AuthenticationResult");
    return *it;
}

LoginResult auth_user_pass(const QString& username, const QString& password, const QString& client_id)
{
    ordered_json request;
    request["AuthFlow"] = "USER_PASSWORD_AUTH";
    request["ClientId"] = client_id.toStdString();
    request["AuthParameters"] = ordered_json::object();
    request["AuthParameters"]["USERNAME"] = username.toStdString();
    request["AuthParameters"]["PASSWORD"] = password.toStdString();

    return login_result(post(QLatin1String(INITIATE_AUTH), request));
}

LoginResult login_result(const ordered_json& answer)
{
    // Tested before the result is looked up, so that a challenge is reported as ChallengeError and
    // not as a missing AuthenticationResult.
    if (answer.contains("ChallengeName")) {
        const std::string challenge = member_text(answer, "ChallengeName");
        if (challenge == "NEW_PASSWORD_REQUIRED")
            throw ChallengeError("Please change your password before authenticating.");
        throw ChallengeError("The " + challenge + " challenge is not supported");
    }
    return authentication_result(answer);
}

LoginResult auth_token(const QString& refresh_token, const QString& client_id)
{
    ordered_json request;
    request["AuthFlow"] = "REFRESH_TOKEN_AUTH";
    request["ClientId"] = client_id.toStdString();
    request["AuthParameters"] = ordered_json::object();
    request["AuthParameters"]["REFRESH_TOKEN"] = refresh_token.toStdString();
    // Challenges are not singled out here: an answer without a result object becomes a ValueError,
    // which auth_no_terminal treats as a refused refresh.
    return authentication_result(post(QLatin1String(INITIATE_AUTH), request));
}

// ---- prompts ----

static QString read_line(const char* what)
{
    std::string line;
    if (!std::getline(std::cin, line))
        throw InputError(std::string("No ") + what + " given: end of input");
    // getline removes only the "\n", so input with "\r\n" endings would leave a "\r" in the
    // password. Other blanks stay, and an empty line is returned as empty text.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

QString get_username()
{
    std::cerr << "Valdrune username: " << std::flush;
    return read_line("user name");
}

QString get_password()
{
    // Echo goes off before the prompt appears, so nothing typed after it can be echoed.
    const platform::InputEchoOff quiet;
    std::cerr << "Password: " << std::flush;
    return read_line("password");
}

// ---- token cache ----

static QString token_cache_dir()
{
    return QDir::homePath() + QStringLiteral("/.cache/tarvexa");
}

QString token_cache_path()
{
    return token_cache_dir() + QStringLiteral("/token");
}

// Tells only that the file exists: it may be empty, and get_cached_token can still fail to read
// it.
bool exists_cached_token()
{
    return QFileInfo::exists(token_cache_path());
}

static TokenCacheError cache_error(const QString& action, const QString& path, const QString& reason)
{
    return TokenCacheError(
        QStringLiteral("Cannot %1 the token cache %2: %3").arg(action, path, reason).toStdString());
}

// Creates `dir` and its missing parents with mode 0700 whatever the umask: the cache holds a
// secret, and a directory others may write to would let them swap the file. Directories that
// exist already are left as they are.
static bool make_private_directories(const QString& dir)
{
#if defined(Q_OS_UNIX)
    const QByteArray path = QFile::encodeName(QDir::cleanPath(dir));
    for (qsizetype i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/')
            continue;
        const QByteArray prefix = path.left(i);
        if (::mkdir(prefix.constData(), 0700) == 0) {
            // mkdir's mode is reduced by the umask; the mode is set again on the directory just
            // made, opened without following a link.
            const int fd = ::open(prefix.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                return false;
            const bool ok = ::fchmod(fd, 0700) == 0;
            ::close(fd);
            if (!ok)
                return false;
        } else if (errno != EEXIST) {
            return false;
        }
    }
    return QFileInfo(dir).isDir();
#else
    return QDir().mkpath(dir);
#endif
}

// The longest cache file read. A refresh token is a few kilobytes; anything longer is not one.
static constexpr qint64 MAX_TOKEN_CACHE_BYTES = 64 * 1024;

void write_cached_token(const LoginResult& result)
{
    const auto it = result.find("RefreshToken");
    if (it == result.end() || !it->is_string())
        throw TokenCacheError("The login result has no refresh token to store");
    const QByteArray token = QByteArray::fromStdString(it->get<std::string>());

    const QString dir = token_cache_dir();
    const QString path = token_cache_path();
    if (!make_private_directories(dir))
        throw cache_error(QStringLiteral("create"), dir, QStringLiteral("cannot create the directory"));

    // The cache holds a secret: it is readable by its owner only from its first byte.
    try {
        replace_file(path, token, FileKind::Private);
    } catch (const FileWriteError& e) {
        throw cache_error(QStringLiteral("write"), path, e.text());
    }
}

QString get_cached_token()
{
    const QString path = token_cache_path();
    QFile file;
#if defined(Q_OS_UNIX)
    // Never through a symbolic link: the content is sent to the identity provider as the
    // token, so a link to another file would send that file. Only a regular file is read, and
    // O_NONBLOCK keeps a FIFO put there from blocking the open.
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        throw cache_error(QStringLiteral("read"), path,
            error == ELOOP ? QStringLiteral("a symbolic link, which is not followed for the token cache")
                           : QString::fromLocal8Bit(std::strerror(error)));
    }
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw cache_error(QStringLiteral("read"), path, QStringLiteral("not a regular file"));
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw cache_error(QStringLiteral("read"), path, file.errorString());
    }
#else
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        throw cache_error(QStringLiteral("read"), path, file.errorString());
#endif
    const QByteArray content = file.read(MAX_TOKEN_CACHE_BYTES + 1);
    if (file.error() != QFileDevice::NoError)
        throw cache_error(QStringLiteral("read"), path, file.errorString());
    if (content.size() > MAX_TOKEN_CACHE_BYTES)
        throw cache_error(QStringLiteral("read"), path, QStringLiteral("too long for a token"));
    return QString::fromUtf8(content).trimmed();
}

// A cache that does not exist counts as cleared.
void clear_cached_token()
{
    const QString path = token_cache_path();
    QFile file(path);
    if (file.exists() && !file.remove())
        throw cache_error(QStringLiteral("remove"), path, file.errorString());
}

// ---- flows ----

std::optional<LoginResult> auth_no_terminal()
{
    QString token;
    try {
        token = get_cached_token();
    } catch (const TokenCacheError&) {
        qCInfo(lcAuth) << "No usable token cache";
        return std::nullopt;
    }
    // Only ValueError counts as a refusal. ProviderUnreachable and SettingsError pass through to
    // the caller of auth, so an outage does not lead to a password prompt.
    try {
        return auth_token(token);
    } catch (const ValueError& e) {
        qCInfo(lcAuth) << "Refresh refused:" << e.what();
        return std::nullopt;
    }
}

LoginResult auth()
{
    if (std::optional<LoginResult> refreshed = auth_no_terminal())
        return *refreshed;
    const QString username = get_username();
    const QString password = get_password();
    LoginResult result = auth_user_pass(username, password);
    // Stored before it is returned, so a failed write ends the call with TokenCacheError.
    write_cached_token(result);
    return result;
}

std::chrono::milliseconds renewal_interval(double expires_in, std::chrono::seconds renewal_cap)
{
    const std::chrono::milliseconds cap = renewal_cap;
    // Whole milliseconds, so 90% of a whole number of seconds is exact.
    const double ms = std::round(expires_in * 900.0);
    // Written as a negation so that NaN also yields the cap; infinity and values too large for the
    // conversion end here too.
    if (!(ms < double(cap.count())))
        return cap;
    // A lifetime of nothing or less is renewed at once; converting a huge negative value
    // would not even be defined.
    if (!(ms > 0.0))
        return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(ms));
}

static double expires_in(const LoginResult& result)
{
    const auto it = result.find("ExpiresIn");
    if (it == result.end() || !it->is_number())
        throw ValueError("The login result has no ExpiresIn");
    return it->get<double>();
}

Provider auto_auth(std::chrono::seconds renewal_cap, Clock clock)
{
    if (!clock)
        clock = [] { return std::chrono::steady_clock::now(); };
    struct State {
        LoginResult result;
        std::chrono::steady_clock::time_point expiry;
    };
    // Shared because std::function copies its callable: sign_in and every copy of the provider
    // must see the same result and expiry. There is no lock, so callers on several threads must
    // take turns.
    auto state = std::make_shared<State>();
    auto sign_in = [state, renewal_cap, clock] {
        // If auth throws during a renewal, the old result and expiry stay, and the next call tries
        // again.
        state->result = auth();
        state->expiry = clock() + renewal_interval(expires_in(state->result), renewal_cap);
    };
    // The first sign-in runs here, so its errors and prompts come from auto_auth itself and the
    // provider starts with a result.
    sign_in();
    return [state, sign_in, clock]() -> LoginResult {
        // At the exact expiry the result is still reused. A renewal goes through auth and may
        // therefore prompt in the middle of a provider call.
        if (clock() > state->expiry)
            sign_in();
        return state->result;
    };
}

} // namespace quillark::tarvexa_auth
