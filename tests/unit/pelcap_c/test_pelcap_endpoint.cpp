// Native endpoint: one side driven by hand-made frames.
#include "endpoint_harness.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace pelcap_test;

// Holds the fields of one decoded frame by value, so they outlive the buffer they were decoded in.
struct Decoded {
    std::uint8_t seq_num = 0;
    std::uint8_t data_length = 0;
    Bytes payload;
};

Decoded decode(const Bytes& frame)
{
    pelcap_packet packet {};
    std::array<std::uint8_t, 256> buffer {};
    // Not ASSERT_EQ, because GoogleTest's fatal checks can be used only in functions that return
    // void.
    EXPECT_EQ(
        pelcap_packet_decode(&packet, buffer.data(), buffer.size(), nullptr, frame.data(), frame.size()),
        PELCAP_OK);
    // The payload has to be copied here: it points into the local buffer, which is gone after the
    // return.
    return { packet.seq_num, packet.data_length,
        Bytes(packet.payload, packet.payload + packet.payload_length) };
}

TEST(PelcapEndpoint, InitAndNullArguments)
{
    pelcap_sender s {};
    pelcap_receiver r {};
    EXPECT_EQ(pelcap_endpoint_init(nullptr, &r), PELCAP_ERR_ARGUMENT);
    EXPECT_EQ(pelcap_endpoint_init(&s, nullptr), PELCAP_ERR_ARGUMENT);
    ASSERT_EQ(pelcap_endpoint_init(&s, &r), PELCAP_OK);
    // The halves refer to each other because what the receiver takes in, such as an ACK or a bad
    // CRC, changes what the sender does next.
    EXPECT_EQ(s.receiver, &r);
    EXPECT_EQ(r.sender, &s);
    EXPECT_EQ(s.seq_num, 1);
    EXPECT_EQ(r.expected_seq_num, 1);
    // 0 means that no packet is in flight; data packets are numbered from 1 to 255, so the value
    // stays free for this.
    EXPECT_EQ(s.inflight_seq_num, 0);

    const std::uint8_t byte = 1;
    std::array<std::uint8_t, 256> buffer {};
    EXPECT_EQ(pelcap_sender_prepare_payload(nullptr, &byte, 1), PELCAP_ERR_ARGUMENT);
    EXPECT_EQ(pelcap_sender_prepare_payload(&s, nullptr, 1), PELCAP_ERR_ARGUMENT);
    EXPECT_EQ(pelcap_sender_prepare_payload(&s, &byte, 0), PELCAP_ERR_TOO_SHORT);
    EXPECT_EQ(pelcap_sender_next_packet(nullptr, buffer.data(), 256).result, PELCAP_ERR_ARGUMENT);
    EXPECT_EQ(pelcap_sender_next_packet(&s, nullptr, 256).result, PELCAP_ERR_ARGUMENT);
    // Five bytes cannot hold even the smallest frame of six, so this is refused although there is
    // nothing to send.
    EXPECT_EQ(pelcap_sender_next_packet(&s, buffer.data(), 5).result, PELCAP_ERR_ARGUMENT);
    EXPECT_EQ(pelcap_receiver_process_data(nullptr, nullptr, buffer.data(), 8), PELCAP_ERR_ARGUMENT);
    EXPECT_EQ(pelcap_receiver_process_data(&r, nullptr, nullptr, 8), PELCAP_ERR_ARGUMENT);
    size_t next = 42;
    EXPECT_EQ(pelcap_receiver_process_data(&r, &next, buffer.data(), 5), PELCAP_ERR_TOO_SHORT);
    // Input shorter than any frame leaves the position alone; the same bytes can be offered again
    // with more behind them.
    EXPECT_EQ(next, 42u);
    const auto nothing = pelcap_sender_next_packet(&s, buffer.data(), 256);
    // Having nothing to send is not an error, so callers must look at the length as well as at the
    // result.
    EXPECT_EQ(nothing.result, PELCAP_OK);
    EXPECT_EQ(nothing.length, 0u);
}

// 600 bytes travel as packets of 250, 250 and 100 with data_length 251, 252 and 100. Each one has
// to be acknowledged before the next is handed out.
TEST(PelcapEndpoint, MultiPacketPayloadStopAndWait)
{
    Endpoint e;
    const Bytes payload = pattern(600, 1);
    ASSERT_EQ(pelcap_sender_prepare_payload(&e.sender, payload.data(), 600), PELCAP_OK);
    EXPECT_EQ(e.ready_calls, 1);
    // The sender holds one payload at a time and is busy from the moment it accepts one, even
    // before the first fetch.
    EXPECT_EQ(pelcap_sender_prepare_payload(&e.sender, payload.data(), 600), PELCAP_ERR_BUSY);

    Bytes first = e.fetch();
    ASSERT_EQ(first.size(), 256u);
    EXPECT_EQ(decode(first).seq_num, 1);
    EXPECT_EQ(decode(first).data_length, 251);
    EXPECT_TRUE(e.fetch().empty()) << "one packet in flight at a time";
    EXPECT_TRUE(pelcap_sender_awaiting_ack(&e.sender));
    EXPECT_EQ(pelcap_sender_prepare_payload(&e.sender, payload.data(), 600), PELCAP_ERR_BUSY);

    // Only an ACK with the number in flight counts. Accepting 7 here would give up packet 1 while
    // the partner may not have it.
    EXPECT_EQ(e.feed(ack_frame(7)), PELCAP_OK); // not the number in flight
    EXPECT_EQ(e.ack_calls, 0);
    EXPECT_EQ(e.feed(ack_frame(1)), PELCAP_OK);
    EXPECT_EQ(e.ack_calls, 1);
    const Bytes second = e.fetch();
    EXPECT_EQ(decode(second).seq_num, 2);
    EXPECT_EQ(decode(second).data_length, 252);

    // Time-out: the same frame again, byte for byte.
    pelcap_sender_handle_timeout(&e.sender);
    // A repeat must keep its number and content, or the partner could not recognise it as a
    // duplicate when only the ACK was lost.
    EXPECT_EQ(e.fetch(), second);
    // NAK for it: again the same frame.
    EXPECT_EQ(e.feed(nak_frame(2)), PELCAP_OK);
    EXPECT_EQ(e.fetch(), second);

    EXPECT_EQ(e.feed(ack_frame(2)), PELCAP_OK);
    const Bytes third = e.fetch();
    EXPECT_EQ(decode(third).seq_num, 3);
    EXPECT_EQ(decode(third).data_length, 100);
    EXPECT_EQ(decode(third).payload, Bytes(payload.begin() + 500, payload.end()));
    // All data has been handed out, but the payload is reported only after the ACK of its last
    // packet, since it may still have to be read for a repeat.
    EXPECT_TRUE(e.sent.empty());
    EXPECT_EQ(e.feed(ack_frame(3)), PELCAP_OK);
    ASSERT_EQ(e.sent.size(), 1u);
    // The owner gets back the very pointer it passed in, which tells it which buffer is free
    // again.
    EXPECT_EQ(e.sent[0], payload.data());
    EXPECT_EQ(e.sender.seq_num, 4);
    EXPECT_FALSE(pelcap_sender_awaiting_ack(&e.sender));
    EXPECT_TRUE(e.fetch().empty());
    // A late repeat of the last ACK changes nothing.
    EXPECT_EQ(e.feed(ack_frame(3)), PELCAP_OK);
    // Packet 3 is no longer in flight, so the repeated ACK must neither report the payload twice
    // nor move the number on.
    EXPECT_EQ(e.sent.size(), 1u);
    EXPECT_EQ(e.sender.seq_num, 4);
}

TEST(PelcapEndpoint, NextPayloadMayBeHandedOverFromTheCallbacks)
{
    // Static, so the lambda below can use it without a capture and still convert to a function
    // pointer.
    static Bytes second_payload = pattern(10, 2);
    Endpoint e;
    e.sender.ack_callback = [](pelcap_sender* s) {
        Endpoint::self(s)->ack_calls++;
        // Preparing must already succeed inside ack_callback: the ACK of the last packet has freed
        // the sender by then.
        EXPECT_EQ(pelcap_sender_prepare_payload(s, second_payload.data(), 10), PELCAP_OK);
    };
    const Bytes payload = pattern(20, 1);
    ASSERT_EQ(pelcap_sender_prepare_payload(&e.sender, payload.data(), 20), PELCAP_OK);
    EXPECT_EQ(decode(e.fetch()).seq_num, 1);
    EXPECT_EQ(e.feed(ack_frame(1)), PELCAP_OK);
    ASSERT_EQ(e.sent.size(), 1u) << "the finished payload is still reported";
    // The pointer reported must be that of the old payload, even though ack_callback has handed
    // over another one during the same ACK.
    EXPECT_EQ(e.sent[0], payload.data());
    const Decoded next = decode(e.fetch());
    // The number continues from the previous payload; a new payload does not start again at 1.
    EXPECT_EQ(next.seq_num, 2);
    EXPECT_EQ(next.payload, second_payload);
}

TEST(PelcapEndpoint, OutputBufferTooSmall)
{
    Endpoint e;
    const Bytes payload = pattern(300, 3);
    ASSERT_EQ(pelcap_sender_prepare_payload(&e.sender, payload.data(), 300), PELCAP_OK);
    std::array<std::uint8_t, 256> buffer {};
    // 300 bytes start with a full packet of 256, so this buffer is one byte short. The packet must
    // not count as sent: offset 0 and nothing in flight let the next fetch begin with it.
    auto r = pelcap_sender_next_packet(&e.sender, buffer.data(), 255);
    EXPECT_EQ(r.result, PELCAP_ERR_FRAMING);
    EXPECT_EQ(e.sender.packager.offset, 0u);
    EXPECT_EQ(e.sender.inflight_seq_num, 0);

    // A queued reply larger than the buffer stays queued.
    EXPECT_EQ(e.feed(frame_of(0, 5, { PELCAP_PAYLOAD_SIZE_TAG, 0, 0, 0, 1 })), PELCAP_OK);
    // Five payload bytes plus six of overhead.
    ASSERT_EQ(e.sender.control_length, 11);
    r = pelcap_sender_next_packet(&e.sender, buffer.data(), 10);
    // A buffer of 10 passes the minimum of six bytes but cannot take this reply. Dropping the
    // reply would leave the partner without an answer, so it has to wait.
    EXPECT_EQ(r.result, PELCAP_ERR_BUFFER_FULL);
    EXPECT_EQ(e.sender.control_length, 11);
    // The reply goes out before the payload packet that was queued earlier.
    EXPECT_EQ(e.fetch().size(), 11u);
    EXPECT_EQ(e.fetch().size(), 256u);
}

// One frame in, at most one reply out. Bad numbers and unknown control packets are answered with a
// NAK naming the number the receiver expects; frames with a broken length, broken framing or no
// delimiter get no answer.
TEST(PelcapEndpoint, ReceiverReplies)
{
    struct Case {
        const char* name;
        Bytes frame;
        pelcap_result result;
        // The answer to the size request carries 0, 0, 4, 0, which is 1024, the capacity of this
        // endpoint, and not the 4096 asked for. The reply to a resync is the ACK of 0.
        Bytes reply; // empty: none
    } cases[] = {
        { "payload 1 accepted", frame_of(1, 3, { 9, 8, 7 }), PELCAP_OK, ack_frame(1) },
        { "unexpected number", frame_of(5, 1, { 1 }), PELCAP_ERR_UNEXPECTED, nak_frame(1) },
        { "resync", { 1, 1, 1, 1, 1, 0 }, PELCAP_OK, { 0x01, 0x03, 0x02, 0xF0, 0x03, 0x7D, 0xA1, 0x00 } },
        { "size request", frame_of(0, 5, { PELCAP_PAYLOAD_SIZE_TAG, 0, 0, 16, 0 }), PELCAP_OK,
            frame_of(0, 5, { PELCAP_PAYLOAD_SIZE_ACK_TAG, 0, 0, 4, 0 }) },
        { "size acknowledgement", frame_of(0, 5, { PELCAP_PAYLOAD_SIZE_ACK_TAG, 0, 0, 16, 0 }), PELCAP_OK,
            {} },
        { "unknown control", frame_of(0, 1, { 0x33 }), PELCAP_ERR_UNEXPECTED, nak_frame(1) },
        { "unknown two-byte control", frame_of(0, 2, { 0x33, 1 }), PELCAP_ERR_UNEXPECTED, nak_frame(1) },
        { "ack", ack_frame(1), PELCAP_OK, {} },
        { "nak", nak_frame(1), PELCAP_OK, {} },
        { "length wrong", { 0x01, 0x06, 0x03, 0xF0, 0x01, 0x5A, 0xB0, 0x00 }, PELCAP_ERR_LENGTH, {} },
        { "framing", { 0x01, 0x07, 0x02, 0xF0, 0x01, 0x6D, 0x80, 0x00 }, PELCAP_ERR_FRAMING, {} },
        { "no delimiter", { 0x01, 0x07, 0x02, 0xF0, 0x01, 0x6D, 0x80 }, PELCAP_ERR_INCOMPLETE, {} },
    };
    for (const auto& c : cases) {
        // A new endpoint for every case, so the expected number is 1 each time and no reply is
        // left over from the case before.
        Endpoint e(1024);
        EXPECT_EQ(e.feed(c.frame), c.result) << c.name;
        const std::vector<Bytes> out = e.fetch_all();
        if (c.reply.empty()) {
            EXPECT_TRUE(out.empty()) << c.name;
        } else {
            ASSERT_EQ(out.size(), 1u) << c.name;
            EXPECT_EQ(out[0], c.reply) << c.name;
        }
    }
}

TEST(PelcapEndpoint, CrcErrorQueuesNakAheadOfPayload)
{
    Endpoint e;
    const Bytes payload = pattern(40, 4);
    ASSERT_EQ(pelcap_sender_prepare_payload(&e.sender, payload.data(), 40), PELCAP_OK);
    ASSERT_EQ(e.feed(frame_of(1, 2, { 5, 6 })), PELCAP_OK);
    // The ACK is fetched first although the payload was queued earlier, so the payload is still
    // waiting when the damaged frame arrives.
    e.fetch(); // ACK 1
    Bytes damaged = frame_of(2, 4, { 1, 2, 3, 4 });
    // Index 4 is the second payload byte, behind the code byte, number, data_length and first
    // payload byte. 0x02 becomes 0x12, which is still nonzero, so the framing stays valid and only
    // the CRC fails.
    damaged[4] ^= 0x10;
    size_t next = 0;
    EXPECT_EQ(e.feed(damaged, &next), PELCAP_ERR_CRC);
    // The damaged frame is passed as a whole, and reading continues with what follows it.
    EXPECT_EQ(next, damaged.size());
    const Bytes nak = e.fetch();
    // The NAK names packet 2, the one the receiver is waiting for, after packet 1 was accepted
    // above.
    EXPECT_EQ(nak, nak_frame(2));
    EXPECT_EQ(nak.size(), 8u);
    EXPECT_EQ(decode(e.fetch()).payload, payload);
}

TEST(PelcapEndpoint, DuplicateIsAcknowledgedNotDelivered)
{
    Endpoint e;
    const Bytes frame = frame_of(1, 10, pattern(10, 5));
    EXPECT_EQ(e.feed(frame), PELCAP_OK);
    Bytes got;
    ASSERT_TRUE(e.take_payload(got));
    EXPECT_EQ(got, pattern(10, 5));
    const std::uint8_t* p = nullptr;
    size_t n = 0;
    ASSERT_EQ(pelcap_receiver_last_payload(&e.receiver, &p, &n), PELCAP_OK);
    // The first two decoded bytes are the number and data_length. As nothing is copied, the
    // payload has to be used before the next frame is decoded into the same buffer.
    EXPECT_EQ(p, e.receiver.decode_buffer + 2) << "a one-packet payload is delivered in place";
    EXPECT_EQ(n, 10u);
    // Empties the sender, so the next fetch shows the answer to the repeat and not the first ACK.
    e.fetch_all();

    // A repeat means the first ACK was probably lost. It is acknowledged again so the partner can
    // go on, but not delivered, or the owner would get the payload twice.
    EXPECT_EQ(e.feed(frame), PELCAP_DUPLICATE);
    EXPECT_FALSE(e.take_payload(got));
    EXPECT_EQ(e.fetch(), ack_frame(1));
    EXPECT_EQ(e.receiver.expected_seq_num, 2);

    // Same number, other content: not a duplicate but out of order.
    EXPECT_EQ(e.feed(frame_of(1, 10, pattern(10, 6))), PELCAP_ERR_UNEXPECTED);
    EXPECT_FALSE(e.take_payload(got)) << "a refused packet is never reported as a payload";
    EXPECT_EQ(e.fetch(), nak_frame(2));

    // After a control packet there is no payload.
    EXPECT_EQ(e.feed(ack_frame(9)), PELCAP_OK);
    // The last payload is available only until another frame is processed, whatever that frame is.
    EXPECT_EQ(pelcap_receiver_last_payload(&e.receiver, &p, &n), PELCAP_ERR_NO_DATA);
}

TEST(PelcapEndpoint, ReassemblyStartsAfreshAfterACompletedPayload)
{
    // The capacity of 1000 fits the largest payload exactly. 600 bytes followed by 1000 would
    // overflow it if the second payload were appended instead of starting at the front.
    Endpoint e(1000);
    std::uint8_t seq = 1;
    for (const size_t size : { 600u, 1000u, 10u, 251u, 500u }) {
        const Bytes payload = pattern(size, static_cast<unsigned>(size));
        // Each packager takes over the number at which the previous one stopped, because the
        // receiver goes on counting across payloads.
        pelcap_packager packager { payload.data(), static_cast<std::uint32_t>(size), 0, seq };
        pelcap_result last = PELCAP_OK;
        for (;;) {
            std::array<std::uint8_t, 256> frame {};
            const auto r = pelcap_package_next_packet(&packager, frame.data(), frame.size());
            if (r.result != PELCAP_OK)
                break;
            last = e.feed(Bytes(frame.begin(), frame.begin() + static_cast<long>(r.length)));
            if (packager.offset < packager.length) {
                EXPECT_EQ(last, PELCAP_PAYLOAD_INCOMPLETE);
                const std::uint8_t* p = nullptr;
                size_t n = 0;
                EXPECT_EQ(pelcap_receiver_last_payload(&e.receiver, &p, &n), PELCAP_PAYLOAD_INCOMPLETE);
                // While a payload is incomplete, the length reported is the number of bytes
                // gathered so far: 250 after the first packet, 500 after the second.
                EXPECT_EQ(n, packager.offset);
            }
            e.fetch_all();
        }
        seq = packager.seq_num;
        // The loop leaves the result of the final packet in last; only that one completes the
        // payload.
        ASSERT_EQ(last, PELCAP_OK) << size;
        Bytes got;
        ASSERT_TRUE(e.take_payload(got)) << size;
        EXPECT_EQ(got, payload) << size;
        // An ACK arriving in between does not bring the old payload back.
        e.feed(ack_frame(200));
        EXPECT_FALSE(e.take_payload(got));
    }
}

TEST(PelcapEndpoint, OversizedPayloadIsDiscardedWhole)
{
    Endpoint e(300);
    const Bytes big = pattern(800, 7);
    pelcap_packager packager { big.data(), 800, 0, 1 };
    std::vector<Bytes> frames;
    for (;;) {
        std::array<std::uint8_t, 256> frame {};
        const auto r = pelcap_package_next_packet(&packager, frame.data(), frame.size());
        if (r.result != PELCAP_OK)
            break;
        frames.emplace_back(frame.begin(), frame.begin() + static_cast<long>(r.length));
    }
    // 800 bytes make packets of 250, 250, 250 and 50, numbered 1 to 4.
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(e.feed(frames[0]), PELCAP_PAYLOAD_INCOMPLETE);
    EXPECT_EQ(e.fetch(), ack_frame(1));
    EXPECT_EQ(e.feed(frames[1]), PELCAP_ERR_BUFFER_FULL) << "250 + 250 > 300";
    EXPECT_TRUE(e.fetch().empty()) << "no reply to the packet that does not fit";
    // The packet counts as received although its data is thrown away, so the number moves on.
    EXPECT_EQ(e.receiver.expected_seq_num, 3);
    // Without a reply the partner times out and repeats packet 2. It is now a known number and
    // gets its ACK, so the transfer does not stall on a payload that cannot be stored.
    EXPECT_EQ(e.feed(frames[1]), PELCAP_DUPLICATE) << "the retransmission";
    EXPECT_EQ(e.fetch(), ack_frame(2));
    // From here on the rest of the payload is refused and acknowledged at once, which lets the
    // partner finish sending it.
    EXPECT_EQ(e.feed(frames[2]), PELCAP_ERR_BUFFER_FULL);
    EXPECT_EQ(e.fetch(), ack_frame(3));
    EXPECT_EQ(e.feed(frames[3]), PELCAP_ERR_BUFFER_FULL) << "the last packet ends the discarded payload";
    EXPECT_EQ(e.fetch(), ack_frame(4));
    Bytes got;
    EXPECT_FALSE(e.take_payload(got));

    // The next payload fits and arrives whole.
    const Bytes small = pattern(280, 8);
    // Starts at 5 because packets 1 to 4 were all counted. 280 bytes fit only if the discarded
    // payload has left nothing behind in the area of 300.
    pelcap_packager next { small.data(), 280, 0, 5 };
    std::array<std::uint8_t, 256> frame {};
    auto r = pelcap_package_next_packet(&next, frame.data(), frame.size());
    EXPECT_EQ(
        e.feed(Bytes(frame.begin(), frame.begin() + static_cast<long>(r.length))), PELCAP_PAYLOAD_INCOMPLETE);
    r = pelcap_package_next_packet(&next, frame.data(), frame.size());
    EXPECT_EQ(e.feed(Bytes(frame.begin(), frame.begin() + static_cast<long>(r.length))), PELCAP_OK);
    ASSERT_TRUE(e.take_payload(got));
    EXPECT_EQ(got, small);

    // Without a reassembly area a multi-packet payload cannot be taken at all.
    Endpoint none(0);
    none.receiver.payload_buffer = nullptr;
    none.receiver.payload_capacity = 4096; // ignored without a buffer
    // The first packet of a longer payload is refused at once, since the decode buffer can hold
    // only a single packet.
    EXPECT_EQ(none.feed(frames[0]), PELCAP_ERR_BUFFER_FULL);
}

TEST(PelcapEndpoint, AbortReplacesTheRestOfThePayload)
{
    Endpoint e;
    const Bytes payload = pattern(700, 9);
    ASSERT_EQ(pelcap_sender_prepare_payload(&e.sender, payload.data(), 700), PELCAP_OK);
    EXPECT_EQ(decode(e.fetch()).seq_num, 1);

    // Requested while packet 1 awaits its ACK, which then times out: packet 1 goes out again
    // first, so the abort carries the number the partner expects after it.
    pelcap_sender_abort_payload(&e.sender);
    // The abort is a packet with a number of its own, so it has to wait while packet 1 is in
    // flight.
    EXPECT_TRUE(e.fetch().empty());
    pelcap_sender_handle_timeout(&e.sender);
    EXPECT_EQ(decode(e.fetch()).data_length, 251);
    e.feed(ack_frame(1));
    const Bytes abort = e.fetch();
    // The abort takes number 2, which the second data packet would have had, and carries
    // data_length 255 with the single byte 0xFF.
    EXPECT_EQ(abort, frame_of(2, 255, { 0xFF }));
    EXPECT_EQ(e.sender.abort_state, PELCAP_ABORT_SENT);
    // The sender stays busy until the abort is acknowledged; a new payload before that would
    // compete with it for the same number.
    EXPECT_EQ(pelcap_sender_prepare_payload(&e.sender, payload.data(), 10), PELCAP_ERR_BUSY);

    // Lost: the abort is sent again after a time-out and after a NAK for it.
    pelcap_sender_handle_timeout(&e.sender);
    // The abort is kept for repeats like a data packet and comes back unchanged, with the same
    // number.
    EXPECT_EQ(e.fetch(), abort);
    e.feed(nak_frame(2));
    EXPECT_EQ(e.fetch(), abort);
    EXPECT_TRUE(e.sent.empty());
    e.feed(ack_frame(2));
    ASSERT_EQ(e.sent.size(), 1u);
    // A null pointer tells the owner that the payload ended by an abort and was not delivered.
    EXPECT_EQ(e.sent[0], nullptr);
    EXPECT_EQ(e.sender.seq_num, 3);
    // Cleared with the ACK, or the next payload would be aborted as well.
    EXPECT_EQ(e.sender.abort_state, PELCAP_ABORT_NONE);
    EXPECT_TRUE(e.fetch().empty());

    // An abort with nothing in progress does nothing; one requested while only the last
    // packet awaits its ACK lapses.
    pelcap_sender_abort_payload(&e.sender);
    EXPECT_TRUE(e.fetch().empty());
    ASSERT_EQ(pelcap_sender_prepare_payload(&e.sender, payload.data(), 10), PELCAP_OK);
    EXPECT_EQ(decode(e.fetch()).data_length, 10);
    pelcap_sender_abort_payload(&e.sender);
    e.feed(ack_frame(3));
    // Every byte had been sent by the time of the request, so the ACK completes the payload and it
    // is reported with its own pointer instead of null.
    EXPECT_EQ(e.sent.back(), payload.data());
    EXPECT_TRUE(e.fetch().empty());
    EXPECT_EQ(pelcap_sender_prepare_payload(&e.sender, payload.data(), 10), PELCAP_OK);
    EXPECT_EQ(decode(e.fetch()).data_length, 10) << "the next payload is not aborted";
}

TEST(PelcapEndpoint, ReceivedAbortDiscardsPartialPayloadAndRepeatIsDuplicate)
{
    Endpoint e;
    const Bytes payload = pattern(600, 10);
    EXPECT_EQ(
        e.feed(frame_of(1, 251, Bytes(payload.begin(), payload.begin() + 250))), PELCAP_PAYLOAD_INCOMPLETE);
    const Bytes abort = frame_of(2, 255, { 0xFF });
    EXPECT_EQ(e.feed(abort), PELCAP_OK);
    // The 250 bytes gathered so far are dropped, so the next payload starts at the front of the
    // area.
    EXPECT_EQ(e.receiver.payload_fill, 0u);
    Bytes got;
    EXPECT_FALSE(e.take_payload(got));
    e.fetch_all();
    // An abort takes part in duplicate detection like a data packet: if its ACK is lost, the
    // repeat is acknowledged and nothing else happens.
    EXPECT_EQ(e.feed(abort), PELCAP_DUPLICATE);
    EXPECT_EQ(e.fetch(), ack_frame(2));
    EXPECT_EQ(e.feed(frame_of(3, 4, { 1, 2, 3, 4 })), PELCAP_OK);
    ASSERT_TRUE(e.take_payload(got));
    EXPECT_EQ(got, Bytes({ 1, 2, 3, 4 }));
}

// A resynchronisation from the partner ends the session: the payload being sent (begun or
// only queued) is dropped, not replayed into the new session, and the owner is told.
TEST(PelcapEndpoint, ReceivedResyncResetsBothHalvesAndDropsThePayload)
{
    struct Case {
        const char* name;
        size_t size;
        int packets_acked; // before the resynchronisation; -1: nothing handed out
    };
    const Case cases[] = {
        { "middle of a multi-packet payload", 600, 1 },
        { "last packet unacknowledged", 5, 0 },
        { "queued, nothing handed out", 5, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Endpoint e;
        // Two received packets move the expected number to 3, so the reset to 1 further down can
        // be seen.
        e.feed(frame_of(1, 1, { 1 }));
        e.feed(frame_of(2, 1, { 2 }));
        e.fetch_all();
        const Bytes payload = pattern(c.size, 11);
        ASSERT_EQ(pelcap_sender_prepare_payload(&e.sender, payload.data(), std::uint32_t(c.size)), PELCAP_OK);
        // With one packet acknowledged, packet 2 is in flight when the resync arrives; with 0 it
        // is packet 1. For -1 neither this loop nor the check after it fetches anything.
        for (int n = 1; n <= c.packets_acked; ++n) {
            e.fetch();
            e.feed(ack_frame(std::uint8_t(n)));
        }
        if (c.packets_acked >= 0) {
            EXPECT_EQ(decode(e.fetch()).seq_num, c.packets_acked + 1);
        }

        EXPECT_EQ(e.feed({ 1, 1, 1, 1, 1, 0 }), PELCAP_OK);
        EXPECT_EQ(e.receiver.expected_seq_num, 1);
        EXPECT_EQ(e.sender.seq_num, 1);
        // This is the ACK of 0, the answer the partner needs before it may send data in the new
        // session.
        EXPECT_EQ(e.fetch(), Bytes({ 0x01, 0x03, 0x02, 0xF0, 0x03, 0x7D, 0xA1, 0x00 }));
        EXPECT_TRUE(e.fetch().empty()) << "the old payload is not replayed";
        EXPECT_FALSE(pelcap_sender_awaiting_ack(&e.sender));
        // Reported exactly once and through the dropped list only, so the owner can tell it from a
        // delivered payload.
        ASSERT_EQ(e.dropped, std::vector<const std::uint8_t*>({ payload.data() }));
        EXPECT_TRUE(e.sent.empty());

        // The owner may hand it over again; it goes out numbered from 1.
        ASSERT_EQ(pelcap_sender_prepare_payload(&e.sender, payload.data(), std::uint32_t(c.size)), PELCAP_OK);
        const Decoded again = decode(e.fetch());
        EXPECT_EQ(again.seq_num, 1);
        // The payload starts again from its first byte, even where packet 1 had already been
        // acknowledged in the old session.
        EXPECT_EQ(again.payload, Bytes(payload.begin(), payload.begin() + std::min<long>(250, long(c.size))));
    }
}

TEST(PelcapEndpoint, OwnResyncNumbersFromOneAfterAckOfZero)
{
    Endpoint e;
    // Some traffic first so both numbers are well away from 1.
    for (std::uint8_t n = 1; n <= 4; ++n) {
        const Bytes one { n };
        ASSERT_EQ(pelcap_sender_prepare_payload(&e.sender, one.data(), 1), PELCAP_OK);
        e.fetch();
        e.feed(ack_frame(n));
        // Traffic in the other direction raises the expected number as well; after four rounds
        // both numbers are 5.
        e.feed(frame_of(n, 1, { n }));
        e.fetch_all();
    }
    ASSERT_EQ(e.sender.seq_num, 5);
    ASSERT_EQ(e.receiver.expected_seq_num, 5);

    const Bytes payload = pattern(600, 12);
    ASSERT_EQ(pelcap_sender_prepare_payload(&e.sender, payload.data(), 600), PELCAP_OK);
    EXPECT_EQ(decode(e.fetch()).seq_num, 5);
    e.feed(ack_frame(5));
    EXPECT_EQ(decode(e.fetch()).seq_num, 6);

    ASSERT_EQ(pelcap_sender_request_resync(&e.sender), PELCAP_OK);
    // The sender's own number changes only with the ACK of 0, but the receiver must be ready for
    // packet 1 before that, because the partner may start its new numbering as soon as it has seen
    // the resync.
    EXPECT_EQ(e.receiver.expected_seq_num, 1) << "the own receiver is reset at once";
    // A reply queued after the request does not displace the resync frame.
    e.feed(frame_of(1, 1, { 9 }));
    // The resync has to be the first frame out: a reply sent ahead of it would be read by a
    // partner still in the old session.
    EXPECT_EQ(e.fetch(), Bytes({ 1, 1, 1, 1, 1, 0 }));
    EXPECT_EQ(e.fetch(), ack_frame(1));
    EXPECT_TRUE(e.fetch().empty()) << "payload packets wait for the ACK of 0";
    EXPECT_TRUE(pelcap_sender_awaiting_ack(&e.sender));

    // Not answered in time: the resync goes out again.
    pelcap_sender_handle_timeout(&e.sender);
    EXPECT_EQ(e.fetch(), Bytes({ 1, 1, 1, 1, 1, 0 }));

    // The ACK of 0 ends the old session: the begun payload is dropped and reported.
    EXPECT_TRUE(e.dropped.empty());
    e.feed(ack_frame(0));
    EXPECT_EQ(e.sender.seq_num, 1);
    // Packet 1, accepted while the resync was pending, had moved the receiver on, so this number
    // has to be back at 1 as well.
    EXPECT_EQ(e.receiver.expected_seq_num, 1);
    EXPECT_TRUE(e.fetch().empty()) << "the old payload is not replayed";
    ASSERT_EQ(e.dropped, std::vector<const std::uint8_t*>({ payload.data() }));

    // Handed over again, it goes out from its first byte numbered from 1.
    ASSERT_EQ(pelcap_sender_prepare_payload(&e.sender, payload.data(), 600), PELCAP_OK);
    // Packets 5 and 6 had carried bytes of this payload before; none of that progress may carry
    // over.
    const Decoded restarted = decode(e.fetch());
    EXPECT_EQ(restarted.seq_num, 1);
    EXPECT_EQ(restarted.data_length, 251);
    EXPECT_EQ(restarted.payload, Bytes(payload.begin(), payload.begin() + 250));

    // A repeated ACK of 0 (the answer to the second resync frame) does not move the sender.
    e.feed(ack_frame(0));
    // Packet 1 is in flight now. Taking the second ACK of 0 as another confirmation would drop the
    // payload that has just been restarted.
    EXPECT_EQ(e.sender.seq_num, 1);
    EXPECT_TRUE(e.fetch().empty());
    e.feed(ack_frame(1));
    e.feed(ack_frame(2)); // too early: not in flight yet
    // Had the early ACK of 2 been remembered, packet 2 would be skipped and its 250 bytes lost.
    EXPECT_EQ(decode(e.fetch()).seq_num, 2);
    e.feed(ack_frame(2));
    EXPECT_EQ(decode(e.fetch()).seq_num, 3);
    e.feed(ack_frame(3));
    // Four one-byte payloads from the loop at the start and this one; the dropped attempt does not
    // count as sent.
    ASSERT_EQ(e.sent.size(), 5u);
    EXPECT_EQ(e.sent.back(), payload.data());
    EXPECT_EQ(e.dropped.size(), 1u);
}

// A payload handed over while the own resynchronisation waits for its answer was never part
// of the old session: it is kept and goes out first in the new one.
TEST(PelcapEndpoint, PayloadQueuedDuringOwnResyncIsKept)
{
    Endpoint e;
    ASSERT_EQ(pelcap_sender_request_resync(&e.sender), PELCAP_OK);
    EXPECT_EQ(e.fetch(), Bytes({ 1, 1, 1, 1, 1, 0 }));
    const Bytes payload = pattern(20, 14);
    ASSERT_EQ(pelcap_sender_prepare_payload(&e.sender, payload.data(), 20), PELCAP_OK);
    // Accepted, but held back until the ACK of 0, because its number would otherwise belong to the
    // old session.
    EXPECT_TRUE(e.fetch().empty());
    e.feed(ack_frame(0));
    // Only a payload begun or queued before the request is dropped; this one came after it.
    EXPECT_TRUE(e.dropped.empty());
    const Decoded first = decode(e.fetch());
    EXPECT_EQ(first.seq_num, 1);
    EXPECT_EQ(first.payload, payload);
}

TEST(PelcapEndpoint, AckOfZeroWithoutResyncDoesNotAdvance)
{
    Endpoint e;
    // With nothing in flight inflight_seq_num is 0 as well, so comparing the numbers alone would
    // take this for a match and advance the sender.
    e.feed(ack_frame(0));
    EXPECT_EQ(e.sender.seq_num, 1);
    EXPECT_EQ(e.ack_calls, 0);
    const Bytes payload = pattern(5, 13);
    ASSERT_EQ(pelcap_sender_prepare_payload(&e.sender, payload.data(), 5), PELCAP_OK);
    EXPECT_EQ(decode(e.fetch()).seq_num, 1);
    e.feed(ack_frame(0));
    // Packet 1 stays in flight and can still be repeated.
    EXPECT_EQ(e.sender.inflight_seq_num, 1);
    EXPECT_TRUE(e.sent.empty());
}

TEST(PelcapEndpoint, SequenceNumbersWrapFrom255To1)
{
    Endpoint e;
    const Bytes one { 0x42 };
    // 255 rounds use up all numbers and the 256th has to come back to 1, so a wrap to 0 or an
    // overflow of the byte would be caught.
    for (int i = 1; i <= 256; ++i) {
        ASSERT_EQ(pelcap_sender_prepare_payload(&e.sender, one.data(), 1), PELCAP_OK);
        const Decoded d = decode(e.fetch());
        ASSERT_EQ(d.seq_num, i <= 255 ? i : 1);
        e.feed(ack_frame(d.seq_num));
        // The packets carry the same byte in every round, so the number is what sets them apart.
        // After 255 the receiver must take 1 as new and not as a repeat.
        ASSERT_EQ(e.feed(frame_of(d.seq_num, 1, one)), PELCAP_OK) << i;
        e.fetch_all();
    }
    // Number 1 was used in the last round, so both sides now stand at 2.
    EXPECT_EQ(e.sender.seq_num, 2);
    EXPECT_EQ(e.receiver.expected_seq_num, 2);
}

TEST(PelcapEndpoint, ResetKeepsCallbacksAndBuffers)
{
    Endpoint e;
    const Bytes payload = pattern(300, 14);
    ASSERT_EQ(pelcap_sender_prepare_payload(&e.sender, payload.data(), 300), PELCAP_OK);
    e.fetch();
    // Leaves a partly gathered payload and a queued ACK behind, while packet 1 of the own payload
    // is in flight, so the reset has something to clear in each place.
    e.feed(frame_of(1, 251, pattern(250, 1)));
    pelcap_endpoint_reset(&e.sender, &e.receiver);
    EXPECT_EQ(e.sender.seq_num, 1);
    EXPECT_EQ(e.sender.inflight_seq_num, 0);
    EXPECT_EQ(e.sender.control_length, 0);
    EXPECT_EQ(e.receiver.expected_seq_num, 1);
    EXPECT_EQ(e.receiver.payload_fill, 0u);
    // The reset ends the session but keeps what the owner set up, so the buffer and callbacks need
    // not be assigned again.
    EXPECT_EQ(e.receiver.payload_buffer, e.area.data());
    EXPECT_NE(e.sender.ready_callback, nullptr);
    EXPECT_TRUE(e.fetch().empty());
    // Accepted instead of PELCAP_ERR_BUSY: the payload from before the reset no longer occupies
    // the sender.
    EXPECT_EQ(pelcap_sender_prepare_payload(&e.sender, payload.data(), 300), PELCAP_OK);
}

} // namespace

namespace {

// An owner that fetches from inside ready_callback, as the callbacks are allowed to.
struct CallbackOwner {
    Endpoint endpoint;
    std::vector<Bytes> wire;

    CallbackOwner()
    {
        // Callbacks installed here receive the owner instead of the Endpoint, so they must cast
        // user_data to CallbackOwner.
        endpoint.sender.user_data = this;
        endpoint.sender.ready_callback = [](pelcap_sender* s) {
            auto* owner = static_cast<CallbackOwner*>(s->user_data);
            std::array<std::uint8_t, 256> buffer {};
            // Runs until the sender has nothing more to give. The test on length is needed because
            // an idle sender still answers PELCAP_OK.
            for (;;) {
                const auto r = pelcap_sender_next_packet(s, buffer.data(), buffer.size());
                if (r.result != PELCAP_OK || r.length == 0)
                    break;
                owner->wire.emplace_back(buffer.begin(), buffer.begin() + static_cast<long>(r.length));
            }
        };
        // With these two cleared an ordinary ACK makes no call into the owner, so wire grows only
        // through ready_callback.
        endpoint.sender.ack_callback = nullptr;
        endpoint.sender.payload_sent_callback = nullptr;
    }
};

TEST(PelcapEndpoint, FramesFetchedFromTheReadyCallback)
{
    CallbackOwner owner;
    const Bytes payload = pattern(300, 15);
    ASSERT_EQ(pelcap_sender_prepare_payload(&owner.endpoint.sender, payload.data(), 300), PELCAP_OK);
    // The frame is already there when the prepare call returns, since ready_callback runs inside
    // it. The second packet stays back until the ACK, which ends the loop after one frame.
    ASSERT_EQ(owner.wire.size(), 1u);
    EXPECT_EQ(decode(owner.wire[0]).data_length, 251);

    // A reply and, after the ACK, nothing until the owner asks (only ack_callback is called).
    owner.endpoint.feed(frame_of(1, 2, { 7, 7 }));
    // The queued reply triggers ready_callback too. Packet 1 is still in flight, so the ACK is the
    // only frame added.
    ASSERT_EQ(owner.wire.size(), 2u);
    EXPECT_EQ(owner.wire[1], ack_frame(1));
    owner.endpoint.feed(ack_frame(1));
    // An ACK does not call ready_callback, although packet 2 could go now; an owner without
    // ack_callback has to fetch again by itself.
    EXPECT_EQ(owner.wire.size(), 2u);
    // A time-out of the next packet makes the callback send it again.
    const Bytes second = owner.endpoint.fetch();
    EXPECT_EQ(decode(second).data_length, 50);
    pelcap_sender_handle_timeout(&owner.endpoint.sender);
    // Packet 2 was fetched directly and is not in wire, so the third entry can only be its repeat
    // after the time-out.
    ASSERT_EQ(owner.wire.size(), 3u);
    EXPECT_EQ(owner.wire[2], second);
}

} // namespace
