// The virtual module's bootloader state machine, without a process or a terminal.
#include "module_bootloader.h"
#include "paced_output.h"

#include <QList>
#include <algorithm>
#include <gtest/gtest.h>

using namespace quillark::sim;
using namespace std::chrono_literals;

namespace {

// Builds one XMODEM block with a CRC: header, number, its complement, data, checksum. Short data
// is filled up with 0xFF, so frame(1, "net") carries 125 filler bytes. Longer data is not cut, so
// callers must pass at most one block.
QByteArray frame(int number, QByteArray data)
{
    while (data.size() < xmodem::BLOCK_SIZE)
        data.append(char(0xFF));
    // The CRC covers the filler too, so it has to be computed after the padding loop.
    const std::uint16_t crc = crc16_xmodem(data);
    QByteArray f;
    f.append(xmodem::SOH);
    f.append(char(number));
    // Number and complement add up to 255, so block 1 is sent as 1, 254.
    f.append(char(255 - number));
    f += data;
    // The CRC goes out high byte first.
    f.append(char(crc >> 8));
    f.append(char(crc & 0xFF));
    return f;
}

// A bootloader with a clock of its own that moves only in after(), so time-outs can be checked to
// the millisecond without sleeping. t must stay declared before boot: members are initialised in
// declaration order and boot's constructor takes t.
struct Device {
    SimClock::time_point t = SimClock::now();
    ModuleBootloader boot;
    explicit Device(ModuleConfig c = {})
        : boot(std::move(c), t)
    {
    }
    // Feeds bytes at the current time without a tick. The output is taken away with the call, so a
    // result holds just what was produced since the previous send() or after().
    QByteArray send(const QByteArray& bytes)
    {
        boot.feed(bytes, t);
        return boot.take_output();
    }
    // Moves the clock first and then ticks, so a deadline exactly d away counts as reached.
    // after(0ms) runs what is already due.
    QByteArray after(std::chrono::milliseconds d)
    {
        t += d;
        boot.tick(t);
        return boot.take_output();
    }
    // Taking the events empties the list: a second call returns only what happened in between.
    std::vector<ModuleEvent> events() { return boot.take_events(); }
};

} // namespace

TEST(ModuleBootloader, AnswersCommands)
{
    struct Case {
        const char* sent;
        bool echo;
        QByteArray reply;
    };
    const Case cases[] = {
        { "i", false, "0A1B2C3D4E\r\n" },
        { "g", false, "QLRKSIM0000000000000000AB\r\n" },
        { "V", false, "0.9.4\r\n" },
        { "U", false, "Unknown command\r\n" },
        { "z", false, "Unknown command\r\n" },
        { "i", true, "i\r\n0A1B2C3D4E\r\n" },
        { "U", true, "U\r\nUnknown command\r\n" },
        { "\r\n", false, "" },
        { "iig", false, "0A1B2C3D4E\r\n0A1B2C3D4E\r\nQLRKSIM0000000000000000AB\r\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sent << " echo " << c.echo);
        ModuleConfig config;
        config.echo = c.echo;
        // A new device per case, so no state carries over from the previous row.
        Device d(config);
        EXPECT_EQ(d.send(c.sent), c.reply);
    }
    ModuleConfig defaults;
    EXPECT_EQ(defaults.id.size(), 10);
    EXPECT_EQ(defaults.regcode.size(), 25);
}

TEST(ModuleBootloader, AfterResetOnlyUGetsTheBannerWithBootloaderOnItsFirstLine)
{
    ModuleConfig config;
    config.start_after_reset = true;
    Device d(config);
    // "i" and "g" are valid commands at the prompt, yet get no answer here because the device
    // still waits for "U".
    EXPECT_EQ(d.send("igx"), QByteArray());
    const QByteArray banner = d.send("U");
    const QList<QByteArray> lines = banner.split('\n');
    ASSERT_EQ(lines.size(), 6); // five lines and the empty rest after the last line feed
    EXPECT_TRUE(lines[0].contains("Bootloader"));
    for (const QByteArray& l : lines.mid(1))
        EXPECT_FALSE(l.contains("Bootloader") || l.contains("Unknown") || l.contains("Ready"));
    // Once the prompt is reached, "U" is an unknown command like any other letter.
    EXPECT_EQ(d.send("U"), "Unknown command\r\n");

    // A reset while running returns to waiting for "U".
    d.boot.reset(d.t);
    EXPECT_EQ(d.send("i"), QByteArray());
    EXPECT_EQ(d.send("U"), banner);
}

TEST(ModuleBootloader, VersionUnknownAndSilentFaults)
{
    ModuleConfig old;
    old.version_unknown = true;
    EXPECT_EQ(Device(old).send("V"), "Unknown command\r\n");

    ModuleConfig mute;
    mute.silent = true;
    Device d(mute);
    EXPECT_EQ(d.send("UigVx!a4000s"), QByteArray());
    EXPECT_EQ(d.after(5s), QByteArray());
    const auto events = d.events();
    ASSERT_EQ(events.size(), 1u);
    // The twelve bytes of one write leave one Ignored event, not one per byte.
    EXPECT_EQ(events[0].kind, ModuleEvent::Kind::Ignored);
}

TEST(ModuleBootloader, DumpsTheLogAsHexLinesLongerThanSixteenBytesAndPurgesIt)
{
    // The sizes surround two limits. Eight bytes give 16 hex digits, which pass the length check
    // with their line feed, while seven give 14 and need filling up. Sixteen bytes still fit on
    // one line, 17 need two.
    for (int size : { 0, 1, 4, 7, 8, 15, 16, 17, 40 }) {
        SCOPED_TRACE(size);
        ModuleConfig config;
        for (int i = 0; i < size; ++i)
            config.device_log.append(char(0xA0 + i));
        Device d(config);
        const QByteArray dump = d.send("x");
        // What a reader keeps: lines over 16 bytes, stripped, joined, hex-decoded.
        QByteArray hex;
        // Splitting leaves an empty piece after the last line feed, and an empty dump gives one
        // empty piece; neither is a line.
        for (const QByteArray& l : dump.split('\n')) {
            if (l.isEmpty())
                continue;
            // The split removed the line feed, so it is added back to get the length a reader
            // would see.
            EXPECT_GT(l.size() + 1, 16) << l.constData();
            hex += l.trimmed();
        }
        EXPECT_EQ(QByteArray::fromHex(hex), config.device_log);
        // Sixteen log bytes per line, rounded up: 0 bytes give no line, 16 give one, 17 give two,
        // 40 give three.
        EXPECT_EQ(dump.count('\n'), (size + 15) / 16);

        EXPECT_EQ(d.send("!"), "Log purged\r\n");
        EXPECT_EQ(d.send("x"), QByteArray());
    }
    ModuleConfig failing;
    failing.device_log = "abcd";
    failing.purge_fails = true;
    Device d(failing);
    EXPECT_TRUE(d.send("!").contains("Fail"));
    EXPECT_EQ(d.boot.device_log(), "abcd");
}

TEST(ModuleBootloader, AddressCommandEndsAtNonHexByteAfterEightDigitsOrAfterAGap)
{
    ModuleConfig config;
    config.refuse_images = -1; // answers "Fail" at once, so each recognised command shows
    config.timing.address_gap = 100ms;
    {
        Device d(config);
        EXPECT_EQ(d.send("a4000"), QByteArray());
        EXPECT_EQ(d.after(99ms), QByteArray());
        // 99 ms plus 1 ms reaches the gap of 100 ms exactly, which is enough to end the address.
        EXPECT_EQ(d.after(1ms), "Fail\r\n");
        EXPECT_EQ(d.events().at(0).command, "a4000");
    }
    {
        SCOPED_TRACE("address split over two writes within the gap");
        Device d(config);
        d.send("a4");
        d.after(60ms);
        d.send("000");
        // 120 ms have passed since "a4" but just 60 ms since "000": the gap counts from the latest
        // digit. Another 40 ms complete it.
        EXPECT_EQ(d.after(60ms), QByteArray());
        EXPECT_EQ(d.after(40ms), "Fail\r\n");
        EXPECT_EQ(d.events().at(0).command, "a4000");
    }
    {
        SCOPED_TRACE("a non-hex byte ends the address and is a command itself");
        Device d(config);
        EXPECT_EQ(d.send("a4000i"), "Fail\r\n0A1B2C3D4E\r\n");
    }
    {
        SCOPED_TRACE("eight digits complete it at once");
        Device d(config);
        EXPECT_EQ(d.send("a00004000"), "Fail\r\n");
        EXPECT_EQ(d.events().at(0).command, "a00004000");
        EXPECT_EQ(
            d.send("a000040000"), "Fail\r\nUnknown command\r\n"); // a ninth digit is a command of its own
    }
    {
        SCOPED_TRACE("a without address");
        Device d(config);
        d.send("a");
        // Even with no digits the command waits for the gap before it is rejected, since an
        // address could still follow.
        EXPECT_EQ(d.after(100ms), "Unknown command\r\n");
    }
}

TEST(ModuleBootloader, ImageCommandReceivesAnImageAndReturnsToThePrompt)
{
    for (const QByteArray command : { "s", "o", "S", "a4000" }) {
        SCOPED_TRACE(command.constData());
        Device d;
        QByteArray reply = d.send(command);
        // The address command has four digits here, so it starts only when the gap has run out;
        // the one-letter commands answer at once.
        if (command.size() > 1)
            reply += d.after(100ms);
        // The "C" is the receiver asking for blocks with a CRC.
        EXPECT_EQ(reply, "Ready\r\nC");
        EXPECT_EQ(d.boot.mode(), ModuleBootloader::Mode::Receiving);
        const QByteArray image(200, 'q');
        // EOT and the next command in one write: the command is not lost.
        EXPECT_EQ(
            d.send(frame(1, image.left(128)) + frame(2, image.mid(128)) + QByteArray(1, xmodem::EOT) + "i"),
            QByteArray(3, xmodem::ACK) + "0A1B2C3D4E\r\n");
        // Kept in a variable because the iterator found below points into it.
        const auto events = d.events();
        const auto stored = std::find_if(events.begin(), events.end(),
            [](const ModuleEvent& e) { return e.kind == ModuleEvent::Kind::ImageStored; });
        ASSERT_NE(stored, events.end());
        EXPECT_EQ(stored->command, command);
        // XMODEM carries no length, so the stored image keeps the filler: 200 bytes become two
        // blocks of 128, 56 of them 0xFF.
        EXPECT_EQ(stored->image, image + QByteArray(56, char(0xFF)));
        EXPECT_EQ(stored->blocks, 2);
    }
}

TEST(ModuleBootloader, RefusesTheFirstImagesThenAccepts)
{
    ModuleConfig config;
    config.refuse_images = 2;
    Device d(config);
    EXPECT_EQ(d.send("s"), "Fail\r\n");
    EXPECT_EQ(d.send("s"), "Fail\r\n");
    EXPECT_EQ(d.send("s"), "Ready\r\nC");
}

TEST(ModuleBootloader, SenderThatGivesUpAndRepeatsItsCommandGetsANewTransfer)
{
    ModuleConfig config;
    // Block 1 is refused twice, then accepted. The count is used up by the first transfer and does
    // not start again with the second.
    config.faults.nak_block[1] = 2;
    Device d(config);
    EXPECT_EQ(d.send("o"), "Ready\r\nC");
    const QByteArray f = frame(1, "net");
    EXPECT_EQ(d.send(f + f), QByteArray(2, xmodem::NAK));
    // While receiving, a command letter in place of a block ends the transfer and starts a new
    // one.
    EXPECT_EQ(d.send("o"), "Ready\r\nC");
    EXPECT_EQ(d.send(f + QByteArray(1, xmodem::EOT)), QByteArray(2, xmodem::ACK));
    bool aborted = false, stored = false;
    for (const auto& e : d.events()) {
        aborted |= e.kind == ModuleEvent::Kind::ImageAborted;
        stored |= e.kind == ModuleEvent::Kind::ImageStored;
    }
    EXPECT_TRUE(aborted);
    EXPECT_TRUE(stored);
}

TEST(ModuleBootloader, ResetDuringTransferAbortsIt)
{
    Device d;
    d.send("s");
    d.send(frame(1, "half"));
    // Discards the events of the transfer so far, so that the list below holds just what the reset
    // causes.
    d.events();
    d.boot.reset(d.t);
    const auto events = d.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, ModuleEvent::Kind::ImageAborted);
    EXPECT_EQ(events[1].kind, ModuleEvent::Kind::Reset);
    EXPECT_EQ(d.boot.mode(), ModuleBootloader::Mode::AfterReset);
    EXPECT_EQ(d.after(10s), QByteArray()); // no "C" polls any more
}

TEST(ModuleBootloader, BootStartsTheApplicationWhichPrintsLinesAndIgnoresCommands)
{
    ModuleConfig config;
    config.timing.app_interval = 1000ms;
    Device d(config);
    EXPECT_EQ(d.send("b"), QByteArray());
    // The start line comes from the tick, not from the command, hence the empty reply to "b" and
    // the step of 0 ms.
    EXPECT_EQ(d.after(0ms), "Tarvexa application started\r\n");
    EXPECT_EQ(d.send("i"), QByteArray());
    EXPECT_EQ(d.after(999ms), QByteArray());
    EXPECT_EQ(d.after(1ms), "heartbeat 1\r\n");

    ModuleConfig scripted;
    // Scripted lines replace the start line and the heartbeats. The space after \xff is needed: a
    // "b" directly behind it would be read as another hex digit.
    scripted.app_lines = { "first\r\n", "bad \xff byte\n" };
    Device s(scripted);
    s.send("b");
    EXPECT_EQ(s.after(0ms), "first\r\n");
    EXPECT_EQ(s.after(1s), "bad \xff byte\n");
    EXPECT_EQ(s.after(1s), QByteArray());
    // With the last scripted line printed nothing is pending, so there is no deadline to wait for.
    EXPECT_FALSE(s.boot.next_deadline());
}

TEST(PacedOutput, ReleasesEachByteWhenItsStopBitIsOutAndMeasuresLateness)
{
    using C = PacedOutput::Clock;
    const C::time_point t0 {};
    PacedOutput out(10000); // one byte per millisecond
    out.append("abcdef", t0);
    EXPECT_EQ(out.ready(t0), QByteArrayView());
    EXPECT_EQ(out.next_due(t0), t0 + 1ms);
    EXPECT_EQ(out.ready(t0 + 1ms), "a");
    EXPECT_FALSE(out.written(1, t0 + 1ms));
    // "b" is through at 2 ms and "c" at 3 ms; "d" needs until 4 ms and stays back.
    EXPECT_EQ(out.ready(t0 + 3500us), "bc");
    EXPECT_FALSE(out.written(2, t0 + 3500us)); // b was through at 2 ms: 1.5 ms late
    const auto burst = out.written(3, t0 + 10ms); // d was through at 4 ms
    ASSERT_TRUE(burst);
    EXPECT_EQ(burst->bytes, 6);
    EXPECT_EQ(burst->max_late, 6ms);
    // Lateness is taken from the first byte of each handover: 0 + 1.5 + 6 ms.
    EXPECT_EQ(out.lateness().total, 7500us);
    EXPECT_EQ(out.lateness().handovers, 3);
    // The line stays busy until the last byte's slot has passed.
    out.append("g", t0 + 5ms);
    // "f" occupies the line until 6 ms, so "g", appended at 5 ms, is through at 7 ms.
    EXPECT_EQ(out.ready(t0 + 6500us), QByteArrayView());
    EXPECT_EQ(out.next_due(t0 + 6500us), t0 + 7ms);

    // Speed 0 switches pacing off.
    PacedOutput fast(0);
    fast.append("xyz", t0);
    EXPECT_EQ(fast.ready(t0), "xyz");
}

TEST(PacedInput, HandsOnEachChunkWholeOnceItsLastByteIsIn)
{
    using C = PacedInput::Clock;
    const C::time_point t0 {};
    PacedInput in(10000); // one byte per millisecond
    in.append("abc", t0);
    in.append("de", t0 + 1ms); // queued behind the first chunk: through at 5 ms
    EXPECT_EQ(in.next_due(), t0 + 3ms);
    // "a" and "b" are in by now, but a chunk is not handed on in parts.
    EXPECT_EQ(in.take_ready(t0 + 2999us), QByteArray());
    EXPECT_EQ(in.take_ready(t0 + 3ms), "abc");
    EXPECT_EQ(in.next_due(), t0 + 5ms);
    EXPECT_EQ(in.take_ready(t0 + 6ms), "de"); // 1 ms late
    EXPECT_FALSE(in.next_due());
    EXPECT_EQ(in.lateness().max, 1ms);
    EXPECT_EQ(in.lateness().handovers, 2);
    // After a quiet spell the next chunk starts when it is read.
    in.append("f", t0 + 20ms);
    EXPECT_EQ(in.next_due(), t0 + 21ms);
    in.clear();
    EXPECT_FALSE(in.next_due());
    // clear() drops the queued "f" but not the count: 3 + 2 + 1 bytes.
    EXPECT_EQ(in.bytes_total(), 6);

    PacedInput fast(0);
    fast.append("xyz", t0);
    EXPECT_EQ(fast.take_ready(t0), "xyz");
}
