// The C++ Packet type: construction defaults, encode/decode and their exact error texts.
#include "pelcap/packet.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using quillark::pelcap::DecodeError;
using quillark::pelcap::EncodeError;
using quillark::pelcap::Packet;

// Taking ints lets callers write 0xF0 without a narrowing error where char is signed.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

// Turns the outcome into text, so a wrong type or a missing error shows up in the failed
// comparison. Error is caught first; behind std::exception its handler would never be reached.
template <typename Error, typename F> std::string error_text(F&& f)
{
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("wrong error type: ") + e.what();
    }
    return "no error";
}

TEST(PelcapPacket, ConstantsAndDefaults)
{
    EXPECT_EQ(quillark::pelcap::MAX_PAYLOAD_BYTES, 250u);
    EXPECT_EQ(quillark::pelcap::MAX_PACKET_OVERHEAD, 6u);
    const Packet p;
    EXPECT_EQ(p.seq_num(), 0);
    EXPECT_EQ(p.data_length(), 0);
    EXPECT_FALSE(p.payload().has_value());
    EXPECT_EQ(p.crc16(), 0);
    EXPECT_FALSE(p.valid_length());
    EXPECT_FALSE(p.valid_crc());
    EXPECT_FALSE(p.is_valid());
    // The constructor takes what it is given, without comparing size and data_length.
    const Packet q(7, 9, bytes({ 1 }), 0x1234, true, true);
    EXPECT_EQ(q.data_length(), 9);
    EXPECT_EQ(q.crc16(), 0x1234);
    // Validity comes from the two flags passed in: one payload byte against a data_length of 9
    // does not matter here.
    EXPECT_TRUE(q.is_valid());
}

TEST(PelcapPacket, EncodeKnownFrames)
{
    // Frames are written out by hand, so encode is checked against fixed bytes and not against
    // decode. In the last row data_length 255 marks an abort, which carries one byte, not 255.
    struct Case {
        int seq, dl;
        QByteArray payload;
        QByteArray frame;
        int crc;
    } cases[] = {
        { 0, 0, QByteArray(), bytes({ 1, 1, 1, 1, 1, 0 }), 0 },
        { 0, 2, bytes({ 0xF0, 0x01 }), bytes({ 0x01, 0x06, 0x02, 0xF0, 0x01, 0x6D, 0x80, 0x00 }), 0x6D80 },
        { 0, 2, bytes({ 0xFD, 0x01 }), bytes({ 0x01, 0x06, 0x02, 0xFD, 0x01, 0x1B, 0xDC, 0x00 }), 0x1BDC },
        { 0, 5, bytes({ 0xA1, 0, 8, 0, 0 }), bytes({ 1, 3, 5, 0xA1, 2, 8, 1, 3, 0x6A, 0x95, 0 }), 0x6A95 },
        { 1, 255, bytes({ 0xFF }), bytes({ 6, 1, 0xFF, 0xFF, 0x2A, 0x3F, 0 }), 0x2A3F },
    };
    for (auto& c : cases) {
        Packet p(static_cast<std::uint8_t>(c.seq), static_cast<std::uint8_t>(c.dl), c.payload);
        EXPECT_EQ(p.encode(), c.frame) << c.dl;
        // Must follow encode, which stores the CRC in the packet; until then it is 0.
        EXPECT_EQ(p.crc16(), c.crc);
    }
    Packet first(1, 251, QByteArray(250, 'x'));
    // The largest frame: 250 payload bytes plus the 6 of MAX_PACKET_OVERHEAD, namely number,
    // length, two CRC bytes, one stuffing byte and the delimiter.
    EXPECT_EQ(first.encode().size(), 256);
    Packet odd_abort(1, 255, bytes({ 0x05 }));
    // An abort may carry a reason byte other than 0xFF.
    EXPECT_EQ(odd_abort.encode().size(), 7);
}

TEST(PelcapPacket, EncodeErrors)
{
    // A missing payload is refused, whereas an empty one with length 0 encodes. data_length 251
    // demands exactly 250 bytes, and a small value such as 3 demands exactly that many.
    struct Case {
        Packet packet;
        const char* text;
    } cases[] = {
        { Packet(1, 0), "payload must be supplied" },
        { Packet(1, 251, QByteArray(251, 'a')), "payload must be MAX_PAYLOAD_BYTES or less" },
        { Packet(1, 251, QByteArray(249, 'a')), "Invalid data_length for supplied payload size" },
        { Packet(1, 3, QByteArray(4, 'a')), "Invalid data_length for supplied payload size" },
    };
    for (auto& c : cases) {
        // These must be invalid_argument; a runtime_error such as DecodeError would come back as
        // "wrong error type".
        EXPECT_EQ(error_text<std::invalid_argument>([&] { c.packet.encode(); }), c.text);
        EXPECT_EQ(c.packet.crc16(), 0) << "crc16 stays after a refused encode";
    }
}

TEST(PelcapPacket, DecodeValidAndDamaged)
{
    const QByteArray ack1 = bytes({ 0x01, 0x06, 0x02, 0xF0, 0x01, 0x6D, 0x80, 0x00 });
    // Delimiters in front of the frame are skipped, and decoding stops after the first packet, so
    // the resync frame behind it has no effect.
    const Packet p = Packet::decode(bytes({ 0, 0 }) + ack1 + bytes({ 1, 1, 1, 1, 1, 0 }));
    EXPECT_EQ(p.seq_num(), 0);
    EXPECT_EQ(p.data_length(), 2);
    EXPECT_EQ(p.payload(), bytes({ 0xF0, 0x01 }));
    EXPECT_EQ(p.crc16(), 0x6D80);
    EXPECT_TRUE(p.is_valid());

    QByteArray flipped = ack1;
    // Index 3 is the tag byte. The new value is non-zero too, so the framing and length still hold
    // and only the CRC check fails. crc16 keeps the received value, not the computed one.
    flipped[3] = static_cast<char>(0xF1);
    const Packet bad = Packet::decode(flipped);
    EXPECT_TRUE(bad.valid_length());
    EXPECT_FALSE(bad.valid_crc());
    EXPECT_FALSE(bad.is_valid());
    EXPECT_EQ(bad.crc16(), 0x6D80);

    // The reverse case: the CRC matches the bytes, but data_length says 3 for a payload of two, so
    // the two flags are seen to be independent.
    const Packet wrong_length = Packet::decode(bytes({ 0x01, 0x06, 0x03, 0xF0, 0x01, 0x5A, 0xB0, 0x00 }));
    EXPECT_FALSE(wrong_length.valid_length());
    EXPECT_TRUE(wrong_length.valid_crc());

    // Round trip through encode of a decoded packet.
    Packet copy = p;
    // encode stores the CRC in its object, so it needs this copy of the const packet.
    EXPECT_EQ(copy.encode(), ack1);
}

TEST(PelcapPacket, DecodeErrors)
{
    // 256 bytes before the delimiter, one more than the largest valid frame has.
    QByteArray too_long(256, '\x01');
    too_long.append('\0');
    // The res number tells the causes apart: a lone delimiter holds no frame, four 01 bytes
    // unstuff to three zeros where at least four bytes are needed, and a code byte of 07 promises
    // six bytes when only five are left.
    struct Case {
        QByteArray data;
        std::string text;
    } cases[] = {
        { QByteArray(), "Encoded packet data must end with a 0 delimiter" },
        { bytes({ 1, 1, 1, 1, 1 }), "Encoded packet data must end with a 0 delimiter" },
        { bytes({ 0 }), "Packet decode failed (res 3)" },
        { bytes({ 1, 1, 1, 1, 0 }), "Packet decode failed (res 4)" },
        { too_long, "Packet decode failed (res 5)" },
        { bytes({ 0x01, 0x07, 0x02, 0xF0, 0x01, 0x6D, 0x80, 0x00 }), "Packet decode failed (res 6)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_text<DecodeError>([&] { Packet::decode(c.data); }), c.text);
    static_assert(std::is_base_of_v<std::runtime_error, DecodeError>);
    static_assert(std::is_base_of_v<std::runtime_error, EncodeError>);
}

TEST(PelcapPacket, TagNamesAndSequence)
{
    using quillark::pelcap::next_seq_num;
    using quillark::pelcap::tag_str;
    EXPECT_EQ(tag_str(0xF0), "ACK");
    EXPECT_EQ(tag_str(0xFD), "NAK");
    EXPECT_EQ(tag_str(0xFF), "ABORT");
    EXPECT_EQ(tag_str(4), "CBOR");
    EXPECT_EQ(tag_str(2), "UNK");
    EXPECT_EQ(tag_str(0xA1), "PAYLOAD SIZE");
    EXPECT_EQ(tag_str(0xA2), "PAYLOAD SIZE ACK");
    EXPECT_EQ(tag_str(7), "UNK");
    EXPECT_EQ(next_seq_num(1), 2);
    EXPECT_EQ(next_seq_num(255), 1);
    // Anything past the end restarts at 1 instead of wrapping modulo 256, which would give 45 for
    // 301.
    EXPECT_EQ(next_seq_num(300), 1);
}

} // namespace
