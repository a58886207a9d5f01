// Arbitrary bytes as a merged image file. A file that is recognised must split into parts
// whose payloads are exactly the bytes behind their headers, with nothing left over; one that
// is not recognised must be rejected without an error.
#include "link/link_errors.h"
#include "link/merged_image.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("merged.bin"));
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            std::abort();
    }
    if (!quillark::is_merged_binary(path))
        return 0;

    quillark::ProgrammingList entries;
    quillark::append_merged_files(path, entries);
    if (entries.empty())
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
