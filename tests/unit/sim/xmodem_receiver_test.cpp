// The virtual module's XMODEM-CRC receiver against hand-built frames.
#include "test_images.h"
#include "xmodem_receiver.h"

#include <gtest/gtest.h>

using quillark::testing::pattern;
using namespace quillark::sim;
using namespace std::chrono_literals;

namespace {

// One-byte arrays, not chars, so that expected answers can be joined with + and compared directly
// with what take_output() returns.
const QByteArray ACK(1, xmodem::ACK);
const QByteArray NAK(1, xmodem::NAK);
const QByteArray EOT(1, xmodem::EOT);

// Fills the last block with 0xFF. Data that already ends on a block boundary, empty data included,
// comes back unchanged; 129 bytes become 256.
QByteArray pad(QByteArray data)
{
    while (data.size() % xmodem::BLOCK_SIZE != 0)
        data.append(char(0xFF));
    return data;
}

// A frame as a sender puts it on the wire; `crc_delta` and `complement_delta` spoil it.
QByteArray frame(int number, QByteArray data, int crc_delta = 0, int complement_delta = 0)
{
    data = pad(std::move(data));
    // The CRC covers the padded data alone, not the three header bytes. The cast keeps the sum at
    // 16 bits, so a delta of 1 on 0xFFFF wraps to 0.
    const std::uint16_t crc = std::uint16_t(crc16_xmodem(data) + crc_delta);
    QByteArray f;
    f.append(xmodem::SOH);
    // The wire has one byte for the number, so block 256 goes out as 0 and block 257 as 1.
    f.append(char(number & 0xFF));
    // Number and complement add up to 255: block 1 carries 254. With a complement_delta of 1 it
    // carries 255 and the sum no longer fits. The outer mask keeps the result in one byte, as for
    // block 0, where 256 becomes 0.
    f.append(char((255 - (number & 0xFF) + complement_delta) & 0xFF));
    f.append(data);
    // High byte first; the receiver would see a wrong CRC if the two were swapped.
    f.append(char(crc >> 8));
    f.append(char(crc & 0xFF));
    return f;
}

// All frames of an image, as one byte stream.
QByteArray frames_of(const QByteArray& image)
{
    QByteArray out;
    // Numbering starts at 1, not 0. mid() returns a short piece at the end of the image and
    // frame() pads it, so 129 bytes give two full frames. An empty image gives no frame at all.
    for (int at = 0, n = 1; at < image.size(); at += xmodem::BLOCK_SIZE, ++n)
        out += frame(n, image.mid(at, xmodem::BLOCK_SIZE));
    return out;
}

// A receiver that has just begun a transfer. Tests pass t0 plus an offset to feed() and tick()
// instead of sleeping, so timeouts are checked to the millisecond without waiting.
struct Started {
    SimClock::time_point t0 = SimClock::now();
    XmodemReceiver rx;
    explicit Started(XmodemFaults faults = {}, XmodemTiming timing = {})
        : rx(timing, std::move(faults))
    {
        // start() queues the first "C". Taking it here empties the output, so a test sees only
        // what its own steps cause.
        rx.start(t0);
        EXPECT_EQ(rx.take_output(), QByteArray("C"));
    }
};

} // namespace

TEST(Crc16Xmodem, StandardCheckValues)
{
    EXPECT_EQ(crc16_xmodem("123456789"), 0x31C3);
    // No input leaves the start value, which is zero. A start value of 0xFFFF would also change
    // the result for the digits above.
    EXPECT_EQ(crc16_xmodem(QByteArray()), 0x0000);
    EXPECT_EQ(crc16_xmodem(QByteArray(1, 'A')), 0x58E5);
    EXPECT_EQ(crc16_xmodem(QByteArray(128, char(0xFF))), 0xEDA9);
}

// Image sizes around the 128-byte block boundary, each fed in chunks of several sizes, so
// frames are split at every kind of place and several frames arrive in one chunk.
TEST(XmodemReceiver, ReceivesImagesAcrossBlockBoundariesInAnyChunking)
{
    for (int size : { 0, 1, 127, 128, 129, 255, 256, 257, 1000 }) {
        // A frame is 3 + 128 + 2 = 133 bytes. Chunks of 132 and 134 therefore shift by one byte
        // per frame, 133 and 266 match one and two frames, and the largest brings the whole stream
        // in one call.
        for (int chunk : { 1, 7, 132, 133, 134, 266, 1 << 20 }) {
            SCOPED_TRACE(testing::Message() << "size " << size << " chunk " << chunk);
            Started s;
            const QByteArray image = pattern(size, size);
            // The "i" stands for the next command after the transfer; it must not be swallowed
            // along with EOT.
            const QByteArray stream = frames_of(image) + EOT + "i";
            qsizetype used = 0;
            for (qsizetype at = 0; at < stream.size() && s.rx.state() == XmodemReceiver::State::Receiving;
                 at += chunk) {
                const QByteArray part = stream.mid(at, chunk);
                // feed() returns how many bytes it took. It takes less than the whole chunk only
                // when the transfer ends inside it; with chunks of one byte the loop condition
                // ends the loop instead.
                const qsizetype n = s.rx.feed(part, s.t0);
                used += n;
                if (n < part.size())
                    break;
            }
            // Rounds up: 0 bytes are 0 blocks, 128 are 1 and 129 are 2.
            const int blocks = (size + 127) / 128;
            EXPECT_EQ(s.rx.state(), XmodemReceiver::State::Done);
            // One ACK per block and one for EOT; the byte after EOT is left to the caller.
            EXPECT_EQ(s.rx.take_output(), QByteArray(blocks + 1, xmodem::ACK));
            EXPECT_EQ(used, stream.size() - 1);
            // The receiver can't tell padding from data, so a 1-byte image is stored as 128 bytes.
            EXPECT_EQ(s.rx.image(), pad(image));
            EXPECT_EQ(s.rx.blocks_accepted(), blocks);
        }
    }
}

TEST(XmodemReceiver, BlockNumbersWrapAfter255)
{
    Started s;
    // 258 blocks go three past number 255, so the receiver has to accept 0 after 255 and then go
    // on counting.
    const QByteArray image = pattern(258 * 128);
    QByteArray stream = frames_of(image); // numbers 1..255, 0, 1, 2
    EXPECT_EQ(s.rx.feed(stream + EOT, s.t0), stream.size() + 1);
    EXPECT_EQ(s.rx.state(), XmodemReceiver::State::Done);
    EXPECT_EQ(s.rx.image(), image);
    // 258 blocks and the EOT.
    EXPECT_EQ(s.rx.take_output(), QByteArray(259, xmodem::ACK));
}

TEST(XmodemReceiver, DamagedOrMisnumberedBlocksAreRefusedAndNotStored)
{
    struct Case {
        const char* name;
        QByteArray bad;
        XmodemReceiver::BlockResult result;
    };
    const QByteArray data = pattern(128, 1);
    QByteArray flipped = frame(1, data);
    // Index 50 lies behind the three header bytes, so this is byte 47 of the data. The CRC at the
    // end of the frame still belongs to the unchanged data.
    flipped[50] = char(flipped[50] ^ 0x01); // a data bit changed on the way
    // Number 0 is the one just before the expected 1, as a repeated block's would be. Nothing has
    // been accepted yet, so it has to count as WrongNumber and not as Repeated.
    const Case cases[] = {
        { "crc off by one", frame(1, data, 1), XmodemReceiver::BlockResult::BadCrc },
        { "data bit flipped", flipped, XmodemReceiver::BlockResult::BadCrc },
        { "complement wrong", frame(1, data, 0, 1), XmodemReceiver::BlockResult::BadComplement },
        { "block ahead", frame(2, data), XmodemReceiver::BlockResult::WrongNumber },
        { "block zero first", frame(0, data), XmodemReceiver::BlockResult::WrongNumber },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Started s;
        s.rx.feed(c.bad, s.t0);
        EXPECT_EQ(s.rx.take_output(), NAK);
        const auto events = s.rx.take_block_events();
        // An assertion, because the next line indexes the list.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].result, c.result);
        EXPECT_EQ(s.rx.blocks_accepted(), 0);
        // The good block after it is taken as block 1.
        s.rx.feed(frame(1, data) + EOT, s.t0);
        EXPECT_EQ(s.rx.take_output(), ACK + ACK);
        EXPECT_EQ(s.rx.image(), data);
    }
}

TEST(XmodemReceiver, RepeatedBlockAfterLostAckIsAcknowledgedNotStoredTwice)
{
    Started s;
    const QByteArray a = pattern(128, 1), b = pattern(128, 2);
    s.rx.feed(frame(1, a), s.t0);
    s.rx.feed(frame(1, a), s.t0); // the sender did not see our ACK
    s.rx.feed(frame(2, b) + frame(2, b) + EOT, s.t0);
    // Four frames and the EOT. A repeat needs an ACK as well, or the sender would go on sending
    // the same block.
    EXPECT_EQ(s.rx.take_output(), QByteArray(5, xmodem::ACK));
    EXPECT_EQ(s.rx.image(), a + b);
    const auto events = s.rx.take_block_events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[1].result, XmodemReceiver::BlockResult::Repeated);
    EXPECT_EQ(events[3].result, XmodemReceiver::BlockResult::Repeated);
}

TEST(XmodemReceiver, EotBeforeAnyBlockGivesAnEmptyImage)
{
    Started s;
    EXPECT_EQ(s.rx.feed(EOT, s.t0), 1);
    EXPECT_EQ(s.rx.state(), XmodemReceiver::State::Done);
    EXPECT_EQ(s.rx.take_output(), ACK);
    EXPECT_TRUE(s.rx.image().isEmpty());
}

TEST(XmodemReceiver, PollsForCrcModeUntilTheFirstBlockThenGivesUp)
{
    // The limit of three polls includes the "C" from start(): the others follow at 3 s and 6 s,
    // and the deadline at 9 s aborts without sending another.
    XmodemTiming timing;
    timing.c_interval = 3s;
    timing.c_polls = 3;
    Started s({}, timing);
    EXPECT_EQ(s.rx.next_deadline(), s.t0 + 3s);
    s.rx.tick(s.t0 + 2999ms);
    EXPECT_EQ(s.rx.take_output(), QByteArray());
    s.rx.tick(s.t0 + 3s);
    EXPECT_EQ(s.rx.take_output(), QByteArray("C"));
    s.rx.tick(s.t0 + 6s);
    EXPECT_EQ(s.rx.take_output(), QByteArray("C"));
    s.rx.tick(s.t0 + 9s);
    EXPECT_EQ(s.rx.take_output(), QByteArray());
    EXPECT_EQ(s.rx.state(), XmodemReceiver::State::Aborted);

    // Once a block has started, no further "C" crosses it.
    Started t({}, timing);
    t.rx.feed(frame(1, pattern(128)).left(10), t.t0);
    t.rx.tick(t.t0 + 500ms);
    EXPECT_EQ(t.rx.take_output(), QByteArray());
}

TEST(XmodemReceiver, StalledFrameIsDiscardedAndNaked)
{
    Started s;
    const QByteArray f = frame(1, pattern(128));
    s.rx.feed(f.left(60), s.t0);
    // One millisecond short of the default limit for an unfinished frame; a NAK now would come too
    // early.
    s.rx.tick(s.t0 + 999ms);
    EXPECT_EQ(s.rx.take_output(), QByteArray());
    s.rx.tick(s.t0 + 1s);
    EXPECT_EQ(s.rx.take_output(), NAK);
    // The sender repeats the whole frame; the stale half does not spoil it.
    s.rx.feed(f + EOT, s.t0 + 1100ms);
    // Had the 60 old bytes been kept, the new frame's header would have been read as data and the
    // CRC would fail.
    EXPECT_EQ(s.rx.take_output(), ACK + ACK);
    EXPECT_EQ(s.rx.image(), pattern(128));
}

TEST(XmodemReceiver, SilentSenderAfterBlocksEndsTheTransfer)
{
    Started s;
    s.rx.feed(frame(1, pattern(128)), s.t0);
    s.rx.tick(s.t0 + 9s);
    EXPECT_EQ(s.rx.state(), XmodemReceiver::State::Receiving);
    // Ten seconds after the last bytes, which arrived at t0. Between frames the receiver waits
    // longer than the one second it allows inside a frame.
    s.rx.tick(s.t0 + 10s);
    EXPECT_EQ(s.rx.state(), XmodemReceiver::State::Aborted);
}

TEST(XmodemReceiver, CommandInsteadOfFrameLeavesTheTransferWithoutConsumingIt)
{
    Started s;
    s.rx.feed(frame(1, pattern(128)), s.t0);
    // A sender that gave up sends its image command again.
    EXPECT_EQ(s.rx.feed("a4000", s.t0), 0);
    EXPECT_EQ(s.rx.state(), XmodemReceiver::State::Aborted);

    Started c;
    // CAN ends the transfer and is consumed, unlike the command above; the "x" after it is left to
    // the caller.
    EXPECT_EQ(c.rx.feed(QByteArray(1, xmodem::CAN) + "x", c.t0), 1);
    EXPECT_EQ(c.rx.state(), XmodemReceiver::State::Aborted);
}

TEST(XmodemReceiver, TenBadFramesInARowAbort)
{
    Started s;
    // No good block comes in between, so the count of failures runs up to nine, one below the
    // limit.
    for (int i = 0; i < 9; ++i)
        s.rx.feed(frame(1, pattern(128), 1), s.t0);
    EXPECT_EQ(s.rx.state(), XmodemReceiver::State::Receiving);
    s.rx.feed(frame(1, pattern(128), 1), s.t0);
    EXPECT_EQ(s.rx.state(), XmodemReceiver::State::Aborted);
}

TEST(XmodemReceiver, FaultsNakOrSilenceChosenArrivalsOnlyAsOftenAsConfigured)
{
    const QByteArray a = pattern(128, 1), b = pattern(128, 2), c = pattern(128, 3);
    {
        SCOPED_TRACE("NAK block 2 twice");
        XmodemFaults f;
        // The key is the block number, the value how many of its arrivals are to be refused.
        f.nak_block[2] = 2;
        Started s(f);
        s.rx.feed(frame(1, a) + frame(2, b) + frame(2, b) + frame(2, b) + frame(3, c) + EOT, s.t0);
        // Block 1 is accepted, block 2 refused twice and accepted on its third arrival, then come
        // block 3 and EOT.
        EXPECT_EQ(s.rx.take_output(), ACK + NAK + NAK + ACK + ACK + ACK);
        EXPECT_EQ(s.rx.image(), a + b + c);
        // Consumed: a second transfer gets no NAK.
        s.rx.start(s.t0);
        s.rx.feed(frame(1, a) + frame(2, b) + EOT, s.t0);
        EXPECT_EQ(s.rx.take_output(), "C" + ACK + ACK + ACK);
    }
    {
        SCOPED_TRACE("ACK of block 1 dropped");
        XmodemFaults f;
        f.drop_ack[1] = 1;
        Started s(f);
        s.rx.feed(frame(1, a), s.t0);
        EXPECT_EQ(s.rx.take_output(), QByteArray());
        s.rx.feed(frame(1, a) + frame(2, b) + EOT, s.t0);
        // For the repeated block 1, block 2 and EOT. The dropped ACK is used up, so the repeat is
        // answered.
        EXPECT_EQ(s.rx.take_output(), ACK + ACK + ACK);
        EXPECT_EQ(s.rx.image(), a + b);
        const auto events = s.rx.take_block_events();
        ASSERT_EQ(events.size(), 3u);
        // The block was stored although no answer went out, which is why its second arrival counts
        // as a repeat.
        EXPECT_FALSE(events[0].answered);
        EXPECT_EQ(events[1].result, XmodemReceiver::BlockResult::Repeated);
    }
    {
        SCOPED_TRACE("ACK of block 2 garbled");
        XmodemFaults f;
        f.garble_ack[2] = 1;
        Started s(f);
        s.rx.feed(frame(1, a) + frame(2, b) + frame(2, b) + EOT, s.t0);
        // The garbled byte takes the place of the first ACK for block 2; the repeat gets a proper
        // one, and so does EOT.
        EXPECT_EQ(s.rx.take_output(), ACK + QByteArray(1, GARBLED_ACK) + ACK + ACK);
        EXPECT_EQ(s.rx.image(), a + b);
    }
}
