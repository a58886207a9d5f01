// Any bytes: validate_cbor either accepts them or throws ValidationError; it never
// crashes or throws anything else. What it accepts must be CBOR that Qt decodes too.

#include "pelcap/cddl/cbor_validation.h"

#include <QCborValue>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        quillark::pelcap::validate_cbor(bytes);
    } catch (const quillark::pelcap::ValidationError&) {
        return 0;
    }
    QCborParserError error;
    QCborValue::fromCbor(bytes, &error);
    if (error.error != QCborError::NoError || error.offset != bytes.size())
        std::abort();
    return 0;
}
