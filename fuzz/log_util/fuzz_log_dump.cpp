// Arbitrary text as the joined data lines of a module's log dump: either refused with
// LogDumpError, or turned into one byte per pair of hexadecimal digits that, written out again
// as hex, decodes to the same bytes. (The log decoder behind it has a fuzz target of its own.)
#include "link/tarvexa_module_update.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using quillark::TarvexaModuleUpdate;
    const QByteArray dump(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArray bytes;
    try {
        bytes = TarvexaModuleUpdate::decode_log_dump(dump);
    } catch (const quillark::LogDumpError&) {
        return 0;
    }
    // Strict: every character was a digit, two per byte.
    for (const char c : dump) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            std::abort();
    }
    if (dump.size() != 2 * bytes.size())
        std::abort();
    if (TarvexaModuleUpdate::decode_log_dump(bytes.toHex()) != bytes)
        std::abort();
    return 0;
}
