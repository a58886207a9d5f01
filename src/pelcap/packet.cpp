/*
 * Turns packets into frame bytes and back by calling the native pelcap codec, and names tags and
 * steps sequence numbers for the layers above. Decoding separates two kinds of trouble: data that
 * yields no packet throws, while a wrong length or CRC is only recorded in the packet's flags.
 * Encoding checks the payload against the stored data_length before the codec runs, so both must
 * be set first.
 */
#include "pelcap/packet.h"

#include <array>

namespace quillark::pelcap {

QString tag_str(int tag)
{
    switch (tag) {
    case ACK_TAG:
        return QStringLiteral("ACK");
    case NAK_TAG:
        return QStringLiteral("NAK");
    case ABORT_TAG:
        return QStringLiteral("ABORT");
    case CBOR_TAG:
        return QStringLiteral("CBOR");
    case PAYLOAD_SIZE_TAG:
        return QStringLiteral("PAYLOAD SIZE");
    case PAYLOAD_SIZE_ACK_TAG:
        return QStringLiteral("PAYLOAD SIZE ACK");
    default:
        return QStringLiteral("UNK");
    }
}

int next_seq_num(int seq_num)
{
    // The step is computed as an int, so 255 gives 256 and wraps to 1; 0 is never returned for a
    // non-negative input.
    const int next = seq_num + 1;
    return next > 255 ? 1 : next;
}

int payload_size_for(std::uint8_t data_length)
{
    return static_cast<int>(pelcap_payload_size_for(data_length));
}

Packet::Packet(std::uint8_t seq_num, std::uint8_t data_length, std::optional<QByteArray> payload,
    std::uint16_t crc16, bool valid_length, bool valid_crc)
    : m_seq_num(seq_num)
    , m_data_length(data_length)
    , m_payload(std::move(payload))
    , m_crc16(crc16)
    , m_valid_length(valid_length)
    , m_valid_crc(valid_crc)
{
}

Packet Packet::decode(const QByteArray& data)
{
    if (data.isEmpty() || data.back() != '\0')
        throw DecodeError("Encoded packet data must end with a 0 delimiter");

    // A frame never exceeds 255 bytes before its delimiter, so this buffer always holds the
    // decoded bytes; longer frames are refused by the decoder before it writes anything.
    std::array<std::uint8_t, PELCAP_DECODE_BUFFER_BYTES> buffer {};
    pelcap_packet raw {};
    const auto result = pelcap_packet_decode(&raw, buffer.data(), buffer.size(), nullptr,
        reinterpret_cast<const std::uint8_t*>(data.constData()), static_cast<size_t>(data.size()));
    // Length and CRC errors pass this check because the codec's flags carry them into the packet.
    if (result != PELCAP_OK && result != PELCAP_ERR_LENGTH && result != PELCAP_ERR_CRC)
        throw DecodeError(
            QStringLiteral("Packet decode failed (res %1)").arg(static_cast<int>(result)).toStdString());

    // The payload is copied, since raw and buffer both end with this call; a decoded packet has a
    // payload even when it is empty.
    Packet packet(raw.seq_num, raw.data_length,
        QByteArray(reinterpret_cast<const char*>(raw.payload), static_cast<qsizetype>(raw.payload_length)),
        raw.crc16, (raw.flags & PELCAP_PACKET_VALID_LENGTH) != 0, (raw.flags & PELCAP_PACKET_VALID_CRC) != 0);
    return packet;
}

QByteArray Packet::encode()
{
    // An absent payload is refused here, but an empty one goes on to the size checks.
    if (!m_payload)
        throw std::invalid_argument("payload must be supplied");
    const auto size = static_cast<size_t>(m_payload->size());
    if (size > MAX_PAYLOAD_BYTES)
        throw std::invalid_argument("payload must be MAX_PAYLOAD_BYTES or less");
    if (size != pelcap_payload_size_for(m_data_length))
        throw std::invalid_argument("Invalid data_length for supplied payload size");

    // Reserves the largest possible frame: 10 payload bytes get 16, and the unused, uninitialised
    // tail is cut off below.
    QByteArray frame(static_cast<qsizetype>(size + MAX_PACKET_OVERHEAD), Qt::Uninitialized);
    const auto result
        = pelcap_package(reinterpret_cast<std::uint8_t*>(frame.data()), static_cast<size_t>(frame.size()),
            reinterpret_cast<const std::uint8_t*>(m_payload->constData()), size, m_data_length, m_seq_num);
    if (result.result != PELCAP_OK)
        throw EncodeError(QStringLiteral("Packet encode failed (res %1)")
                              .arg(static_cast<int>(result.result))
                              .toStdString());
    if (result.length != static_cast<size_t>(frame.size()))
        frame.truncate(static_cast<qsizetype>(result.length));
    // Reached only on success, so a failed encode keeps the earlier CRC; the validity flags are
    // left alone either way.
    m_crc16 = result.crc16;
    return frame;
}

} // namespace quillark::pelcap
