// The pelcap packet value type for the C++ protocol layers, over the native codec.
#pragma once

#include <pelcap_c.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace quillark::pelcap {

inline constexpr unsigned MAX_PAYLOAD_BYTES = PELCAP_MAX_PAYLOAD_BYTES; // 250
inline constexpr unsigned MAX_PACKET_OVERHEAD = PELCAP_MAX_PACKET_OVERHEAD; // 6
inline constexpr std::uint8_t CONTROL_PACKET_SEQ_NUM = PELCAP_CONTROL_PACKET_SEQ_NUM;

inline constexpr std::uint8_t ACK_TAG = PELCAP_ACK_TAG;
inline constexpr std::uint8_t NAK_TAG = PELCAP_NAK_TAG;
inline constexpr std::uint8_t ABORT_TAG = PELCAP_ABORT_TAG;
inline constexpr std::uint8_t BINARY_TAG = PELCAP_BINARY_TAG;
inline constexpr std::uint8_t CBOR_TAG = PELCAP_CBOR_TAG;
inline constexpr std::uint8_t PAYLOAD_SIZE_TAG = PELCAP_PAYLOAD_SIZE_TAG;
inline constexpr std::uint8_t PAYLOAD_SIZE_ACK_TAG = PELCAP_PAYLOAD_SIZE_ACK_TAG;

// Log name of a tag: "ACK", "NAK", "ABORT", "CBOR", "PAYLOAD SIZE", "PAYLOAD SIZE ACK", else "UNK".
QString tag_str(int tag);

// Successor of a payload sequence number: n + 1, and anything above 255 becomes 1.
int next_seq_num(int seq_num);

// Payload size that a data_length value demands.
int payload_size_for(std::uint8_t data_length);

// Decoding of data into a packet failed.
class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Encoding of a packet failed.
class EncodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One pelcap packet. Argument errors of encode() are std::invalid_argument carrying the text.
class Packet {
public:
    explicit Packet(std::uint8_t seq_num = 0, std::uint8_t data_length = 0,
        std::optional<QByteArray> payload = std::nullopt, std::uint16_t crc16 = 0, bool valid_length = false,
        bool valid_crc = false);

    // Decodes the first frame in `data`, which must end with the 0x00 delimiter. A packet with a
    // wrong length or CRC is still returned; inspect is_valid().
    static Packet decode(const QByteArray& data);

    // The frame bytes, delimiter included; stores the computed CRC in crc16.
    QByteArray encode();

    bool is_valid() const { return m_valid_length && m_valid_crc; }

    std::uint8_t seq_num() const { return m_seq_num; }
    void set_seq_num(std::uint8_t value) { m_seq_num = value; }
    std::uint8_t data_length() const { return m_data_length; }
    void set_data_length(std::uint8_t value) { m_data_length = value; }
    const std::optional<QByteArray>& payload() const { return m_payload; }
    void set_payload(std::optional<QByteArray> value) { m_payload = std::move(value); }
    std::uint16_t crc16() const { return m_crc16; }
    void set_crc16(std::uint16_t value) { m_crc16 = value; }
    bool valid_length() const { return m_valid_length; }
    bool valid_crc() const { return m_valid_crc; }

    friend bool operator==(const Packet&, const Packet&) = default;

private:
    std::uint8_t m_seq_num;
    std::uint8_t m_data_length;
    std::optional<QByteArray> m_payload;
    std::uint16_t m_crc16;
    bool m_valid_length;
    bool m_valid_crc;
};

} // namespace quillark::pelcap
