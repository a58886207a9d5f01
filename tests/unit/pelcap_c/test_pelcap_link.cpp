// Two native endpoints exchanging payloads over an in-memory link.
#include "endpoint_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <string>

namespace {

using namespace pelcap_test;

struct LinkOptions {
    double drop = 0.0; // chance a frame is lost
    double corrupt = 0.0; // chance one bit of a frame is flipped
    unsigned seed = 1;
};

// An owner loop for each side: writes fetched frames to the link, feeds what arrives in
// random pieces, calls the time-out handler when an ACK stays away, hands over queued payloads.
class Node {
public:
    Endpoint endpoint;
    std::deque<Bytes> outbox;
    std::vector<Bytes> delivered;
    Bytes rx;
    int timer = 0;
    int timeouts = 0;
    const Bytes* current = nullptr;
    size_t completed = 0;
    size_t requeued = 0;

    void hand_over()
    {
        if (current && endpoint.dropped.size() > requeued) {
            // A resynchronisation dropped it: this owner sends it again in the new session.
            requeued = endpoint.dropped.size();
            current = nullptr;
        }
        if (current && endpoint.sent.size() > completed) {
            completed = endpoint.sent.size();
            outbox.pop_front();
            current = nullptr;
        }
        if (!current && !outbox.empty()) {
            const Bytes& next = outbox.front();
            if (pelcap_sender_prepare_payload(
                    &endpoint.sender, next.data(), static_cast<std::uint32_t>(next.size()))
                == PELCAP_OK)
                current = &next;
        }
    }

    void receive()
    {
        while (!rx.empty()) {
            if (rx.size() < 6)
                return; // wait for more
            size_t next = 0;
            const pelcap_result r
                = pelcap_receiver_process_data(&endpoint.receiver, &next, rx.data(), rx.size());
            if (r == PELCAP_OK) {
                Bytes payload;
                if (endpoint.take_payload(payload))
                    delivered.push_back(payload);
            }
            rx.erase(rx.begin(), rx.begin() + static_cast<long>(next));
            if (r == PELCAP_ERR_INCOMPLETE)
                return;
        }
    }

    void tick(int timeout_ticks)
    {
        if (pelcap_sender_awaiting_ack(&endpoint.sender)) {
            if (++timer > timeout_ticks) {
                pelcap_sender_handle_timeout(&endpoint.sender);
                ++timeouts;
                timer = 0;
            }
        } else {
            timer = 0;
        }
    }
};

class Link {
public:
    explicit Link(LinkOptions o)
        : options(o)
        , rng(o.seed)
    {
    }

    // Frames from `from` go onto the wire towards `to`, some lost or damaged.
    void carry(Node& from, std::deque<std::uint8_t>& wire)
    {
        for (Bytes f = from.endpoint.fetch(); !f.empty(); f = from.endpoint.fetch()) {
            from.timer = 0;
            if (f.size() == 7 && f[2] == 255)
                ++aborts; // seq_num, data_length 255, 0xFF

            std::uniform_real_distribution<double> chance(0.0, 1.0);
            if (chance(rng) < options.drop) {
                ++dropped;
                continue;
            }
            if (chance(rng) < options.corrupt) {
                std::uniform_int_distribution<size_t> where(0, f.size() - 2);
                std::uniform_int_distribution<int> bit(0, 7);
                f[where(rng)] ^= static_cast<std::uint8_t>(1u << bit(rng));
                ++corrupted;
            }
            wire.insert(wire.end(), f.begin(), f.end());
        }
    }

    // Some of the bytes on the wire arrive.
    void deliver(std::deque<std::uint8_t>& wire, Node& to)
    {
        std::uniform_int_distribution<size_t> piece(1, 400);
        const size_t n = std::min(wire.size(), piece(rng));
        to.rx.insert(to.rx.end(), wire.begin(), wire.begin() + static_cast<long>(n));
        wire.erase(wire.begin(), wire.begin() + static_cast<long>(n));
    }

    LinkOptions options;
    std::mt19937 rng;
    int dropped = 0;
    int corrupted = 0;
    int aborts = 0;
};

struct Exchange {
    Node a;
    Node b;
    Link link;
    std::deque<std::uint8_t> a_to_b;
    std::deque<std::uint8_t> b_to_a;

    explicit Exchange(LinkOptions o)
        : link(o)
    {
    }

    void step(int timeout_ticks = 6)
    {
        a.hand_over();
        b.hand_over();
        link.carry(a, a_to_b);
        link.carry(b, b_to_a);
        link.deliver(a_to_b, b);
        link.deliver(b_to_a, a);
        a.receive();
        b.receive();
        a.tick(timeout_ticks);
        b.tick(timeout_ticks);
    }

    bool idle() const { return a.outbox.empty() && b.outbox.empty() && a_to_b.empty() && b_to_a.empty(); }

    // Runs until both outboxes are empty; false when that takes unreasonably long.
    bool run(int max_steps = 200000)
    {
        for (int i = 0; i < max_steps; ++i) {
            step();
            if (idle())
                return true;
        }
        return false;
    }
};

std::vector<Bytes> payload_set(unsigned seed)
{
    std::vector<Bytes> set;
    for (const size_t size : { 600u, 1u, 250u, 251u, 500u, 501u, 2000u, 749u, 3000u, 254u, 255u })
        set.push_back(pattern(size, seed + static_cast<unsigned>(size)));
    return set;
}

// Sizes and a checksum per payload: readable when a comparison fails.
std::string summary(const std::vector<Bytes>& payloads)
{
    std::string out;
    for (const auto& p : payloads) {
        unsigned sum = 0;
        for (auto b : p)
            sum = sum * 31 + b;
        out += std::to_string(p.size()) + ":" + std::to_string(sum % 10000) + " ";
    }
    return out;
}

// Consecutive repeats removed: a payload whose last packet was in flight when a
// resynchronisation dropped it, and which its owner then sent again, may arrive twice.
std::vector<Bytes> without_repeats(std::vector<Bytes> payloads)
{
    payloads.erase(std::unique(payloads.begin(), payloads.end()), payloads.end());
    return payloads;
}

void queue(Node& node, const std::vector<Bytes>& payloads)
{
    for (const auto& p : payloads)
        node.outbox.push_back(p);
}

TEST(PelcapLink, CleanLinkBothDirections)
{
    Exchange x({});
    const auto to_b = payload_set(1);
    const auto to_a = payload_set(2);
    queue(x.a, to_b);
    queue(x.b, to_a);
    ASSERT_TRUE(x.run());
    EXPECT_EQ(summary(x.b.delivered), summary(to_b));
    EXPECT_EQ(summary(x.a.delivered), summary(to_a));
    EXPECT_EQ(x.a.timeouts + x.b.timeouts, 0);
}

TEST(PelcapLink, LossyLinkDeliversEveryPayloadOnce)
{
    for (const unsigned seed : { 1u, 2u, 3u, 4u }) {
        Exchange x({ 0.08, 0.08, seed });
        const auto to_b = payload_set(seed * 10);
        const auto to_a = payload_set(seed * 10 + 5);
        queue(x.a, to_b);
        queue(x.b, to_a);
        ASSERT_TRUE(x.run()) << "seed " << seed;
        EXPECT_EQ(summary(x.b.delivered), summary(to_b)) << "seed " << seed;
        EXPECT_EQ(summary(x.a.delivered), summary(to_a)) << "seed " << seed;
        EXPECT_GT(x.link.dropped, 0);
        EXPECT_GT(x.link.corrupted, 0);
        EXPECT_GT(x.a.timeouts + x.b.timeouts, 0);
    }
}

// A resynchronisation between batches, on a lossy link, then more multi-packet payloads.
TEST(PelcapLink, ResyncOnLossyLinkThenKeepExchanging)
{
    for (const unsigned seed : { 7u, 8u, 9u }) {
        Exchange x({ 0.1, 0.05, seed });
        const auto first_b = payload_set(seed);
        const auto first_a = payload_set(seed + 1);
        queue(x.a, first_b);
        queue(x.b, first_a);
        ASSERT_TRUE(x.run());
        for (int i = 0; i < 50; ++i)
            x.step(); // let the last ACKs settle

        ASSERT_EQ(pelcap_sender_request_resync(&x.a.endpoint.sender), PELCAP_OK);
        for (int i = 0; i < 2000 && x.a.endpoint.sender.resync_state != PELCAP_RESYNC_NONE; ++i)
            x.step();
        ASSERT_EQ(x.a.endpoint.sender.resync_state, PELCAP_RESYNC_NONE) << "seed " << seed;
        EXPECT_EQ(x.a.endpoint.sender.seq_num, 1);

        const auto second_b = payload_set(seed + 2);
        const auto second_a = payload_set(seed + 3);
        queue(x.a, second_b);
        queue(x.b, second_a);
        ASSERT_TRUE(x.run()) << "seed " << seed;

        std::vector<Bytes> all_b = first_b;
        all_b.insert(all_b.end(), second_b.begin(), second_b.end());
        std::vector<Bytes> all_a = first_a;
        all_a.insert(all_a.end(), second_a.begin(), second_a.end());
        EXPECT_EQ(summary(x.b.delivered), summary(all_b)) << "seed " << seed;
        EXPECT_EQ(summary(x.a.delivered), summary(all_a)) << "seed " << seed;
    }
}

// A resynchronisation in the middle of a multi-packet payload drops it; the owner, told so,
// sends it again from its first byte with number 1 and it arrives once, whole.
TEST(PelcapLink, ResyncInTheMiddleOfAPayload)
{
    for (const bool from_sender : { true, false }) {
        Exchange x({});
        const Bytes big = pattern(4000, 21);
        const Bytes after = pattern(700, 22);
        x.a.outbox.push_back(big);
        x.a.outbox.push_back(after);
        for (int i = 0; i < 8; ++i)
            x.step();
        ASSERT_GT(x.a.endpoint.sender.packager.offset, 250u);
        ASSERT_LT(x.a.endpoint.sender.packager.offset, 4000u);
        pelcap_sender_request_resync(from_sender ? &x.a.endpoint.sender : &x.b.endpoint.sender);
        ASSERT_TRUE(x.run());
        EXPECT_EQ(summary(x.b.delivered), summary({ big, after })) << from_sender;
        ASSERT_EQ(x.a.endpoint.dropped.size(), 1u) << from_sender;
    }
}

// Both ends ask for a resynchronisation at the same moment.
TEST(PelcapLink, SimultaneousResync)
{
    Exchange x({});
    queue(x.a, payload_set(30));
    queue(x.b, payload_set(31));
    for (int i = 0; i < 10; ++i)
        x.step();
    pelcap_sender_request_resync(&x.a.endpoint.sender);
    pelcap_sender_request_resync(&x.b.endpoint.sender);
    ASSERT_TRUE(x.run());
    EXPECT_EQ(summary(without_repeats(x.b.delivered)), summary(payload_set(30)));
    EXPECT_EQ(summary(without_repeats(x.a.delivered)), summary(payload_set(31)));
    EXPECT_LE(
        x.a.delivered.size() + x.b.delivered.size(), payload_set(30).size() + payload_set(31).size() + 2);
}

// An abort in the middle of a payload on a lossy link: the aborted payload never arrives,
// lost abort frames or their ACKs do not put the two ends out of step, the rest arrives whole.
TEST(PelcapLink, AbortOnLossyLink)
{
    int aborts_sent = 0;
    const auto seeds = { 11u, 12u, 13u, 14u, 15u };
    for (const unsigned seed : seeds) {
        Exchange x({ 0.15, 0.1, seed });
        const Bytes doomed = pattern(4000, seed);
        const auto rest = payload_set(seed + 100);
        x.a.outbox.push_back(doomed);
        queue(x.a, rest);
        queue(x.b, payload_set(seed + 200));
        for (int i = 0; i < 20000 && x.a.endpoint.sender.packager.offset < 1000; ++i)
            x.step();
        ASSERT_GE(x.a.endpoint.sender.packager.offset, 1000u);
        pelcap_sender_abort_payload(&x.a.endpoint.sender);
        ASSERT_TRUE(x.run()) << "seed " << seed;
        ASSERT_FALSE(x.a.endpoint.sent.empty());
        EXPECT_EQ(x.a.endpoint.sent.front(), nullptr) << "the abort completes the first payload";
        EXPECT_EQ(summary(x.b.delivered), summary(rest)) << "seed " << seed;
        EXPECT_EQ(summary(x.a.delivered), summary(payload_set(seed + 200))) << "seed " << seed;
        aborts_sent += x.link.aborts;
    }
    EXPECT_GT(aborts_sent, static_cast<int>(seeds.size())) << "some abort frame had to be sent again";
}

} // namespace
