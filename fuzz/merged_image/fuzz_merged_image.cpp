// Arbitrary bytes as a merged image file. A file that is recognised must either split into
// parts whose payloads are exactly the bytes behind their headers, with nothing left over, or be
// refused for an empty or repeated part that it really has; one that is not recognised must be
// rejected without an error.
#include "link/image_file.h"
#include "link/merged_image.h"

#include <QtEndian>
#include <cstdint>
#include <cstdlib>
#include <set>

namespace {

// Whether the parts (already recognised) hold one without payload or two of one type.
bool has_empty_or_repeated_part(const QByteArray& bytes)
{
    std::set<quint16> types;
    for (qsizetype offset = 0; offset < bytes.size();) {
        const auto* header = reinterpret_cast<const uchar*>(bytes.constData() + offset);
        const quint16 type = qFromLittleEndian<quint16>(header + 2);
        const quint32 length = qFromLittleEndian<quint32>(header + 4);
        if (length == 0 || !types.insert(type).second)
            return true;
        offset += quillark::header_length + qsizetype(length);
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!quillark::is_merged_image(bytes))
        return 0;

    quillark::ProgrammingList entries;
    try {
        quillark::append_merged_parts(QStringLiteral("merged.bin"), bytes, entries);
    } catch (const quillark::ImageFileError&) {
        if (!entries.empty() || !has_empty_or_repeated_part(bytes))
            std::abort();
        return 0;
    }
    if (entries.empty() || has_empty_or_repeated_part(bytes))
        std::abort();
    qsizetype offset = 0;
    for (const quillark::ProgrammingEntry& e : entries) {
        if (offset + quillark::header_length > bytes.size())
            std::abort();
        const auto* header = reinterpret_cast<const uchar*>(bytes.constData() + offset);
        const quint16 type = qFromLittleEndian<quint16>(header + 2);
        const quint32 length = qFromLittleEndian<quint32>(header + 4);
        if (e.command != quillark::file_type_command(type) || e.command.isEmpty() || !e.stream)
            std::abort();
        if (!e.stream->seek(0))
            std::abort();
        const QByteArray payload = e.stream->readAll();
        offset += quillark::header_length;
        if (payload != bytes.mid(offset, qsizetype(length)))
            std::abort();
        offset += qsizetype(length);
    }
    if (offset != bytes.size())
        std::abort();
    return 0;
}
