#include "link/merged_image.h"

#include "link/image_file.h"
#include "link/xmodem.h"

#include <QBuffer>
#include <QtEndian>
#include <set>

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

struct PartHeader {
    std::uint16_t file_type;
    std::uint32_t payload_length;
    std::uint16_t checksum;
};

PartHeader parse_header(const QByteArray& bytes, qsizetype offset)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + offset);
    return { qFromLittleEndian<quint16>(p + 2), qFromLittleEndian<quint32>(p + 4),
        qFromLittleEndian<quint16>(p + 14) };
}

} // namespace

std::shared_ptr<QIODevice> image_stream(const QByteArray& bytes)
{
    auto buffer = std::make_shared<QBuffer>();
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

bool is_merged_image(const QByteArray& bytes)
{
    const qsizetype size = bytes.size();
    if (size <= header_length)
        return false;
    qsizetype offset = 0;
    while (offset < size) {
        // A tail too short for a header cannot be a part.
        if (size - offset < header_length)
            return false;
        const PartHeader h = parse_header(bytes, offset);
        if (h.file_type < FILE_TYPE_SYS_IMG || h.file_type > FILE_TYPE_SYS_IMG_2)
            return false;
        // A truncated payload would be programmed short: never accept it, whatever its CRC.
        if (qint64(h.payload_length) > qint64(size - offset - header_length))
            return false;
        QByteArray header = bytes.mid(offset, header_length);
        header[14] = 0;
        header[15] = 0;
        const std::uint16_t crc = xmodem::crc16(
            bytes.constData() + offset + header_length, qsizetype(h.payload_length), xmodem::crc16(header));
        if (crc != h.checksum)
            return false;
        offset += header_length + qsizetype(h.payload_length);
    }
    return true;
}

bool is_merged_binary(const QString& file_name)
{
    return is_merged_image(read_regular_file(file_name));
}

void append_merged_parts(const QString& file_name, const QByteArray& bytes, ProgrammingList& entries)
{
    if (!is_merged_image(bytes))
        throw LinkError(QStringLiteral("%1 is not a merged image file").arg(file_name));

    std::set<std::uint16_t> types;
    for (qsizetype offset = 0; offset < bytes.size();) {
        const PartHeader h = parse_header(bytes, offset);
        if (h.payload_length == 0)
            throw ImageFileError(ImageFileError::Kind::EmptyPart,
                QStringLiteral("%1: its %2 part is empty").arg(file_name, file_type_name(h.file_type)));
        if (!types.insert(h.file_type).second)
            throw ImageFileError(ImageFileError::Kind::RepeatedPart,
                QStringLiteral("%1 has two %2 parts").arg(file_name, file_type_name(h.file_type)));
        offset += header_length + qsizetype(h.payload_length);
    }

    for (qsizetype offset = 0; offset < bytes.size();) {
        const PartHeader h = parse_header(bytes, offset);
        entries.push_back({ file_type_command(h.file_type),
            QStringLiteral("%1(%2)").arg(file_name, file_type_name(h.file_type)),
            image_stream(bytes.mid(offset + header_length, qsizetype(h.payload_length))) });
        offset += header_length + qsizetype(h.payload_length);
    }
}

void append_merged_files(const QString& file_name, ProgrammingList& entries)
{
    append_merged_parts(file_name, read_regular_file(file_name), entries);
}

} // namespace quillark
