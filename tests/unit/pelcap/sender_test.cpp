/*
 * Drives a Sender by hand, with no transport and no clock. Each test pulls frames with
 * bytes_to_send, which yields nothing while a packet waits for its ACK, and then plays the far end
 * by calling handle_ack, handle_nak, handle_timeout or handle_payload_size. Expected frames are
 * spelled out as hex, so the tests pin the bytes on the wire as well as the state. The Sender
 * decides what goes out next from its queued payload, a control slot, the count of NAKs and the
 * sequence number, and the tests vary the order of calls around these.
 */
#include "test_helpers.h"

#include <QCborArray>
#include <QCborMap>
#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace quillark::pelcap;
using namespace quillark::pelcap::test;

namespace {

// Member order matters: the logger keeps the address of log, and receiver is built on sender, so
// each must exist before the next.
struct Endpoint {
    LogCapture log;
    Sender sender { log.logger() };
    Receiver receiver { sender };
};

// Sends the queued payload to the end, acknowledging each packet; returns the data_length of
// every packet and checks that the packets carry the payload in order.
std::vector<int> drain_with_acks(Sender& sender, const QByteArray& expected)
{
    // The loop ends when the Sender has nothing more to give. Its inner bytes_to_send call must
    // come before handle_ack, because after the ACK the next packet would rightly be handed out.
    std::vector<int> lengths;
    QByteArray reassembled;
    while (auto bytes = sender.bytes_to_send()) {
        const Packet packet = Packet::decode(*bytes);
        EXPECT_TRUE(packet.is_valid());
        EXPECT_EQ(packet.seq_num(), sender.seq_num());
        lengths.push_back(packet.data_length());
        reassembled += packet.payload().value_or(QByteArray());
        EXPECT_FALSE(sender.bytes_to_send()) << "a second packet went out before the ACK";
        sender.handle_ack(packet.seq_num());
    }
    EXPECT_EQ(reassembled, expected);
    return lengths;
}

} // namespace

TEST(Sender, FreshSenderHasNothingToSendAndResyncGoesOutOnce)
{
    Endpoint e;
    EXPECT_FALSE(e.sender.bytes_to_send());
    // The whole list is compared, so construction and a fruitless poll together may log this one
    // line and nothing else.
    EXPECT_EQ(e.log.lines, QStringList { "INFO SEND: Encode state reset" });
    e.sender.resync();
    // Sequence number, data_length and both CRC bytes are 0. Zero stuffing turns these four zeros
    // into five 01 bytes, and the closing 00 is the delimiter.
    EXPECT_EQ(e.sender.bytes_to_send(), hex("010101010100"));
    EXPECT_FALSE(e.sender.bytes_to_send());
    EXPECT_TRUE(e.sender.is_waiting_for_ack());
    // A time-out re-arms the resync frame; its ACK of 0 ends it.
    e.sender.handle_timeout();
    EXPECT_EQ(e.sender.bytes_to_send(), hex("010101010100"));
    e.sender.handle_ack(0);
    EXPECT_FALSE(e.sender.is_waiting_for_ack());
    EXPECT_FALSE(e.sender.bytes_to_send());
    // The resync uses number 0 and takes none from the payload numbering, so the first payload
    // packet still gets 1.
    EXPECT_EQ(e.sender.seq_num(), 1);
    EXPECT_TRUE(e.log.lines.contains("INFO SEND: resync success"));
}

TEST(Sender, PayloadsAreCutAtThePacketBoundary)
{
    // The lengths column shows how data_length marks a packet's place in its payload. 251 is a
    // first packet of 250 bytes with more to come, 252 is a full middle packet, and a value up to
    // 250 is the byte count of the last or only packet. 501 bytes therefore give 251, 252, 1,
    // while 500 give 251, 250 with no empty packet behind them. "binary" puts a tag byte in front,
    // which counts, so 249 data bytes already fill a packet.
    struct Case {
        const char* how;
        int size;
        std::vector<int> lengths;
    };
    const Case cases[] = {
        { "raw", 1, { 1 } },
        { "raw", 250, { 250 } },
        { "raw", 251, { 251, 1 } },
        { "raw", 500, { 251, 250 } },
        { "raw", 501, { 251, 252, 1 } },
        { "raw", 750, { 251, 252, 250 } },
        { "binary", 249, { 250 } },
        { "binary", 250, { 251, 1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.how) + " " + std::to_string(c.size));
        Endpoint e;
        QByteArray data(c.size, '\0');
        // The pattern repeats only after 256 bytes, not after 250, so swapped or repeated packets
        // show up in the comparison. It also contains zeros, the first at i = 73 (73 * 7 + 1 =
        // 512), which exercises the zero stuffing.
        for (int i = 0; i < c.size; ++i)
            data[i] = char(i * 7 + 1);
        QByteArray expected = data;
        if (std::string(c.how) == "binary") {
            ASSERT_TRUE(e.sender.send_binary(data));
            expected.prepend(char(BINARY_TAG));
        } else {
            ASSERT_TRUE(e.sender.send_raw_payload(data));
        }
        EXPECT_EQ(drain_with_acks(e.sender, expected), c.lengths);
        // Each packet uses one number: 501 bytes go out as 1, 2 and 3, which leaves 4 as the next.
        EXPECT_EQ(e.sender.seq_num(), 1 + int(c.lengths.size()));
    }
}

TEST(Sender, OnlyTheAckOfThePacketInFlightCounts)
{
    Endpoint e;
    // 300 bytes need two packets, so a wrongly accepted ACK would show as progress to the second
    // one.
    e.sender.send_raw_payload(QByteArray(300, 'x'));
    const auto first = e.sender.bytes_to_send();
    ASSERT_TRUE(first);
    for (int other : { 0, 2, 255 }) {
        e.sender.handle_ack(other);
        EXPECT_TRUE(e.sender.is_waiting_for_ack()) << other;
        EXPECT_EQ(e.sender.seq_num(), 1);
    }
    e.sender.handle_ack(1);
    EXPECT_EQ(e.sender.seq_num(), 2);
    // An ACK for a number nothing was sent with is ignored, also the next number.
    e.sender.handle_ack(2);
    EXPECT_EQ(e.sender.seq_num(), 2);
}

TEST(Sender, NaksRetransmitUntilMaxNakThenResync)
{
    Endpoint e;
    // The loops below count to four by hand, so a different default has to stop the test here.
    ASSERT_EQ(e.sender.max_nak(), 4);
    e.sender.send_raw_payload(QByteArray(10, 'a'));
    const auto frame1 = e.sender.bytes_to_send();
    ASSERT_TRUE(frame1);
    for (int i = 0; i < 4; ++i) {
        e.sender.handle_nak(1);
        EXPECT_TRUE(e.sender.last_packet_nak());
        EXPECT_EQ(e.sender.bytes_to_send(), frame1) << "retransmission " << i;
    }
    // The fifth NAK in a row exceeds max_nak, and the resync frame replaces a further
    // retransmission.
    e.sender.handle_nak(1);
    EXPECT_TRUE(e.sender.last_packet_nak());
    EXPECT_EQ(e.sender.bytes_to_send(), hex("010101010100"));

    // An ACK in between sets the count back.
    Endpoint f;
    // 600 bytes make three packets, so after the ACK of 1 there is still a packet 2 to refuse.
    f.sender.send_raw_payload(QByteArray(600, 'b'));
    auto packet = f.sender.bytes_to_send();
    for (int i = 0; i < 4; ++i) {
        f.sender.handle_nak(1);
        packet = f.sender.bytes_to_send();
    }
    f.sender.handle_ack(1);
    packet = f.sender.bytes_to_send();
    // Without the reset the first NAK here would be the fifth in total and bring a resync frame
    // instead of packet 2.
    for (int i = 0; i < 4; ++i) {
        f.sender.handle_nak(2);
        EXPECT_EQ(f.sender.bytes_to_send(), packet);
    }
}

TEST(Sender, NakForAnotherNumberCountsButDoesNotRetransmit)
{
    Endpoint e;
    e.sender.send_raw_payload(QByteArray(10, 'a'));
    ASSERT_TRUE(e.sender.bytes_to_send());
    // Packet 1 is in flight, so a NAK for 7 asks for nothing that can be resent, yet it is counted
    // towards max_nak.
    e.sender.handle_nak(7);
    EXPECT_FALSE(e.sender.bytes_to_send());
    EXPECT_TRUE(e.sender.is_waiting_for_ack());
    for (int i = 0; i < 3; ++i)
        e.sender.handle_nak(7);
    EXPECT_FALSE(e.sender.bytes_to_send());
    e.sender.handle_nak(7); // the fifth in a row
    EXPECT_EQ(e.sender.bytes_to_send(), hex("010101010100"));
}

TEST(Sender, ControlSlotKeepsOnlyTheLatestFrameAndPassesAheadOfPayload)
{
    Endpoint e;
    e.sender.send_raw_payload(QByteArray(10, 'a'));
    ASSERT_TRUE(e.sender.bytes_to_send()); // packet 1 in flight
    // Neither frame is fetched between these two calls, so the NAK overwrites the ACK.
    e.sender.send_ack_or_nak(ACK_TAG, 1);
    e.sender.send_ack_or_nak(NAK_TAG, 3);
    // The control frame leaves although packet 1 is still unacknowledged: waiting for an ACK holds
    // back payload packets, not control frames.
    EXPECT_EQ(e.sender.bytes_to_send(), control(NAK_TAG, 3));
    EXPECT_FALSE(e.sender.bytes_to_send());
    EXPECT_TRUE(e.log.lines.contains("INFO SEND: prepare NAK for seq_num 3"));
    // 8 bytes are the sequence number, the length, two payload bytes and two CRC bytes, plus one
    // byte of stuffing and the delimiter.
    EXPECT_TRUE(e.log.lines.contains("INFO SEND: bytes to send are ACK or NAK of 8 bytes"));
}

TEST(Sender, KnownControlFrames)
{
    Endpoint e;
    e.sender.send_ack_or_nak(ACK_TAG, 1);
    // 01 stands for the zero sequence number and 06 says that five non-zero bytes follow: length
    // 02, tag F0, number 01 and CRC 6D 80, high byte first.
    EXPECT_EQ(e.sender.bytes_to_send(), hex("010602F0016D8000"));
    e.sender.send_ack_or_nak(NAK_TAG, 1);
    EXPECT_EQ(e.sender.bytes_to_send(), hex("010602FD011BDC00"));
    e.sender.send_ack_or_nak(ACK_TAG, 0);
    // The acknowledged number 0 is a second zero in the packet, so it disappears into the code
    // byte 03 ahead of the CRC 7D A1.
    EXPECT_EQ(e.sender.bytes_to_send(), hex("010302F0037DA100"));
    e.sender.send_payload_size(PAYLOAD_SIZE_TAG);
    // Unstuffed, the payload is A1 00 08 00 00: the tag, then a big-endian 32-bit size of 524288.
    EXPECT_EQ(e.sender.bytes_to_send(), hex("010305A1020801036A9500"));
}

TEST(Sender, AbortWithNothingInFlightStillSendsAndWaits)
{
    Endpoint e;
    e.sender.abort();
    const auto bytes = e.sender.bytes_to_send();
    ASSERT_TRUE(bytes);
    // An abort is a numbered packet: sequence number 1, data_length 255 and the single payload
    // byte FF. Because it takes a number, it must be acknowledged like payload data, and the next
    // number is 2.
    EXPECT_EQ(*bytes, hex("0601FFFF2A3F00"));
    EXPECT_TRUE(e.sender.is_waiting_for_ack());
    EXPECT_FALSE(e.sender.bytes_to_send());
    e.sender.handle_ack(1);
    EXPECT_EQ(e.sender.seq_num(), 2);
    EXPECT_FALSE(e.sender.is_waiting_for_ack());
}

TEST(Sender, AbortReplacesTheRestOfAPayload)
{
    Endpoint e;
    e.sender.send_raw_payload(QByteArray(600, 'c'));
    ASSERT_TRUE(e.sender.bytes_to_send());
    e.sender.handle_ack(1);
    // Packets 2 and 3 of the payload are still unsent here. The abort takes number 2 in their
    // place.
    e.sender.abort();
    const Packet abort = Packet::decode(*e.sender.bytes_to_send());
    EXPECT_EQ(abort.seq_num(), 2);
    EXPECT_EQ(abort.data_length(), 255);
    e.sender.handle_ack(2);
    EXPECT_FALSE(e.sender.bytes_to_send()) << "the abandoned payload went on";
    // The abort has also freed the payload slot, so a new payload is accepted.
    EXPECT_TRUE(e.sender.send_raw_payload(QByteArray(3, 'd')));
}

TEST(Sender, SequenceNumberWrapsFrom255To1)
{
    Endpoint e;
    // 255 one-byte payloads use up the numbers 1 to 255. The next is 1 and not 0, since 0 belongs
    // to control and resync frames.
    for (int i = 0; i < 255; ++i) {
        ASSERT_TRUE(e.sender.send_raw_payload(QByteArray(1, 'z')));
        const Packet p = Packet::decode(*e.sender.bytes_to_send());
        ASSERT_EQ(p.seq_num(), i + 1);
        e.sender.handle_ack(p.seq_num());
    }
    EXPECT_EQ(e.sender.seq_num(), 1);
}

TEST(Sender, NextPayloadMayBeQueuedWhileTheLastPacketAwaitsItsAck)
{
    Endpoint e;
    ASSERT_TRUE(e.sender.send_raw_payload(QByteArray(300, 'a')));
    ASSERT_TRUE(e.sender.bytes_to_send());
    // 50 of the 300 bytes are still unsent, so the payload slot is taken and the call returns
    // false.
    EXPECT_FALSE(e.sender.send_raw_payload(QByteArray(5, 'b')));
    EXPECT_TRUE(
        e.log.lines.contains("ERROR SEND: Unable to encode new payload while payload encoding in progress"));
    e.sender.handle_ack(1);
    ASSERT_TRUE(e.sender.bytes_to_send()); // the last packet of the first payload
    EXPECT_TRUE(e.sender.send_raw_payload(QByteArray(5, 'b')));
    // Queued is not sent: the new payload waits until packet 2 is acknowledged, then leaves as
    // packet 3.
    EXPECT_FALSE(e.sender.bytes_to_send());
    e.sender.handle_ack(2);
    const Packet next = Packet::decode(*e.sender.bytes_to_send());
    EXPECT_EQ(next.seq_num(), 3);
    EXPECT_EQ(next.payload(), QByteArray(5, 'b'));
}

TEST(Sender, PayloadSizeExchangeBlocksPayloadsUntilAcknowledged)
{
    Endpoint e;
    e.sender.payload_size_request();
    // The wait begins with the request itself, before its frame has been fetched.
    EXPECT_TRUE(e.sender.is_waiting_for_ack());
    // The payload is queued during the exchange, but bytes_to_send holds it back until the
    // partner's size arrives.
    e.sender.send_raw_payload(QByteArray(4, 'p'));
    EXPECT_EQ(e.sender.bytes_to_send(), hex("010305A1020801036A9500"));
    EXPECT_FALSE(e.sender.bytes_to_send());
    e.sender.handle_timeout(); // the request goes out again
    EXPECT_EQ(e.sender.bytes_to_send(), hex("010305A1020801036A9500"));
    EXPECT_TRUE(e.sender.is_waiting_for_ack());
    // The size answer itself ends the wait; no separate ACK is needed.
    e.sender.handle_payload_size(PAYLOAD_SIZE_ACK_TAG, 1024);
    EXPECT_EQ(e.sender.remote_max_payload(), 1024u);
    EXPECT_FALSE(e.sender.is_waiting_for_ack());
    EXPECT_EQ(Packet::decode(*e.sender.bytes_to_send()).payload(), QByteArray(4, 'p'));
}

TEST(Sender, TimeoutResendsThePacketInFlight)
{
    Endpoint e;
    e.sender.send_raw_payload(QByteArray(20, 't'));
    const auto bytes = e.sender.bytes_to_send();
    e.sender.handle_timeout();
    // A time-out resends the same frame as a NAK would, but must not be reported as one.
    EXPECT_FALSE(e.sender.last_packet_nak());
    EXPECT_EQ(e.sender.bytes_to_send(), bytes);
}

TEST(Sender, RefusedSettingsAndArguments)
{
    Endpoint e;
    struct Case {
        std::function<void()> call;
        const char* text;
    };
    // A sequence number or tag has to fit in one byte, so 256 and -1 are refused.
    const Case cases[] = {
        { [&] { e.sender.set_max_nak(1); }, "Must support at least 1 NAK before resync" },
        { [&] { e.sender.set_max_nak(0); }, "Must support at least 1 NAK before resync" },
        { [&] { e.sender.send_ack_or_nak(ACK_TAG, 256); }, "Invalid seq_num for ACK" },
        { [&] { e.sender.send_ack_or_nak(ACK_TAG, -1); }, "Invalid seq_num for ACK" },
        { [&] { e.sender.send_ack_or_nak(256, 1); }, "Invalid tag" },
        { [&] { e.sender.send_payload_size(-1); }, "Invalid tag" },
    };
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const InvalidArgumentError& error) {
            EXPECT_STREQ(error.what(), c.text);
        }
    }
    // A refused call must change nothing: the limit keeps its value and no control frame is left
    // in the slot.
    EXPECT_EQ(e.sender.max_nak(), 4);
    EXPECT_FALSE(e.sender.bytes_to_send());
    e.sender.set_max_nak(2);
    EXPECT_EQ(e.sender.max_nak(), 2);
}

TEST(Sender, CborCommandIsValidatedBeforeItIsQueued)
{
    Endpoint e;
    QCborMap bad; // a command whose header is not an image header
    bad.insert(QStringLiteral("bu"), 4);
    bad.insert(QStringLiteral("h"), QByteArray::fromHex("00"));
    EXPECT_THROW(e.sender.send_cbor(bad), ValidationError);
    EXPECT_FALSE(e.sender.bytes_to_send());

    QCborMap command;
    command.insert(QStringLiteral("bu"), 4);
    // The header is CBOR itself: 83 opens an array of three, 00 is the integer 0, 58 20 starts a
    // byte string of 32 bytes and 45 one of 5 bytes. fromHex skips the spaces.
    command.insert(QStringLiteral("h"),
        QByteArray::fromHex("83 00 5820") + QByteArray(32, 'h') + QByteArray::fromHex("45")
            + QByteArray("magic"));
    ASSERT_TRUE(e.sender.send_cbor(command));
    // The command fits into one packet, so this payload is the complete message: the tag byte,
    // then the CBOR.
    const Packet p = Packet::decode(*e.sender.bytes_to_send());
    EXPECT_EQ(p.payload()->at(0), char(CBOR_TAG));
    EXPECT_EQ(p.payload()->mid(1), QCborValue(command).toCbor());
}

// Date-times leave as numeric epoch timestamps (tag 1), wherever they sit, never as text.
TEST(Sender, DateTimesAreEncodedAsEpochNumbers)
{
    const QDate day(2024, 1, 1);
    const QDateTime utc(day, QTime(0, 0), QTimeZone::utc());
    struct Case {
        const char* name;
        QCborValue value;
        const char* hex;
    };
    // c1 is tag 1 and 1a a 32-bit integer; 65920080 is 1704067200, midnight UTC on 1 January 2024.
    // 01:00 at an offset of 3600 seconds is the same instant. One second before 1970 is -1,
    // encoded as 20, and 1500 ms become the double 1.5. In the last row nothing is a date-time, so
    // the array must come out as plain CBOR.
    const Case cases[] = {
        { "UTC", QCborValue(utc), "c11a65920080" },
        { "no time zone is UTC", QCborValue(QDateTime(day, QTime(0, 0))), "c11a65920080" },
        { "other offset", QCborValue(QDateTime(day, QTime(1, 0), QTimeZone(3600))), "c11a65920080" },
        { "before 1970", QCborValue(QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59), QTimeZone::utc())),
            "c120" },
        { "fraction of a second", QCborValue(QDateTime::fromMSecsSinceEpoch(1500, QTimeZone::utc())),
            "c1fb3ff8000000000000" },
        { "inside a tag", QCborValue(QCborTag(40000), QCborValue(utc)), "d99c40c11a65920080" },
        { "other values unchanged", QCborArray { 1, -500, "x", QByteArray("y"), true, nullptr, 1.5 },
            "87013901f361784179f5f6fb3ff8000000000000" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sender::encode_cbor(c.value).toHex().toStdString(), c.hex) << c.name;

    // Through send_cbor, in a map whose key order is kept.
    Endpoint e;
    QCborMap answer;
    answer.insert(QStringLiteral("rc"), 0);
    answer.insert(QStringLiteral("t"), QCborArray { QCborValue(utc) });
    ASSERT_TRUE(e.sender.send_cbor(answer));
    const Packet p = Packet::decode(*e.sender.bytes_to_send());
    // 04 is the message tag and a2 a map of two entries, with "rc" (627263) before "t" (6174) as
    // inserted. 81 opens the array that holds the converted time.
    EXPECT_EQ(p.payload()->toHex(),
        QByteArray("04a26272630061748"
                   "1c11a65920080"));
}
