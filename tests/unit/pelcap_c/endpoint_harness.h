// A native endpoint with the owner-side bookkeeping the tests need.
#pragma once

#include <pelcap_c.h>

#include <array>
#include <cstdint>
#include <vector>

namespace pelcap_test {

using Bytes = std::vector<std::uint8_t>;

// Joins a linked sender and receiver to counters and pointer lists that the callbacks fill, so a
// test can feed hand-made frames in, fetch frames out and check what the owner was told.
struct Endpoint {
    pelcap_sender sender {};
    pelcap_receiver receiver {};
    // The receiver keeps a raw pointer into this vector, so it must not be resized after
    // construction.
    std::vector<std::uint8_t> area;
    int ready_calls = 0;
    int ack_calls = 0;
    std::vector<const std::uint8_t*> sent; // payload-sent callback arguments
    std::vector<const std::uint8_t*> dropped; // payload-dropped callback arguments

    explicit Endpoint(size_t capacity = 4096)
        : area(capacity)
    {
        // Linking comes first, so nothing it writes can undo the callbacks and buffer set below.
        pelcap_endpoint_init(&sender, &receiver);
        sender.user_data = this;
        // The lambdas capture nothing because the fields are plain function pointers; they find
        // this object through user_data.
        sender.ready_callback = [](pelcap_sender* s) { self(s)->ready_calls++; };
        sender.ack_callback = [](pelcap_sender* s) { self(s)->ack_calls++; };
        sender.payload_sent_callback
            = [](pelcap_sender* s, const std::uint8_t* payload) { self(s)->sent.push_back(payload); };
        sender.payload_dropped_callback
            = [](pelcap_sender* s, const std::uint8_t* payload) { self(s)->dropped.push_back(payload); };
        receiver.payload_buffer = area.data();
        receiver.payload_capacity = area.size();
    }
    // A copy would keep user_data and the sender and receiver links pointing into the old object.
    Endpoint(const Endpoint&) = delete;
    Endpoint& operator=(const Endpoint&) = delete;

    static Endpoint* self(pelcap_sender* s) { return static_cast<Endpoint*>(s->user_data); }

    // One fetch; empty when there is nothing to send.
    Bytes fetch()
    {
        std::array<std::uint8_t, 256> buffer {};
        const auto r = pelcap_sender_next_packet(&sender, buffer.data(), buffer.size());
        // An idle sender answers PELCAP_OK with length 0, which also ends up as an empty vector.
        // Tests that must tell an error from silence call pelcap_sender_next_packet themselves.
        if (r.result != PELCAP_OK)
            return {};
        return Bytes(buffer.begin(), buffer.begin() + static_cast<long>(r.length));
    }

    // Every frame waiting now, in order.
    std::vector<Bytes> fetch_all()
    {
        std::vector<Bytes> frames;
        // This ends even with a long payload queued, because a second data packet is held back
        // until the first is acknowledged.
        for (Bytes f = fetch(); !f.empty(); f = fetch())
            frames.push_back(f);
        return frames;
    }

    pelcap_result feed(const Bytes& frame, size_t* next = nullptr)
    {
        return pelcap_receiver_process_data(&receiver, next, frame.data(), frame.size());
    }

    // The payload reported by pelcap_receiver_last_payload, if complete.
    bool take_payload(Bytes& out) const
    {
        const std::uint8_t* p = nullptr;
        size_t n = 0;
        if (pelcap_receiver_last_payload(&receiver, &p, &n) != PELCAP_OK)
            return false;
        // Copied, since p can point into the receiver's own decode buffer.
        out.assign(p, p + n);
        return true;
    }
};

inline Bytes frame_of(std::uint8_t seq, std::uint8_t dl, const Bytes& payload)
{
    std::array<std::uint8_t, 256> buffer {};
    const auto r = pelcap_package(buffer.data(), buffer.size(), payload.data(), payload.size(), dl, seq);
    // A refused packet has length 0 and gives an empty frame.
    return Bytes(buffer.begin(), buffer.begin() + static_cast<long>(r.length));
}

inline Bytes ack_frame(std::uint8_t n)
{
    return frame_of(0, 2, { PELCAP_ACK_TAG, n });
}
inline Bytes nak_frame(std::uint8_t n)
{
    return frame_of(0, 2, { PELCAP_NAK_TAG, n });
}

inline Bytes pattern(size_t n, unsigned seed)
{
    Bytes b(n);
    // A linear congruential generator with unsigned wrap-around: the same seed repeats the same
    // bytes on every platform.
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& v : b) {
        x = x * 1103515245u + 12345u;
        v = static_cast<std::uint8_t>(x >> 16);
    }
    return b;
}

} // namespace pelcap_test
