// Native codec: known byte vectors, record-field contract per result, boundary sweeps.
#include <pelcap_c.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Fills the largest payload one packet can carry with the values 1 to 250, so that it holds no
// zero byte and COBS has nothing to replace inside it.
Bytes full_payload()
{
    Bytes p(250);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = static_cast<std::uint8_t>(i % 255 + 1);
    return p;
}

Bytes full_frame()
{
    // The code byte 0xFF, then sequence number 1 and data_length 250. Those two, the payload and
    // the two CRC bytes make 254 nonzero bytes, the longest run a single COBS code byte can cover,
    // so no second code byte is needed.
    Bytes f { 0xFF, 0x01, 0xFA };
    const Bytes p = full_payload();
    f.insert(f.end(), p.begin(), p.end());
    // The CRC 0x84D4 goes high byte first, then the zero delimiter: 1 + 254 + 1 gives the maximum
    // frame of 256 bytes.
    f.insert(f.end(), { 0x84, 0xD4, 0x00 });
    return f;
}

TEST(PelcapCrc, KnownValues)
{
    const std::string check = "123456789";
    // The usual check string pins down the variant: polynomial 0x1021 started at 0 gives 0x31C3,
    // while a start value of 0xFFFF would give another result.
    EXPECT_EQ(pelcap_crc16_ccitt(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()), 0x31C3);
    const std::uint8_t zeros[2] = { 0, 0 };
    // With a start value of 0, zero bytes leave the CRC at 0. This is why the resync packet, whose
    // raw bytes are all zero, also carries a zero CRC.
    EXPECT_EQ(pelcap_crc16_ccitt(zeros, 2), 0x0000);
    // A null pointer yields 0 whatever the size says; the five bytes must not be read.
    EXPECT_EQ(pelcap_crc16_ccitt(nullptr, 5), 0x0000);
    // Appending the CRC most significant byte first makes the CRC over everything zero.
    const Bytes raw { 0x00, 0x02, 0xF0, 0x01, 0x6D, 0x80 };
    EXPECT_EQ(pelcap_crc16_ccitt(raw.data(), raw.size()), 0);
    EXPECT_EQ(pelcap_crc16_ccitt(raw.data(), 4), 0x6D80);
}

// One known packet: its fields, its frame, and the CRC both ways.
struct Vector {
    const char* name;
    std::uint8_t seq_num;
    // Kept apart from the payload size because the two differ above 250: 251 goes with 250 bytes
    // and 255 with a single byte.
    std::uint8_t data_length;
    Bytes payload;
    std::uint16_t crc16;
    // Left empty when no reference bytes are given; the test then skips the comparison of frame
    // and crc16 and relies on the round trip.
    Bytes frame;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Vector. Failures then print the name instead of a byte dump.
void PrintTo(const Vector& v, std::ostream* os)
{
    *os << v.name;
}

// Each frame is the raw packet after COBS encoding. For ack_of_1 the raw bytes are 00 02 F0 01 6D
// 80: the leading zero turns into code 01, the five nonzero bytes after it get code 06, and the
// delimiter closes it as 01 06 02 F0 01 6D 80 00.
std::vector<Vector> known_vectors()
{
    return {
        { "resync", 0, 0, {}, 0x0000, { 0x01, 0x01, 0x01, 0x01, 0x01, 0x00 } },
        { "ack_of_1", 0, 2, { 0xF0, 0x01 }, 0x6D80, { 0x01, 0x06, 0x02, 0xF0, 0x01, 0x6D, 0x80, 0x00 } },
        { "ack_of_0", 0, 2, { 0xF0, 0x00 }, 0x7DA1, { 0x01, 0x03, 0x02, 0xF0, 0x03, 0x7D, 0xA1, 0x00 } },
        { "nak_expecting_1", 0, 2, { 0xFD, 0x01 }, 0x1BDC,
            { 0x01, 0x06, 0x02, 0xFD, 0x01, 0x1B, 0xDC, 0x00 } },
        { "payload_size_524288", 0, 5, { 0xA1, 0x00, 0x08, 0x00, 0x00 }, 0x6A95,
            { 0x01, 0x03, 0x05, 0xA1, 0x02, 0x08, 0x01, 0x03, 0x6A, 0x95, 0x00 } },
        { "abort_seq_1", 1, 255, { 0xFF }, 0x2A3F, { 0x06, 0x01, 0xFF, 0xFF, 0x2A, 0x3F, 0x00 } },
        { "full_250_bytes", 1, 250, full_payload(), 0x84D4, full_frame() },
        { "first_of_several", 9, 251, Bytes(250, 0x00), 0, {} },
        { "codec_does_not_require_abort_byte", 3, 255, { 0x05 }, 0, {} },
    };
}

class KnownVectors : public ::testing::TestWithParam<Vector> { };

TEST_P(KnownVectors, PackageAndDecode)
{
    const Vector& v = GetParam();
    std::array<std::uint8_t, 300> buffer {};
    // A nonzero filler makes a write behind the frame visible; zero would look the same as a stray
    // delimiter.
    buffer.fill(0xEE);
    const auto r = pelcap_package(
        buffer.data(), buffer.size(), v.payload.data(), v.payload.size(), v.data_length, v.seq_num);
    ASSERT_EQ(r.result, PELCAP_OK);
    // The overhead is constant: one code byte, sequence number, data_length, two CRC bytes and the
    // delimiter.
    ASSERT_EQ(r.length, v.payload.size() + 6);
    const Bytes frame(buffer.begin(), buffer.begin() + static_cast<long>(r.length));
    if (!v.frame.empty()) {
        EXPECT_EQ(frame, v.frame);
        EXPECT_EQ(r.crc16, v.crc16);
    }
    // The index stays in range because the largest frame is 256 bytes and the buffer has 300.
    EXPECT_EQ(buffer[r.length], 0xEE) << "wrote past the frame";
    // A receiver finds the end of a frame by its first zero, so only the last byte may be zero;
    // the bound i + 1 leaves that one out.
    for (size_t i = 0; i + 1 < frame.size(); ++i)
        ASSERT_NE(frame[i], 0) << "zero inside the frame at " << i;

    pelcap_packet packet {};
    packet.flags = 0xF0; // bits beyond the two validity flags are the caller's
    std::array<std::uint8_t, 256> decoded {};
    // No frame here is 999 bytes long, so a position that was not written would show up below.
    size_t next = 999;
    ASSERT_EQ(
        pelcap_packet_decode(&packet, decoded.data(), decoded.size(), &next, frame.data(), frame.size()),
        PELCAP_OK);
    EXPECT_EQ(next, frame.size());
    EXPECT_EQ(packet.seq_num, v.seq_num);
    EXPECT_EQ(packet.data_length, v.data_length);
    // Compared with the CRC that packaging reported, which covers the vectors without reference
    // bytes too.
    EXPECT_EQ(packet.crc16, r.crc16);
    EXPECT_EQ(packet.flags, 0xF0 | PELCAP_PACKET_VALID_CRC | PELCAP_PACKET_VALID_LENGTH);
    // The payload is not copied out: it points into the caller's decode buffer behind the sequence
    // number and data_length, so it lives only as long as that buffer keeps its contents.
    EXPECT_EQ(packet.payload, decoded.data() + 2);
    EXPECT_EQ(Bytes(packet.payload, packet.payload + packet.payload_length), v.payload);
}

// GoogleTest accepts only letters, digits and underscores in these names and requires them to be
// unique, so a new vector must be named accordingly.
INSTANTIATE_TEST_SUITE_P(Pelcap, KnownVectors, ::testing::ValuesIn(known_vectors()),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PelcapPackage, RawPacketAndFullFrameShape)
{
    // The 524288 announcement: raw 00 05 A1 00 08 00 00 6A 95 sits behind the code byte.
    const std::uint8_t payload[5] = { 0xA1, 0x00, 0x08, 0x00, 0x00 };
    // Exactly 5 + 6 bytes, which shows that packaging needs no spare room.
    std::array<std::uint8_t, 11> buffer {};
    const auto r = pelcap_package(buffer.data(), buffer.size(), payload, 5, 5, 0);
    ASSERT_EQ(r.result, PELCAP_OK);
    EXPECT_EQ(r.length, 11u);

    const Bytes full = full_frame();
    EXPECT_EQ(full.size(), 256u);
    EXPECT_EQ(full.front(), 0xFF);
}

// Each refusal has to leave the output untouched and report length 0, so a caller that sends
// r.length bytes sends nothing after an error.
TEST(PelcapPackage, Refusals)
{
    std::array<std::uint8_t, 300> buffer {};
    const Bytes payload(251, 0x11);
    struct Case {
        const char* name;
        const std::uint8_t* payload;
        size_t size;
        // Passed separately from size so that the two can contradict each other, for example 249
        // bytes with data_length 251, which demands exactly 250.
        std::uint8_t data_length;
        // May be smaller than the real buffer: 10 payload bytes need a frame of 16, so a stated
        // size of 15 is refused while the array behind it still has 300.
        size_t buffer_size;
        pelcap_result result;
    } cases[] = {
        { "null payload with size", nullptr, 3, 3, 300, PELCAP_ERR_ARGUMENT },
        { "251 bytes", payload.data(), 251, 251, 300, PELCAP_ERR_TOO_LONG },
        { "251 demands 250", payload.data(), 249, 251, 300, PELCAP_ERR_LENGTH },
        { "size vs data_length", payload.data(), 4, 5, 300, PELCAP_ERR_LENGTH },
        { "abort demands one byte", payload.data(), 2, 255, 300, PELCAP_ERR_LENGTH },
        { "buffer one short", payload.data(), 10, 10, 15, PELCAP_ERR_FRAMING },
        { "empty in 5 bytes", nullptr, 0, 0, 5, PELCAP_ERR_FRAMING },
    };
    for (const auto& c : cases) {
        buffer.fill(0xEE);
        const auto r = pelcap_package(buffer.data(), c.buffer_size, c.payload, c.size, c.data_length, 1);
        EXPECT_EQ(r.result, c.result) << c.name;
        EXPECT_EQ(r.length, 0u) << c.name;
        // All 300 bytes are checked, including those beyond the size the call was told about.
        for (auto b : buffer)
            ASSERT_EQ(b, 0xEE) << c.name << ": wrote into the buffer";
    }
    // The CRC is reported even when the frame does not fit.
    const auto r = pelcap_package(buffer.data(), 15, payload.data(), 10, 10, 1);
    EXPECT_NE(r.crc16, 0);
    std::array<std::uint8_t, 16> fits {};
    // The same packet in a buffer of exactly 16 bytes succeeds and confirms the CRC reported by
    // the failed call.
    EXPECT_EQ(pelcap_package(fits.data(), fits.size(), payload.data(), 10, 10, 1).crc16, r.crc16);
    // A null buffer is an argument error even though the stated 100 bytes would have been enough.
    EXPECT_EQ(pelcap_package(nullptr, 100, payload.data(), 10, 10, 1).result, PELCAP_ERR_ARGUMENT);
}

// Decoding failures and what each leaves in the caller's record.
TEST(PelcapDecode, ResultsAndTouchedFields)
{
    // How far decoding got before it stopped. Nothing is written until a frame of plausible length
    // is found, the validity flags are cleared before the COBS stage, and the fields are filled
    // once the frame is decoded, even if its CRC or length then proves wrong.
    enum Touch { Untouched, FlagsCleared, AllSet };
    const Bytes ack1 { 0x01, 0x06, 0x02, 0xF0, 0x01, 0x6D, 0x80, 0x00 };
    Bytes flipped = ack1;
    flipped[3] ^= 0x01; // payload bit: CRC wrong, length right
    // data_length 3 with a 2-byte payload, CRC correct for those bytes
    const Bytes wrong_length { 0x01, 0x06, 0x03, 0xF0, 0x01, 0x5A, 0xB0, 0x00 };
    // 256 bytes before the delimiter, one more than the 255 of the largest frame. Each code 01 is
    // valid COBS, so only the length can be the reason for refusal.
    Bytes long_frame(256, 0x01);
    long_frame.push_back(0);
    // Code 02 covers the single byte 05, which makes 0xFF the second code byte; that value is
    // accepted only at the front of a frame.
    const Bytes cobs_ff_late { 0x02, 0x05, 0xFF, 0x01, 0x02, 0x03, 0x00 };
    // Code 07 promises six more bytes, but only five stand before the delimiter.
    const Bytes cobs_short_block { 0x01, 0x07, 0x02, 0xF0, 0x01, 0x6D, 0x80, 0x00 };

    struct Case {
        const char* name;
        Bytes input;
        // Decoding needs room for the frame without its delimiter, although the raw packet is one
        // byte shorter: ack1 yields six raw bytes, yet 6 is refused and 7 is accepted.
        size_t buffer_size;
        pelcap_result result;
        Touch touch;
        // Tells the caller how far to advance. A complete frame is passed together with its
        // delimiter even when refused; for an unfinished one only the leading zeros are passed, so
        // its first bytes can be offered again once more data arrives.
        size_t next; // SIZE_MAX: not written
    } cases[] = {
        { "intact", ack1, 256, PELCAP_OK, AllSet, 8 },
        { "crc wrong", flipped, 256, PELCAP_ERR_CRC, AllSet, 8 },
        { "length wrong", wrong_length, 256, PELCAP_ERR_LENGTH, AllSet, 8 },
        { "no delimiter", { 0x00, 0x00, 0x01, 0x06, 0x02 }, 256, PELCAP_ERR_INCOMPLETE, Untouched, 2 },
        { "only zeros", { 0x00, 0x00, 0x00 }, 256, PELCAP_ERR_NO_DATA, Untouched, 3 },
        { "empty", {}, 256, PELCAP_ERR_NO_DATA, Untouched, 0 },
        { "frame of 4", { 0x01, 0x01, 0x01, 0x01, 0x00, 0x05 }, 256, PELCAP_ERR_TOO_SHORT, Untouched, 5 },
        { "frame of 256", long_frame, 256, PELCAP_ERR_TOO_LONG, FlagsCleared, 257 },
        { "code 0xFF after the first", cobs_ff_late, 256, PELCAP_ERR_FRAMING, FlagsCleared, 7 },
        { "last block one short", cobs_short_block, 256, PELCAP_ERR_FRAMING, FlagsCleared, 8 },
        { "decode buffer too small", ack1, 6, PELCAP_ERR_BUFFER_FULL, FlagsCleared, 8 },
        { "decode buffer of frame length", ack1, 7, PELCAP_OK, AllSet, 8 },
    };
    for (const auto& c : cases) {
        pelcap_packet packet;
        // Each field starts with a value the test frames do not produce, so any write to it is
        // noticed.
        packet.seq_num = 0x55;
        packet.data_length = 0x66;
        packet.crc16 = 0x7777;
        packet.flags = 0xFF;
        packet.payload = reinterpret_cast<const std::uint8_t*>(&packet);
        packet.payload_length = 0x99;
        std::array<std::uint8_t, 256> decoded {};
        size_t next = SIZE_MAX;
        const std::uint8_t dummy = 0;
        // The data() of an empty vector may be null, which would test the argument check instead
        // of the empty input; a real address with size 0 avoids that.
        const std::uint8_t* in = c.input.empty() ? &dummy : c.input.data();
        EXPECT_EQ(
            pelcap_packet_decode(&packet, decoded.data(), c.buffer_size, &next, in, c.input.size()), c.result)
            << c.name;
        EXPECT_EQ(next, c.next) << c.name;
        switch (c.touch) {
        case Untouched:
            EXPECT_EQ(packet.flags, 0xFF) << c.name;
            EXPECT_EQ(packet.seq_num, 0x55) << c.name;
            EXPECT_EQ(packet.payload_length, 0x99u) << c.name;
            break;
        case FlagsCleared:
            // 0xFF without the two validity bits is 0xFC: the other six bits belong to the caller
            // and survive.
            EXPECT_EQ(packet.flags, 0xFC) << c.name;
            EXPECT_EQ(packet.seq_num, 0x55) << c.name;
            EXPECT_EQ(packet.data_length, 0x66) << c.name;
            EXPECT_EQ(packet.crc16, 0x7777) << c.name;
            EXPECT_EQ(packet.payload_length, 0x99u) << c.name;
            break;
        case AllSet:
            EXPECT_EQ(packet.seq_num, 0) << c.name;
            EXPECT_EQ(packet.payload, decoded.data() + 2) << c.name;
            EXPECT_EQ(packet.payload_length, 2u) << c.name;
            EXPECT_EQ(packet.flags & 0xFC, 0xFC) << c.name;
            // The two checks are reported independently, so a packet with a wrong CRC still has
            // its length flag set, and the other way round.
            EXPECT_EQ((packet.flags & PELCAP_PACKET_VALID_CRC) != 0, c.result != PELCAP_ERR_CRC) << c.name;
            EXPECT_EQ((packet.flags & PELCAP_PACKET_VALID_LENGTH) != 0, c.result != PELCAP_ERR_LENGTH)
                << c.name;
            break;
        }
    }
    // The carried CRC is reported, not the recomputed one.
    pelcap_packet packet {};
    std::array<std::uint8_t, 256> decoded {};
    // The position pointer is optional, so null is passed for it here.
    ASSERT_EQ(pelcap_packet_decode(
                  &packet, decoded.data(), decoded.size(), nullptr, flipped.data(), flipped.size()),
        PELCAP_ERR_CRC);
    EXPECT_EQ(packet.crc16, 0x6D80);
}

TEST(PelcapDecode, NullArgumentsLeaveEverythingAlone)
{
    const Bytes ack1 { 0x01, 0x06, 0x02, 0xF0, 0x01, 0x6D, 0x80, 0x00 };
    pelcap_packet packet {};
    std::array<std::uint8_t, 256> decoded {};
    size_t next = 77;
    EXPECT_EQ(pelcap_packet_decode(nullptr, decoded.data(), 256, &next, ack1.data(), ack1.size()),
        PELCAP_ERR_ARGUMENT);
    EXPECT_EQ(
        pelcap_packet_decode(&packet, nullptr, 256, &next, ack1.data(), ack1.size()), PELCAP_ERR_ARGUMENT);
    EXPECT_EQ(pelcap_packet_decode(&packet, decoded.data(), 256, &next, nullptr, 8), PELCAP_ERR_ARGUMENT);
    // An argument error must not move the position, or a caller looping over a stream would skip
    // bytes that were never looked at.
    EXPECT_EQ(next, 77u);
}

TEST(PelcapDecode, LeadingZerosAndSecondFrame)
{
    const Bytes resync { 0x01, 0x01, 0x01, 0x01, 0x01, 0x00 };
    const Bytes ack1 { 0x01, 0x06, 0x02, 0xF0, 0x01, 0x6D, 0x80, 0x00 };
    // Zeros in front of a frame are empty frames and are skipped without an error.
    Bytes stream { 0x00, 0x00 };
    stream.insert(stream.end(), ack1.begin(), ack1.end());
    stream.insert(stream.end(), resync.begin(), resync.end());

    pelcap_packet packet {};
    std::array<std::uint8_t, 256> decoded {};
    size_t next = 0;
    ASSERT_EQ(
        pelcap_packet_decode(&packet, decoded.data(), decoded.size(), &next, stream.data(), stream.size()),
        PELCAP_OK);
    EXPECT_EQ(packet.data_length, 2);
    // Two leading zeros plus the eight bytes of the first frame.
    EXPECT_EQ(next, 10u);
    ASSERT_EQ(pelcap_packet_decode(
                  &packet, decoded.data(), decoded.size(), &next, stream.data() + next, stream.size() - next),
        PELCAP_OK);
    EXPECT_EQ(packet.data_length, 0);
    // The position counts from the pointer passed in, not from the start of the stream: this call
    // began at offset 10 and reports 6.
    EXPECT_EQ(next, 6u);
}

// Every payload size, with and without zeros, so every COBS code length (1 to 255) and every
// data_length rule is exercised; a zero-free raw packet makes the leading code 0xFF.
TEST(PelcapCodecSweep, PackageDecodeRoundTripAllSizes)
{
    // Pattern 0 has no zeros, pattern 1 nothing but zeros, and pattern 2 a zero at every 37th byte
    // starting with index 5. Its other bytes have the top bit set, so i itself cannot introduce
    // more zeros.
    for (const int pattern : { 0, 1, 2 }) {
        for (size_t size = 0; size <= 250; ++size) {
            Bytes payload(size);
            for (size_t i = 0; i < size; ++i) {
                if (pattern == 0)
                    payload[i] = static_cast<std::uint8_t>(i % 255 + 1);
                else if (pattern == 1)
                    payload[i] = 0;
                else
                    payload[i] = i % 37 == 5 ? 0 : static_cast<std::uint8_t>(0x80 | i);
            }
            const std::uint8_t data_length = static_cast<std::uint8_t>(size);
            std::array<std::uint8_t, 256> frame {};
            // The buffer is given as exactly size + 6, so a packet that needed one byte more would
            // fail here.
            const auto r = pelcap_package(frame.data(), size + 6, payload.data(), size, data_length, 0x33);
            ASSERT_EQ(r.result, PELCAP_OK) << size;
            ASSERT_EQ(r.length, size + 6);
            ASSERT_EQ(frame[r.length - 1], 0);
            for (size_t i = 0; i + 1 < r.length; ++i)
                ASSERT_NE(frame[i], 0) << "size " << size << " pattern " << pattern;
            // Sequence number, data_length, 250 payload bytes and the CRC form a run of 254
            // without a zero, hence the leading 0xFF.
            if (pattern == 0 && size == 250) {
                EXPECT_EQ(frame[0], 0xFF);
            }

            pelcap_packet packet {};
            std::array<std::uint8_t, 256> decoded {};
            // The decode buffer gets the smallest accepted size too, the frame without its
            // delimiter.
            ASSERT_EQ(
                pelcap_packet_decode(&packet, decoded.data(), r.length - 1, nullptr, frame.data(), r.length),
                PELCAP_OK)
                << "size " << size << " pattern " << pattern;
            ASSERT_EQ(Bytes(packet.payload, packet.payload + packet.payload_length), payload);
        }
    }
}

// The packager around the 250-byte packet boundary: 250, 251, 500, 501, 750, 751 bytes.
TEST(PelcapCodecSweep, PackagerSplitsAtPacketBoundary)
{
    for (std::uint32_t length = 1; length <= 760; ++length) {
        Bytes payload(length);
        for (std::uint32_t i = 0; i < length; ++i)
            payload[i] = static_cast<std::uint8_t>(i * 7);
        // Starts at offset 0 with number 255, so the very next packet already exercises the wrap.
        pelcap_packager packager { payload.data(), length, 0, 255 };
        Bytes joined;
        std::vector<std::uint8_t> lengths;
        std::vector<std::uint8_t> numbers;
        for (;;) {
            std::array<std::uint8_t, 256> frame {};
            const auto r = pelcap_package_next_packet(&packager, frame.data(), frame.size());
            if (r.result == PELCAP_NOTHING_TO_SEND)
                break;
            ASSERT_EQ(r.result, PELCAP_OK);
            pelcap_packet packet {};
            std::array<std::uint8_t, 256> decoded {};
            ASSERT_EQ(pelcap_packet_decode(&packet, decoded.data(), 256, nullptr, frame.data(), r.length),
                PELCAP_OK);
            joined.insert(joined.end(), packet.payload, packet.payload + packet.payload_length);
            lengths.push_back(packet.data_length);
            numbers.push_back(packet.seq_num);
        }
        ASSERT_EQ(joined, payload) << length;
        // Rounded up: 250 bytes give 499 / 250 = 1 packet and 251 bytes give 500 / 250 = 2.
        const size_t packets = (length + 249) / 250;
        ASSERT_EQ(lengths.size(), packets) << length;
        for (size_t i = 0; i < packets; ++i) {
            // The last packet states its real size, the first of several is 251 and those between
            // are 252. For 501 bytes this gives 251, 252, 1; for exactly 250 the only packet is
            // also the last and states 250.
            const std::uint8_t expected = i + 1 == packets ? static_cast<std::uint8_t>(length - 250 * i)
                : i == 0                                   ? 251
                                                           : 252;
            ASSERT_EQ(lengths[i], expected) << "length " << length << " packet " << i;
            ASSERT_EQ(numbers[i], i == 0 ? 255 : i) << "255 is followed by 1";
        }
        EXPECT_EQ(packager.offset, length);
    }
}

TEST(PelcapPackager, FailureLeavesItUnchanged)
{
    const Bytes payload(300, 0x42);
    pelcap_packager packager { payload.data(), 300, 0, 9 };
    std::array<std::uint8_t, 256> frame {};
    // 300 bytes start with a full packet of 256, so 255 is one byte short. The packager may
    // advance only on success, or the retry would leave out 250 bytes.
    EXPECT_EQ(pelcap_package_next_packet(&packager, frame.data(), 255).result, PELCAP_ERR_FRAMING);
    EXPECT_EQ(pelcap_package_next_packet(&packager, nullptr, 256).result, PELCAP_ERR_ARGUMENT);
    EXPECT_EQ(packager.offset, 0u);
    EXPECT_EQ(packager.seq_num, 9);
    EXPECT_EQ(pelcap_package_next_packet(&packager, frame.data(), 256).result, PELCAP_OK);
    EXPECT_EQ(pelcap_package_next_packet(&packager, frame.data(), 256).result, PELCAP_OK);
    // Two packets, 250 and 50 bytes, used the numbers 9 and 10; seq_num is the number for the next
    // one.
    EXPECT_EQ(packager.seq_num, 11);
    const auto done = pelcap_package_next_packet(&packager, frame.data(), 256);
    EXPECT_EQ(done.result, PELCAP_NOTHING_TO_SEND);
    EXPECT_EQ(done.length, 0u);
}

TEST(PelcapHelpers, SequenceAndSizeRules)
{
    EXPECT_EQ(pelcap_next_seq_num(1), 2);
    EXPECT_EQ(pelcap_next_seq_num(254), 255);
    // The wrap skips 0, the number that control and resync packets carry.
    EXPECT_EQ(pelcap_next_seq_num(255), 1);
    EXPECT_EQ(pelcap_payload_size_for(0), 0u);
    EXPECT_EQ(pelcap_payload_size_for(250), 250u);
    // The codes above 250 are not sizes: these four belong to full packets of a longer payload,
    // and only 255 has a size of its own.
    for (int dl = 251; dl <= 254; ++dl)
        EXPECT_EQ(pelcap_payload_size_for(static_cast<std::uint8_t>(dl)), 250u);
    EXPECT_EQ(pelcap_payload_size_for(255), 1u);
}

} // namespace
