// The identity provider's reply as it arrives: the first byte picks the HTTP status, the rest
// is the body. It is read as the login reads it (answer object, challenge, login result) and,
// where the result says how long it lasts, turned into a renewal interval. Every failure must
// be one of the login's own error types.
#include "cloud/tarvexa_auth.h"

#include <cstdint>
#include <cstdlib>

using namespace quillark::tarvexa_auth;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const int statuses[] = { 200, 200, 200, 400, 401, 403, 500, 503 };
    const int status = statuses[data[0] % 8];
    const QByteArray body(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    LoginResult result;
    try {
        const nlohmann::ordered_json answer = read_answer(status, body);
        if (!answer.is_object() || status >= 400)
            std::abort();
        result = login_result(answer);
    } catch (const ValueError& e) {
        if (*e.what() == '\0')
            std::abort();
        return 0;
    } catch (const ChallengeError&) {
        return 0;
    }
    if (!result.is_object())
        std::abort();
    const auto expires = result.find("ExpiresIn");
    if (expires != result.end() && expires->is_number()) {
        const std::chrono::seconds cap { 3600 };
        const auto interval = renewal_interval(expires->get<double>(), cap);
        if (interval > cap || interval.count() < 0)
            std::abort();
    }
    // A login result is stored as it came; dumping it again must not fail.
    (void)result.dump();
    return 0;
}
