// The token cache from outside: the first byte picks whether the rest is the cache file's
// content or a login result (JSON) to store. Whatever is read back is the stored token,
// trimmed, and a token read from the cache can be stored again and read back unchanged.
#include "cloud/tarvexa_auth.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

using namespace quillark::tarvexa_auth;

namespace {

void check_owner_only()
{
    const auto permissions = QFile::permissions(token_cache_path());
    if (permissions
        & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
            | QFileDevice::WriteOther))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir home;
    static const bool home_set = qputenv("HOME", QFile::encodeName(home.path()));
    if (!home_set || size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    clear_cached_token();

    if (data[0] & 1) {
        const auto result = nlohmann::ordered_json::parse(rest.begin(), rest.end(), nullptr, false);
        if (result.is_discarded())
            return 0;
        try {
            write_cached_token(result);
        } catch (const TokenCacheError&) {
            const auto it = result.is_object() ? result.find("RefreshToken") : result.end();
            if (result.is_object() && it != result.end() && it->is_string())
                std::abort(); // a string token must be storable
            return 0;
        }
        check_owner_only();
        const QString stored = QString::fromStdString(result["RefreshToken"].get<std::string>());
        if (get_cached_token() != stored.trimmed())
            std::abort();
        return 0;
    }

    {
        QFile f(token_cache_path());
        QDir().mkpath(QFileInfo(f).path());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(rest) != rest.size())
            std::abort();
    }
    const QString token = get_cached_token();
    LoginResult again;
    again["RefreshToken"] = token.toStdString();
    write_cached_token(again);
    check_owner_only();
    if (get_cached_token() != token)
        std::abort();
    return 0;
}
