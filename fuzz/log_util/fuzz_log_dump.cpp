// Arbitrary text as the module's log dump: either refused with LogDumpError, or turned into one
// byte per pair of hexadecimal digits that, written out again as hex, parses to the same bytes.
// (The decoder behind it has a fuzz target of its own.)
#include "log_util.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray dump(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArray bytes;
    try {
        bytes = quillark::log_util::parse_log_dump(dump);
    } catch (const quillark::log_util::LogDumpError&) {
        return 0;
    }
    qsizetype digits = 0;
    for (const char c : dump)
        digits += std::isxdigit(static_cast<unsigned char>(c)) ? 1 : 0;
    if (digits != 2 * bytes.size())
        std::abort();
    if (quillark::log_util::parse_log_dump(bytes.toHex(' ')) != bytes)
        std::abort();
    return 0;
}
