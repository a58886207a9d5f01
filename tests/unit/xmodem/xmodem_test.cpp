/*
 * Drives the XMODEM sender end to end over a pseudo-terminal: the update link opens the slave side
 * while a scripted receiver answers on the master side from its own thread. A test scripts the
 * receiver's attempts, starts it, calls update_image() on the test thread and then joins the
 * receiver through check(), after which the recorded frames may be read. The receiver has to be
 * started first, because update_image() blocks on its answers. The fixture collects the link's
 * messages and progress values for comparison. A few tests need no link and check the CRC, the
 * frame layout and the size helper directly.
 */
#include "fake_receiver.h"
#include "link/tarvexa_module_update.h"
#include "link/xmodem.h"
#include "qt_printers.h"
#include "test_files.h"
#include "test_images.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace quillark;
using quillark::testing::FakeReceiver;
using quillark::testing::frames_data;
using quillark::testing::PtyPair;
using quillark::testing::reference_crc;
using Answer = FakeReceiver::Answer;
using quillark::testing::padded;
using quillark::testing::random_bytes;
using namespace std::chrono_literals;

namespace {

// Four complete lines, so the command reply costs no read time-out.
const QByteArray READY = "Ready\r\nC\r\n\r\n\r\n";

// Returns the stream already open for reading. The buffer holds its own copy of the data, so a
// temporary may be passed.
std::shared_ptr<QBuffer> stream_of(const QByteArray& data)
{
    auto buf = std::make_shared<QBuffer>();
    buf->setData(data);
    buf->open(QIODevice::ReadOnly);
    return buf;
}

// Members are destroyed in reverse order, so `link` goes first, while the terminal it has open and
// the vectors its callbacks write to still exist.
struct XmodemFixture : ::testing::Test {
    PtyPair pty;
    std::vector<QString> messages;
    std::vector<quint64> progress;
    std::unique_ptr<TarvexaModuleUpdate> link;

    // May be called again within one test, as the loops over cases do: the new link replaces the
    // old one, but `messages` and `progress` keep their contents until the test clears them. The
    // short default times keep attempts that run into a time-out quick.
    void make(LinkTiming timing = LinkTiming { 500ms, 10ms, 1ms, 1ms, 10ms }, bool open = true)
    {
        LinkOptions o;
        // An empty port list and a library path that does not exist keep real hardware out of the
        // test; the port is opened by its path instead.
        o.enumerator = std::make_shared<FixedPortEnumerator>(std::vector<PortInfo> {});
        o.d2xx_library = "/nonexistent/libftd2xx.so";
        o.timing = timing;
        // Joins text and line end with a bar, so that an end left out ("done|<default>") differs
        // from an empty one ("*|").
        auto record = [this](const QString& t, const std::optional<QString>& end) {
            messages.push_back(t + "|" + end.value_or("<default>"));
        };
        link = std::make_unique<TarvexaModuleUpdate>(
            record, record, [this](quint64 n) { progress.push_back(n); }, record, o);
        if (open)
            link->open_serial_port(pty.slave_path(), 115200);
    }
    // Call this before reading the receiver's frames or EOT flags: finish() joins the thread that
    // writes them. It also reports bytes the link sent beyond the script, while the last check
    // makes sure the link left no answer unread.
    void check(FakeReceiver& rx)
    {
        for (const auto& f : rx.finish())
            ADD_FAILURE() << f;
        EXPECT_TRUE(link->serial_port->read_all().isEmpty());
    }
};

// The progress values expected for a transfer without failures: running totals in whole blocks, so
// steps(3) is 128, 256, 384 and steps(0) is empty.
std::vector<quint64> steps(quint64 blocks, quint64 from = 1)
{
    std::vector<quint64> v;
    for (quint64 k = from; k <= blocks; ++k)
        v.push_back(k * 128);
    return v;
}

} // namespace

TEST(XmodemCrc, KnownValuesAndTable)
{
    EXPECT_EQ(TarvexaModuleUpdate::calc_crc(QByteArray()), 0x0000);
    // The published check value of this CRC variant. It ties the code to something other than the
    // test's own reference_crc().
    EXPECT_EQ(TarvexaModuleUpdate::calc_crc("123456789"), 0x31C3);
    EXPECT_EQ(xmodem::bytecrc(0), 0x0000);
    EXPECT_EQ(xmodem::bytecrc(1), 0x1021);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(xmodem::bytecrc(std::uint8_t(i)), reference_crc(QByteArray(1, char(i)))) << i;
    // The sizes lie around the block length of 128. The length is also the seed, so a failure can
    // be repeated. For n = 1 the split has an empty first half, whose CRC of 0 must be a valid
    // start for the rest.
    for (int n : { 1, 2, 127, 128, 129, 1000 }) {
        const QByteArray data = random_bytes(n, quint32(n));
        EXPECT_EQ(TarvexaModuleUpdate::calc_crc(data), reference_crc(data)) << n;
        // Continuing over a split gives the same CRC as one pass.
        EXPECT_EQ(xmodem::crc16(data.mid(n / 2), xmodem::crc16(data.left(n / 2))), reference_crc(data));
    }
}

TEST(XmodemFrame, LayoutAndPadding)
{
    const QByteArray f = xmodem::frame(0xFE, "AB");
    ASSERT_EQ(f.size(), 133);
    // Start byte, block number FE, its complement 01 (255 - 254), then the data "AB".
    EXPECT_EQ(f.left(5), QByteArray::fromHex("01fe014142"));
    EXPECT_EQ(f.mid(5, 126), QByteArray(126, char(0xFF)));
    // The CRC covers the padding too, all 128 bytes but not the three header bytes, and is sent
    // high byte first.
    const std::uint16_t crc = reference_crc(f.mid(3, 128));
    EXPECT_EQ(std::uint8_t(f[131]), crc >> 8);
    EXPECT_EQ(std::uint8_t(f[132]), crc & 0xFF);
}

// Sizes across the block boundary: frames, padding, progress, size message and closing.
TEST_F(XmodemFixture, ImageSizesAcrossTheBlockBoundary)
{
    struct Case {
        qsizetype size;
        int blocks;
        const char* kib;
    };
    // Blocks and the size in the message both round up: 129 bytes take 2 blocks, and 1025 bytes
    // take 9 blocks and show as "2K". An exact 128 or 1024 must not gain an extra one.
    for (const Case c :
        { Case { 0, 0, "0K" }, Case { 1, 1, "1K" }, Case { 127, 1, "1K" }, Case { 128, 1, "1K" },
            Case { 129, 2, "1K" }, Case { 256, 2, "1K" }, Case { 1024, 8, "1K" }, Case { 1025, 9, "2K" } }) {
        SCOPED_TRACE(c.size);
        messages.clear();
        progress.clear();
        make();
        const QByteArray image = random_bytes(c.size, quint32(c.size) + 7);
        FakeReceiver rx(pty, "s", { { READY } });
        rx.start();
        // Kept in a variable so that the test can see afterwards that update_image() closed it.
        auto stream = stream_of(image);
        link->update_image("s", "app.bin", stream);
        check(rx);
        std::vector<std::string> problems;
        EXPECT_EQ(frames_data(rx.frames[0], problems), padded(image));
        // Compared with an empty list rather than tested with empty(), so that a failure prints
        // the problems.
        EXPECT_EQ(problems, std::vector<std::string> {});
        EXPECT_EQ(int(rx.frames[0].size()), c.blocks);
        EXPECT_TRUE(rx.eot[0]);
        EXPECT_EQ(progress, steps(quint64(c.blocks)));
        EXPECT_EQ(messages,
            (std::vector<QString> {
                QStringLiteral("\nProgramming app.bin (%1) |").arg(c.kib), "done|<default>" }));
        EXPECT_FALSE(stream->isOpen());
    }
}

TEST_F(XmodemFixture, BlockNumbersWrapAfter255)
{
    make();
    // 33000 / 128 is 257.8, so 258 blocks are sent, just enough to pass the wrap.
    const QByteArray image = random_bytes(33000, 1);
    FakeReceiver rx(pty, "a4000", { { READY } });
    rx.start();
    link->update_image("a4000", "sys.bin", stream_of(image));
    check(rx);
    ASSERT_EQ(rx.frames[0].size(), 258u);
    // The frame at index k carries (k + 1) % 256. Numbering starts at 1, but after 255 it goes on
    // with 0.
    EXPECT_EQ(std::uint8_t(rx.frames[0][254][1]), 255);
    EXPECT_EQ(std::uint8_t(rx.frames[0][255][1]), 0);
    EXPECT_EQ(std::uint8_t(rx.frames[0][256][1]), 1);
    std::vector<std::string> problems;
    EXPECT_EQ(frames_data(rx.frames[0], problems), padded(image));
    EXPECT_TRUE(problems.empty());
    // Progress counts padded blocks, so it ends at 33024, above the image size of 33000.
    EXPECT_EQ(progress.back(), 258u * 128);
}

TEST_F(XmodemFixture, RealReplyWithReceiverPollAfterReady)
{
    make(LinkTiming {}); // real time-outs: the reply takes three quiet reads
    const QByteArray image = random_bytes(300, 2);
    FakeReceiver rx(pty, "o", { { "Ready\r\nC" } });
    rx.start();
    link->update_image("o", "net.bin", stream_of(image));
    check(rx);
    EXPECT_EQ(rx.frames[0].size(), 3u);
}

TEST_F(XmodemFixture, NakOnceThenAckResendsTheSameFrame)
{
    make();
    FakeReceiver::Attempt a { READY };
    a.answer = [](int index, int transmission) {
        return index == 1 && transmission == 0 ? Answer::Nak : Answer::Ack;
    };
    FakeReceiver rx(pty, "s", { a });
    rx.start();
    link->update_image("s", "app.bin", stream_of(random_bytes(300, 3)));
    check(rx);
    // Three blocks plus one resend. Frames 1 and 2 must be equal byte for byte, block number
    // included, and the resend must not add a progress step.
    ASSERT_EQ(rx.frames[0].size(), 4u);
    EXPECT_EQ(rx.frames[0][1], rx.frames[0][2]);
    EXPECT_EQ(progress, steps(3));
}

// Two NAKs for one block end the attempt without EOT; the command is sent again after the
// retry pause (the real 1 s) and the image restarts at block 1.
TEST_F(XmodemFixture, NakTwiceRestartsTheTransferFromBlockOne)
{
    make(LinkTiming {});
    FakeReceiver::Attempt first { READY };
    // The second NAK also ends the receiver's part of this attempt, so that it next expects the
    // command again instead of an EOT.
    first.answer = [](int index, int transmission) {
        if (index == 1)
            return transmission == 0 ? Answer::Nak : Answer::NakAndEnd;
        return Answer::Ack;
    };
    FakeReceiver rx(pty, "s", { first, { READY } });
    rx.start();
    const QByteArray image = random_bytes(300, 4);
    const auto t0 = std::chrono::steady_clock::now();
    link->update_image("s", "app.bin", stream_of(image));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 1000ms);
    check(rx);
    EXPECT_EQ(rx.frames[0].size(), 3u);
    EXPECT_FALSE(rx.eot[0]);
    std::vector<std::string> problems;
    EXPECT_EQ(frames_data(rx.frames[1], problems), padded(image));
    EXPECT_TRUE(problems.empty());
    EXPECT_TRUE(rx.eot[1]);
    // The 128 comes from block 1 of the failed attempt. The second attempt counts from zero again,
    // because the whole image is sent anew.
    EXPECT_EQ(progress, (std::vector<quint64> { 128, 128, 256, 384 }));
}

// Failed attempts that send EOT: silence after a block, an unexpected answer, a NAKed EOT.
TEST_F(XmodemFixture, FailedTransfersAreRetried)
{
    struct Case {
        const char* name;
        Answer answer;
        char eot_answer;
        bool eot_expected;
    };
    // With silence or garbage the receiver takes the EOT but never answers it, so `eot_answer`
    // matters only in the last case, where all data is acknowledged and just the closing fails.
    for (const Case c : { Case { "silence", Answer::Silent, 0x06, true },
             Case { "garbage", Answer::Garbage, 0x06, true }, Case { "eot nak", Answer::Ack, 0x15, true } }) {
        SCOPED_TRACE(c.name);
        progress.clear();
        make();
        FakeReceiver::Attempt first { READY };
        // Capturing `c` by reference is fine because check() joins the receiver's thread before
        // this round of the loop ends.
        first.answer = [&](int index, int) { return index == 0 ? c.answer : Answer::Ack; };
        first.eot_answer = c.eot_answer;
        FakeReceiver rx(pty, "S", { first, { READY } });
        rx.start();
        const QByteArray image = random_bytes(200, 5);
        link->update_image("S", "part2.bin", stream_of(image));
        check(rx);
        EXPECT_EQ(rx.eot[0], c.eot_expected);
        std::vector<std::string> problems;
        EXPECT_EQ(frames_data(rx.frames[1], problems), padded(image));
        EXPECT_TRUE(problems.empty());
    }
}

TEST_F(XmodemFixture, EmptyImageSendsOnlyEot)
{
    make();
    FakeReceiver rx(pty, "s", { { "Ready\r\n\r\n\r\n\r\nC" } }); // "C" comes after the reply
    rx.start();
    link->update_image("s", "empty.bin", stream_of(QByteArray()));
    check(rx);
    EXPECT_TRUE(rx.frames[0].empty());
    EXPECT_TRUE(rx.eot[0]);
    EXPECT_TRUE(progress.empty());
}

// The command's replies over the three attempts, and what update_image ends with.
TEST_F(XmodemFixture, CommandRepliesAndTheirOutcome)
{
    const QByteArray FAIL = "Fail\r\n\r\n\r\n\r\n";
    // `false` makes the receiver go straight on to the next attempt after its reply, where it
    // expects the command once more.
    const FakeReceiver::Attempt fail { FAIL, false };
    const FakeReceiver::Attempt silent { "", false };
    const FakeReceiver::Attempt readyAndFail { "Ready\r\nFail\r\n\r\n\r\n", false };
    FakeReceiver::Attempt brokenTransfer { READY };
    // NAKs the first block twice, so the transfer has begun but no block was accepted.
    brokenTransfer.answer = [](int, int t) { return t == 0 ? Answer::Nak : Answer::NakAndEnd; };
    const QString partition = "partition error: Please confirm if correct system image has been programmed";
    const QString couldNot = "Could not update module";
    struct Case {
        const char* name;
        std::vector<FakeReceiver::Attempt> attempts;
        QString error; // empty: success
    };
    // A refusal gives the partition error, even next to "Ready" or after silent attempts, but not
    // once a transfer has started: then the general error stays. Each script also pins the number
    // of attempts, since a missing command or one too many fails in check().
    const std::vector<Case> cases {
        { "refused three times", { fail, fail, fail }, partition },
        { "refused twice, then ready", { fail, fail, { READY } }, {} },
        { "silent", { silent, silent, silent }, couldNot },
        { "ready and fail together", { readyAndFail, readyAndFail, readyAndFail }, partition },
        { "refused after a started transfer", { brokenTransfer, fail, fail }, couldNot },
        { "silent, then refused", { silent, silent, fail }, partition },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make(LinkTiming { 100ms, 10ms, 1ms, 1ms, 10ms });
        FakeReceiver rx(pty, "a4000", c.attempts);
        rx.start();
        QString error;
        // The error is stored rather than checked here, so that check() joins the receiver whether
        // or not update_image() throws.
        try {
            link->update_image("a4000", "sys.bin", stream_of(random_bytes(130, 6)));
        } catch (const LinkError& e) {
            error = e.text();
        }
        check(rx);
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(XmodemFixture, ReceiverThatNeverAsksGivesAStar)
{
    make(LinkTiming { 50ms, 10ms, 1ms, 1ms, 10ms });
    // "Ready" but no "C" in the reply nor in the ten reads after it.
    FakeReceiver::Attempt quiet { "Ready\r\n", false };
    FakeReceiver rx(pty, "s", { quiet, quiet, quiet });
    rx.start();
    // EXPECT_THROW checks only the type, so the inner handler compares the text and throws again.
    EXPECT_THROW(
        {
            try {
                link->update_image("s", "app.bin", stream_of("x"));
            } catch (const LinkError& e) {
                EXPECT_EQ(e.text(), "Could not update module");
                throw;
            }
        },
        LinkError);
    check(rx);
    // One star for each of the three attempts, not one for each read that finds no "C".
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "*|"), 3);
}

TEST_F(XmodemFixture, MissingPortAndMissingFile)
{
    make(LinkTiming {}, false);
    try {
        // Port and file are both missing; the port is reported, so it is checked first.
        link->update_image("s", "/nonexistent/app.bin");
        ADD_FAILURE() << "no exception";
    } catch (const LinkError& e) {
        EXPECT_EQ(e.text(), "no serial port open");
    }
    link->open_serial_port(pty.slave_path(), 115200);
    try {
        link->update_image("s", "/nonexistent/app.bin");
        ADD_FAILURE() << "no exception";
    } catch (const LinkError& e) {
        EXPECT_EQ(e.text(), "Can't open /nonexistent/app.bin");
    }
    EXPECT_TRUE(messages.empty());
    // The file has to be opened before the command goes out, or the module would be left waiting
    // for an image.
    EXPECT_TRUE(pty.read_until_quiet(100ms).isEmpty()); // nothing was sent
}

TEST(XmodemFileSize, LeavesTheStreamAtItsEnd)
{
    QBuffer b;
    b.setData(QByteArray(1000, 'x'));
    b.open(QIODevice::ReadOnly);
    // The size is the plain byte count, not padded to whole blocks. Since the position moves to
    // the end, a caller that wants to read the data has to seek back first.
    EXPECT_EQ(TarvexaModuleUpdate::get_xmodem_file_size(b), 1000);
    EXPECT_EQ(b.pos(), 1000);
}
