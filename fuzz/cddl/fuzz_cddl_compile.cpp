// Any text as a schema: compile either succeeds or throws CddlSyntaxError with a
// position inside the text. A schema that compiles is run against a few data items,
// which must end in acceptance or ValidationError.

#include "pelcap/cddl/cddl.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

const QByteArray kSamples[] = {
    QByteArray::fromHex("00"),
    QByteArray::fromHex("20"),
    QByteArray::fromHex("63616263"),
    QByteArray::fromHex("43010203"),
    QByteArray::fromHex("f5"),
    QByteArray::fromHex("f93e00"),
    QByteArray::fromHex("8301820203a0"),
    QByteArray::fromHex("a2616101616282f6c16161"),
    QByteArray::fromHex(
        "a2626275046168582a8301582011111111111111111111111111111111111111111111111111111111111111114"
        "56d61676963"),
    QByteArray::fromHex("9f0102ff"),
    QByteArray::fromHex("4281018181818180"),
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    std::optional<quillark::pelcap::CddlSchema> schema;
    try {
        schema = quillark::pelcap::CddlSchema::compile(text);
    } catch (const quillark::pelcap::CddlSyntaxError& e) {
        const int lines = int(text.count(QLatin1Char('\n'))) + 1;
        if (e.line() < 1 || e.line() > lines || e.column() < 1 || e.column() > text.size() + 1)
            std::abort();
        return 0;
    }
    for (const QByteArray& sample : kSamples) {
        try {
            schema->validate(sample);
        } catch (const quillark::pelcap::ValidationError&) {
        }
    }
    return 0;
}
