#include "test_helpers.h"

#include <QCborMap>
#include <gtest/gtest.h>

using namespace quillark::pelcap;
using namespace quillark::pelcap::test;

namespace {

// The member order matters: the receiver is built from the sender and the log, so both must come
// before it.
struct Endpoint {
    LogCapture log;
    Sender sender;
    Receiver receiver { sender, log.logger() };
};

// A command that passes the schema check. The header value is itself CBOR: an array of three items
// (0x83) with the number 0, a byte string of 32 bytes (0x58 0x20) and one of 5 bytes (0x45),
// "magic".
QByteArray update_command_cbor()
{
    QCborMap command;
    command.insert(QStringLiteral("bu"), 4);
    command.insert(QStringLiteral("h"),
        QByteArray::fromHex("83005820") + QByteArray(32, 'h') + QByteArray::fromHex("45")
            + QByteArray("magic"));
    return QCborValue(command).toCbor();
}

} // namespace

TEST(Receiver, FrameFedOneByteAtATime)
{
    Endpoint e;
    const QByteArray bytes = frame(1, 3, "abc");
    // Stops before the last byte: no record may come until the closing delimiter is in.
    for (int i = 0; i + 1 < bytes.size(); ++i)
        EXPECT_FALSE(e.receiver.receive_data(bytes.mid(i, 1))) << i;
    const auto record = e.receiver.receive_data(bytes.right(1));
    ASSERT_TRUE(record);
    EXPECT_EQ(*record, AnyPayload(PayloadRawData { "abc" }));
    EXPECT_EQ(e.sender.bytes_to_send(), control(ACK_TAG, 1));
    EXPECT_EQ(e.receiver.expected_seq_num(), 2);
}

TEST(Receiver, SecondBufferedFrameComesWithTheNextCall)
{
    Endpoint e;
    // The literal is split because "\x02a" would be read as the single escape 0x2a. The length 2
    // covers the tag and one data byte.
    const QByteArray both = frame(1, 2,
                                QByteArray("\x02"
                                           "a",
                                    2))
        + frame(2, 2,
            QByteArray("\x02"
                       "b",
                2));
    EXPECT_EQ(e.receiver.receive_data(both), AnyPayload(PayloadBinary { "a" }));
    EXPECT_TRUE(e.receiver.has_buffered_frame());
    // An empty call adds no bytes but takes the next frame out of the buffer. A caller has to go
    // on like this while has_buffered_frame() is true, or the second record stays behind.
    EXPECT_EQ(e.receiver.receive_data({}), AnyPayload(PayloadBinary { "b" }));
    EXPECT_FALSE(e.receiver.receive_data({}));
    EXPECT_FALSE(e.receiver.has_buffered_frame());
}

TEST(Receiver, DamagedFrames)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<QByteArray> reply; // what the sender then has to send
    };
    QByteArray flipped = frame(1, 3, "abc");
    // Turns the payload's 'a' into 0x60. That is not zero, so the framing still holds and only the
    // CRC fails.
    flipped[3] = char(flipped[3] ^ 0x01);
    const Case cases[] = {
        { "crc wrong, length right: NAK of the expected number", flipped, control(NAK_TAG, 1) },
        { "length disagrees with data_length: dropped", frame_unchecked(1, 5, "abc"), std::nullopt },
        { "too short to be a frame", hex("01020300"), std::nullopt },
        { "not valid COBS", hex("0501020300"), std::nullopt },
        { "only delimiters", hex("000000"), std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Endpoint e;
        EXPECT_FALSE(e.receiver.receive_data(c.bytes));
        // Only a frame of consistent length with a wrong CRC is answered; the others are dropped
        // without a reply.
        EXPECT_EQ(e.sender.bytes_to_send(), c.reply);
        // A damaged frame does not use up its number, so the next frame can still be number 1.
        EXPECT_EQ(e.receiver.expected_seq_num(), 1);
        // The stream recovers at the next frame.
        EXPECT_EQ(e.receiver.receive_data(frame(1, 1, "z")), AnyPayload(PayloadRawData { "z" }));
    }
}

TEST(Receiver, DuplicateIsAcknowledgedAgainWithoutARecord)
{
    Endpoint e;
    const QByteArray packet = frame(1, 3, "abc");
    ASSERT_TRUE(e.receiver.receive_data(packet));
    // Fetching the ACK also takes it out of the sender, so the ACK found after the second delivery
    // is a new one.
    ASSERT_EQ(e.sender.bytes_to_send(), control(ACK_TAG, 1));
    EXPECT_FALSE(e.receiver.receive_data(packet));
    EXPECT_EQ(e.sender.bytes_to_send(), control(ACK_TAG, 1));
    EXPECT_EQ(e.receiver.expected_seq_num(), 2);
    // A repeated packet is acknowledged because the partner may have missed the first ACK; it does
    // not count towards a resync.
    EXPECT_EQ(e.receiver.error_counter(), 0);
    EXPECT_TRUE(e.log.lines.contains("INFO RECV: duplicate packet with seq_num 1, resending ACK"));
}

TEST(Receiver, UnexpectedNumbersAreNakedAndTheEleventhStartsAResync)
{
    Endpoint e;
    // The default limit is 10 errors. Each of them is answered with a NAK of the number still
    // expected, 1, and not of the 9 received.
    for (int i = 1; i <= 10; ++i) {
        EXPECT_FALSE(e.receiver.receive_data(frame(9, 1, "x")));
        EXPECT_EQ(e.sender.bytes_to_send(), control(NAK_TAG, 1)) << i;
        EXPECT_EQ(e.receiver.error_counter(), i);
    }
    EXPECT_TRUE(e.log.lines.contains("WARNING RECV: unexpected packet with seq_num 9 expected seq_num 1"));
    EXPECT_FALSE(e.receiver.receive_data(frame(9, 1, "x")));
    // The eleventh error brings the resync frame instead of a NAK, and the counter starts again at
    // 0.
    EXPECT_EQ(e.sender.bytes_to_send(), hex("010101010100"));
    EXPECT_EQ(e.receiver.error_counter(), 0);

    Endpoint f;
    f.receiver.set_max_receive_errors(2);
    for (int i = 0; i < 2; ++i)
        f.receiver.receive_data(frame(9, 1, "x"));
    // Two errors reach the limit of 2 but do not pass it. After the third the next packet is the
    // resync, not a second NAK.
    EXPECT_EQ(f.sender.bytes_to_send(), control(NAK_TAG, 1));
    f.receiver.receive_data(frame(9, 1, "x"));
    EXPECT_EQ(f.sender.bytes_to_send(), hex("010101010100"));
}

TEST(Receiver, MultiPacketPayloadIsJoined)
{
    Endpoint e;
    QByteArray data(600, '\0');
    // The pattern repeats every 251 bytes while pieces are 250 long, so each piece starts with
    // another value and swapped pieces would be noticed.
    for (int i = 0; i < 600; ++i)
        data[i] = char(i % 251);
    data[0] = char(BINARY_TAG);
    // Lengths 251 and 252 go with a full 250 bytes here and mean that more follows; the last
    // packet gives its real length, 100.
    EXPECT_FALSE(e.receiver.receive_data(frame(1, 251, data.mid(0, 250))));
    EXPECT_FALSE(e.receiver.receive_data(frame(2, 252, data.mid(250, 250))));
    const auto record = e.receiver.receive_data(frame(3, 100, data.mid(500)));
    ASSERT_TRUE(record);
    // The tag is not part of the record, which holds 599 bytes; the logged size of 600 includes
    // it.
    EXPECT_EQ(*record, AnyPayload(PayloadBinary { data.mid(1) }));
    EXPECT_TRUE(e.log.lines.contains("INFO RECV: complete payload of 600 bytes"));
}

// A babbling line without frame delimiters, and a payload that never ends, are dropped with one
// warning each instead of being kept; what follows them is received as usual.
TEST(Receiver, WhatCouldNeverBeAFrameOrAnAnswerIsDroppedAndReceptionGoesOn)
{
    Endpoint e;
    for (int i = 0; i < 256; ++i)
        EXPECT_FALSE(e.receiver.receive_data(QByteArray(4096, '\x55')));
    EXPECT_EQ(e.log.lines.filter("without a frame delimiter dropped").size(), 1)
        << e.log.lines.join('\n').toStdString();
    EXPECT_EQ(e.receiver.receive_data(QByteArray(10, '\x55') + '\0' + frame(1, 3, "abc")),
        AnyPayload(PayloadRawData { "abc" }));

    // 300 continued packets: more than 64 KiB, then its last packet.
    for (int i = 0; i < 300; ++i)
        EXPECT_FALSE(
            e.receiver.receive_data(frame(e.receiver.expected_seq_num(), 251, QByteArray(250, 'p'))));
    EXPECT_FALSE(e.receiver.receive_data(frame(e.receiver.expected_seq_num(), 3, "end")));
    EXPECT_EQ(e.log.lines.filter("payload longer than 65536 bytes dropped").size(), 1);
    EXPECT_EQ(e.receiver.receive_data(frame(e.receiver.expected_seq_num(), 2, "ok")),
        AnyPayload(PayloadRawData { "ok" }));
}

TEST(Receiver, AbortDiscardsThePartialPayload)
{
    Endpoint e;
    EXPECT_FALSE(e.receiver.receive_data(frame(1, 251, QByteArray(250, 'a'))));
    // The abort takes sequence number 2 and is acknowledged like any packet. Number 3 then starts
    // a new payload, with none of the 250 earlier bytes in front of it.
    EXPECT_EQ(e.receiver.receive_data(frame(2, 255, hex("FF"))), AnyPayload(PayloadABORT {}));
    EXPECT_EQ(e.sender.bytes_to_send(), control(ACK_TAG, 2));
    EXPECT_EQ(e.receiver.receive_data(frame(3, 2, "zz")), AnyPayload(PayloadRawData { "zz" }));
}

TEST(Receiver, ControlPackets)
{
    {
        Endpoint e;
        // Control packets carry sequence number 0. The four bytes behind the tag are the size with
        // the high byte first: 00 00 10 00 is 4096.
        const auto record = e.receiver.receive_data(frame(0, 5, hex("A100001000")));
        EXPECT_EQ(record, AnyPayload(PayloadPayloadSize { 4096 }));
        EXPECT_EQ(e.sender.remote_max_payload(), 4096u);
        EXPECT_EQ(e.sender.bytes_to_send(), frame(0, 5, hex("A200080000")));
    }
    {
        Endpoint e;
        // The request has to be sent first, since the answer is what ends the sender's waiting.
        e.sender.payload_size_request();
        ASSERT_TRUE(e.sender.bytes_to_send());
        EXPECT_EQ(e.receiver.receive_data(frame(0, 5, hex("A2000000FF"))),
            AnyPayload(PayloadPayloadSizeACK { 255 }));
        EXPECT_FALSE(e.sender.is_waiting_for_ack());
        EXPECT_FALSE(e.sender.bytes_to_send()) << "a payload-size ACK is not answered";
    }
    {
        Endpoint e;
        e.sender.send_raw_payload("q");
        ASSERT_TRUE(e.sender.bytes_to_send());
        EXPECT_EQ(e.receiver.receive_data(control(ACK_TAG, 1)), AnyPayload(PayloadACK { 1 }));
        // The ACK moves the sender on to number 2. The NAK that follows is reported as a record
        // too.
        EXPECT_EQ(e.sender.seq_num(), 2);
        EXPECT_EQ(e.receiver.receive_data(control(NAK_TAG, 2)), AnyPayload(PayloadNAK { 2 }));
    }
    {
        Endpoint e;
        EXPECT_FALSE(e.receiver.receive_data(frame(0, 3, hex("F00102"))));
        EXPECT_FALSE(e.receiver.receive_data(frame(0, 2, hex("0102"))));
        EXPECT_FALSE(e.sender.bytes_to_send()) << "unknown control packets get no reply";
    }
}

TEST(Receiver, ResyncFromThePartnerResetsBothHalves)
{
    Endpoint e;
    ASSERT_TRUE(e.receiver.receive_data(frame(1, 1, "a")));
    // 400 bytes need two packets, so the payload is still under way when the resync comes. The ACK
    // of 1 has moved the sender on, which makes its return to 1 below visible.
    e.sender.send_raw_payload(QByteArray(400, 'b'));
    ASSERT_TRUE(e.sender.bytes_to_send()); // the ACK of 1
    ASSERT_TRUE(e.sender.bytes_to_send()); // first packet of the payload
    e.sender.handle_ack(1);
    // The frame behind the resync arrives in the same call; it belongs to the old numbering and
    // must not be read.
    EXPECT_EQ(e.receiver.receive_data(hex("010101010100") + frame(5, 1, "x")), AnyPayload(PayloadResync {}));
    EXPECT_FALSE(e.receiver.has_buffered_frame()) << "bytes behind a resync are discarded";
    EXPECT_EQ(e.receiver.expected_seq_num(), 1);
    EXPECT_EQ(e.sender.seq_num(), 1);
    // One reply to the resync and then nothing: the remaining 150 bytes of the payload are given
    // up.
    EXPECT_EQ(e.sender.bytes_to_send(), hex("010302F0037DA100"));
    EXPECT_FALSE(e.sender.bytes_to_send()) << "the abandoned payload went on";
}

TEST(Receiver, PayloadClassification)
{
    QCborMap unknown; // a command whose header is not an image header
    unknown.insert(QStringLiteral("bu"), 4);
    unknown.insert(QStringLiteral("h"), QByteArray::fromHex("00"));
    const QByteArray unknown_cbor = QCborValue(unknown).toCbor();
    struct Case {
        const char* name;
        QByteArray payload;
        AnyPayload expected;
    };
    // The first byte selects the kind of record. Whatever cannot be read as that kind comes back
    // as raw data with the first byte kept, as with 04 01 02, where 01 is a complete item and 02
    // is left over. The flag in PayloadCBOR tells whether the command fits the schema; one that
    // does not is still delivered.
    const Case cases[] = {
        { "binary tag alone", hex("02"), PayloadBinary { QByteArray() } },
        { "empty payload", QByteArray(), PayloadRawData { QByteArray() } },
        { "unknown tag", hex("0901"), PayloadRawData { hex("0901") } },
        { "valid command", QByteArray(1, char(CBOR_TAG)) + update_command_cbor(),
            PayloadCBOR { QCborValue::fromCbor(update_command_cbor()), true } },
        { "CBOR outside the schema", QByteArray(1, char(CBOR_TAG)) + unknown_cbor,
            PayloadCBOR { QCborValue(unknown), false } },
        { "not CBOR", hex("04FF"), PayloadRawData { hex("04FF") } },
        { "CBOR with trailing bytes", hex("040102"), PayloadRawData { hex("040102") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Endpoint e;
        // A new endpoint for each case, so each payload is packet number 1.
        EXPECT_EQ(e.receiver.receive_data(frame(1, int(c.payload.size()), c.payload)), c.expected);
    }
}

TEST(Receiver, RefusesTooFewReceiveErrors)
{
    Endpoint e;
    try {
        e.receiver.set_max_receive_errors(1);
        ADD_FAILURE();
    } catch (const InvalidArgumentError& error) {
        EXPECT_STREQ(error.what(), "Receiver max errors must be 2 or greater.");
    }
    // The refused value changes nothing; the default of 10 stays.
    EXPECT_EQ(e.receiver.max_receive_errors(), 10);
}
