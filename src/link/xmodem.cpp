/*
 * Computes the block checksum from a table and lays out whole frames. The data is copied in and
 * padded first, then the checksum is taken over the full padded block, so these steps cannot be
 * swapped.
 */
#include "link/xmodem.h"

#include <array>
#include <cstring>

namespace quillark::xmodem {

namespace {
constexpr std::array<std::uint16_t, 256> make_table()
{
    std::array<std::uint16_t, 256> t {};
    for (int i = 0; i < 256; ++i)
        t[std::size_t(i)] = bytecrc(std::uint8_t(i));
    return t;
}
// Built once, at compile time.
constexpr std::array<std::uint16_t, 256> TABLE = make_table();
} // namespace

std::uint16_t crc16(const char* data, qsizetype size, std::uint16_t crc)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    // The register's high byte selects the table entry. From 0, byte 0x01 selects entry 1, so the
    // register becomes 0x1021.
    for (qsizetype i = 0; i < size; ++i)
        crc = std::uint16_t((crc << 8) ^ TABLE[((crc >> 8) ^ p[i]) & 0xFF]);
    return crc;
}

void frame_into(QByteArray& out, std::uint8_t block_number, const char* data, qsizetype size)
{
    Q_ASSERT(size >= 0 && size <= BLOCK_SIZE);
    out.resize(FRAME_SIZE);
    char* f = out.data();
    f[0] = SOH;
    f[1] = char(block_number);
    f[2] = char(255 - block_number);
    if (size > 0)
        std::memcpy(f + 3, data, std::size_t(size));
    // A full block pads nothing; 100 bytes of data leave 28 to fill.
    std::memset(f + 3 + size, static_cast<unsigned char>(PAD), std::size_t(BLOCK_SIZE - size));
    // Starts at offset 3, so the three header bytes stay outside the checksum.
    const std::uint16_t crc = crc16(f + 3, BLOCK_SIZE);
    f[3 + BLOCK_SIZE] = char(crc >> 8);
    f[4 + BLOCK_SIZE] = char(crc & 0xFF);
}

QByteArray frame(std::uint8_t block_number, const QByteArray& data)
{
    QByteArray out;
    frame_into(out, block_number, data.constData(), data.size());
    return out;
}

} // namespace quillark::xmodem
