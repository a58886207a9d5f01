#include "test_helpers.h"

#include <gtest/gtest.h>

using namespace quillark::pelcap;
using namespace quillark::pelcap::test;

// The frame observer sees every decoded frame, damaged ones included, and knows which payload
// packets continue a payload (their first byte is data, not a tag).
TEST(ReceiverFrameObserver, SeesEveryFrameAndMarksContinuations)
{
    Sender sender;
    Receiver receiver(sender);
    struct Seen {
        int seq;
        int length;
        bool valid;
        bool continuation;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    receiver.set_frame_observer([&](const Packet& p, bool continuation) {
        seen.push_back({ p.seq_num(), p.data_length(), p.is_valid(), continuation });
    });
    QByteArray damaged = frame(3, 2, QByteArray("\x02q", 2));
    damaged[4] = char(damaged[4] ^ 0x01); // a payload byte: the CRC no longer matches
    const QByteArray first = QByteArray(1, '\x02') + QByteArray(249, 'a'); // 250 bytes, more to come
    receiver.receive_data(frame(1, 251, first) + frame(2, 3, "xyz") + control(ACK_TAG, 7) + damaged);
    while (receiver.has_buffered_frame())
        receiver.receive_data({});
    const std::vector<Seen> expected { { 1, 251, true, false }, { 2, 3, true, true }, { 0, 2, true, false },
        { 3, 2, false, false } };
    EXPECT_EQ(seen, expected);
}
