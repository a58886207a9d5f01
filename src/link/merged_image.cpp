/*
 * Checks and splits files that hold several module images back to back. Both walks step by offset
 * from one 16-byte header to the next and read payloads in chunks, so a large image is never held
 * in memory whole. is_merged_binary does all the CRC checking and append_merged_files does none,
 * so the check has to come first. The splitter copies each payload to its own temporary file and
 * pairs it with the bootloader command for its type.
 */
#include "link/merged_image.h"

#include "common/file_names.h"
#include "link/link_errors.h"
#include "link/xmodem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <QtEndian>
#include <array>

namespace quillark {

QString file_type_name(std::uint16_t file_type)
{
    switch (file_type) {
    case FILE_TYPE_SYS_IMG:
        return QStringLiteral("system image");
    case FILE_TYPE_USER_APP:
        return QStringLiteral("user application");
    case FILE_TYPE_NETWORK_INFO:
        return QStringLiteral("network information");
    case FILE_TYPE_SYS_IMG_2:
        return QStringLiteral("system image part 2");
    default:
        return {};
    }
}

QString file_type_command(std::uint16_t file_type)
{
    switch (file_type) {
    case FILE_TYPE_SYS_IMG:
        return IMAGE_COMMAND_SYS_IMG;
    case FILE_TYPE_USER_APP:
        return IMAGE_COMMAND_USER_APP;
    case FILE_TYPE_NETWORK_INFO:
        return IMAGE_COMMAND_NETWORK_INFO;
    case FILE_TYPE_SYS_IMG_2:
        return IMAGE_COMMAND_SYS_IMG_2;
    default:
        return {};
    }
}

namespace {

constexpr qint64 CHUNK = 64 * 1024;

struct PartHeader {
    std::uint16_t file_type;
    std::uint32_t payload_length;
    std::uint16_t checksum;
};

// Takes the type from bytes 2-3, the length from 4-7 and the checksum from 14-15, all
// little-endian, so h must hold 16 bytes. The remaining bytes are not interpreted, but the CRC
// covers them.
PartHeader parse_header(const QByteArray& h)
{
    const auto* p = reinterpret_cast<const uchar*>(h.constData());
    return { qFromLittleEndian<quint16>(p + 2), qFromLittleEndian<quint32>(p + 4),
        qFromLittleEndian<quint16>(p + 14) };
}

void open_or_throw(QFile& f, const QString& name)
{
    if (!open_file_by_name(f, name, QIODevice::ReadOnly))
        throw LinkError(QStringLiteral("Can't open %1").arg(name));
}

// A short read throws, so callers can rely on getting n bytes.
QByteArray read_exactly(QFile& f, const QString& name, qint64 n)
{
    QByteArray b = f.read(n);
    if (b.size() != n)
        throw LinkError(QStringLiteral("Can't open %1").arg(name));
    return b;
}

} // namespace

bool is_merged_binary(const QString& file_name)
{
    QFile f;
    open_or_throw(f, file_name);
    const qint64 size = f.size();
    if (size <= header_length)
        return false;

    qint64 offset = 0;
    while (offset < size) {
        // A tail too short for a header cannot be a part.
        if (size - offset < header_length)
            return false;
        if (!f.seek(offset))
            throw LinkError(QStringLiteral("Can't open %1").arg(file_name));
        QByteArray header = read_exactly(f, file_name, header_length);
        const PartHeader h = parse_header(header);
        // A range test is enough because the known types are the consecutive values 1 to 4.
        if (h.file_type < FILE_TYPE_SYS_IMG || h.file_type > FILE_TYPE_SYS_IMG_2)
            return false;
        // A truncated payload would be programmed short: never accept it, whatever its CRC.
        if (qint64(h.payload_length) > size - offset - header_length)
            return false;
        // The stored checksum is compared with a CRC taken while its own field is zero, so the
        // field is blanked before the header is summed.
        header[14] = 0;
        header[15] = 0;
        std::uint16_t crc = xmodem::crc16(header);
        qint64 left = h.payload_length;
        while (left > 0) {
            // A payload of 100,000 bytes is read as 65,536 and then 34,464, the CRC of one chunk
            // seeding the next.
            const QByteArray chunk = read_exactly(f, file_name, std::min(left, CHUNK));
            crc = xmodem::crc16(chunk, crc);
            left -= chunk.size();
        }
        if (crc != h.checksum)
            return false;
        // Advances by at least 16 bytes even for an empty payload, so the loop ends. The 64-bit
        // sum can't wrap for lengths near 4 GiB.
        offset += header_length + qint64(h.payload_length);
    }
    return true;
}

void append_merged_files(const QString& file_name, ProgrammingList& entries)
{
    QFile f;
    open_or_throw(f, file_name);
    const qint64 size = f.size();

    // Built aside so a failure half-way leaves the caller's list as it was (and the temporary
    // files made so far are removed with this list).
    ProgrammingList parts;
    qint64 offset = 0;
    // Unlike the check, this loop ignores a tail shorter than a header.
    while (offset + header_length <= size) {
        if (!f.seek(offset))
            throw LinkError(QStringLiteral("Can't open %1").arg(file_name));
        const PartHeader h = parse_header(read_exactly(f, file_name, header_length));
        const QString command = file_type_command(h.file_type);
        if (command.isEmpty())
            throw LinkError(QStringLiteral("%1 is not a merged image file").arg(file_name));

        auto part
            = std::make_shared<QTemporaryFile>(QDir::temp().filePath(QStringLiteral("quillark_part_XXXXXX")));
        part->setAutoRemove(true);
        if (!part->open())
            throw LinkError(QStringLiteral("Cannot create a temporary file: %1").arg(part->errorString()));
        qint64 left = h.payload_length;
        while (left > 0) {
            const QByteArray chunk = read_exactly(f, file_name, std::min(left, CHUNK));
            if (part->write(chunk) != chunk.size())
                throw LinkError(QStringLiteral("Cannot write the temporary file %1: %2")
                                    .arg(part->fileName(), part->errorString()));
            left -= chunk.size();
        }
        // Pushes buffered bytes out now, so a failed write is reported here and not while the
        // image is being programmed.
        if (!part->flush())
            throw LinkError(QStringLiteral("Cannot write the temporary file %1: %2")
                                .arg(part->fileName(), part->errorString()));
        // The two-argument arg() fills both markers in one pass, so a %2 within the file name
        // stays as it is.
        parts.push_back({ command, QStringLiteral("%1(%2)").arg(file_name, file_type_name(h.file_type)),
            std::move(part) });
        offset += header_length + qint64(h.payload_length);
    }
    for (ProgrammingEntry& e : parts)
        entries.push_back(std::move(e));
}

} // namespace quillark
