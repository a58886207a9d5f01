#pragma once
// XMODEM-CRC building blocks: the CRC-16/XMODEM and the 133-byte block frame.
#include <QByteArray>
#include <cstdint>

namespace quillark::xmodem {

inline constexpr char SOH = 0x01;
inline constexpr char EOT = 0x04;
inline constexpr char ACK = 0x06;
inline constexpr char NAK = 0x15;
inline constexpr char CAN = 0x18; // two of them cancel a transfer
inline constexpr char CRC_REQUEST = 'C';
inline constexpr int BLOCK_SIZE = 128;
inline constexpr int FRAME_SIZE = BLOCK_SIZE + 5;
inline constexpr char PAD = char(0xFF);

// Table entry i: the register after shifting i (in the high byte) through 8 steps of 0x1021.
constexpr std::uint16_t bytecrc(std::uint8_t i)
{
    std::uint16_t crc = std::uint16_t(i << 8);
    for (int bit = 0; bit < 8; ++bit)
        crc = (crc & 0x8000) ? std::uint16_t((crc << 1) ^ 0x1021) : std::uint16_t(crc << 1);
    return crc;
}

// CRC-16/XMODEM (poly 0x1021, init 0, no reflection, no final XOR). Pass the previous result
// as `crc` to continue over more bytes.
std::uint16_t crc16(const char* data, qsizetype size, std::uint16_t crc = 0);
inline std::uint16_t crc16(const QByteArray& data, std::uint16_t crc = 0)
{
    return crc16(data.constData(), data.size(), crc);
}

// SOH, n, 255 - n, the data padded with 0xFF to 128 bytes, CRC high, CRC low.
// `data` must hold at most 128 bytes.
QByteArray frame(std::uint8_t block_number, const QByteArray& data);
// The same, written into `out` (resized to FRAME_SIZE) to avoid an allocation per block.
void frame_into(QByteArray& out, std::uint8_t block_number, const char* data, qsizetype size);

} // namespace quillark::xmodem
