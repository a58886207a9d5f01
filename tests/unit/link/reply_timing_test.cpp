// Replies whose outcome is decided before the bootloader falls silent: the quick reading ends
// the wait early, the strict one keeps the fixed reads, and both decide alike and consume what
// the bootloader still sends promptly. Also: a babbling device and long console lines.
#include "link/tarvexa_module_update.h"
#include "link/xmodem.h"
#include "qt_printers.h"
#include "scripted_peer.h"

#include <QBuffer>
#include <atomic>
#include <gtest/gtest.h>

using namespace quillark;
using quillark::testing::PtyPair;
using quillark::testing::ScriptedPeer;
using namespace std::chrono_literals;

namespace {

const LinkTiming FAST { 150ms, 10ms, 1ms, 1ms, 1ms };

// A link on a fresh pseudo-terminal whose device side a script plays.
struct Bench {
    PtyPair pty;
    ScriptedPeer peer { pty };
    std::vector<QString> messages;
    std::vector<QString> output;
    std::unique_ptr<TarvexaModuleUpdate> link;
    StopSource line_end; // set once a piece that ends a line has been relayed

    Bench(bool strict, LinkTiming timing = FAST)
    {
        LinkOptions o;
        o.enumerator = std::make_shared<FixedPortEnumerator>(std::vector<PortInfo> {});
        o.d2xx_library = "/nonexistent/libftd2xx.so";
        o.timing = timing;
        o.timing.strict_timing = strict;
        auto record = [this](const QString& t, const std::optional<QString>& end) {
            messages.push_back(t + "|" + end.value_or("<default>"));
        };
        auto ignore = [](const QString&, const std::optional<QString>&) {};
        auto out = [this](const QString& t, const std::optional<QString>&) {
            output.push_back(t);
            if (t.endsWith('\n'))
                line_end.request_stop();
        };
        link = std::make_unique<TarvexaModuleUpdate>(
            record, ignore, [](quint64) {}, out, o);
        link->open_serial_port(pty.slave_path(), 115200);
    }
    // The script ran as written and nothing the device sent was left unread.
    void check_clean()
    {
        for (const auto& f : peer.finish())
            ADD_FAILURE() << f;
        EXPECT_TRUE(link->serial_port->read_all().isEmpty());
    }
};

const char* mode(bool strict)
{
    return strict ? "strict" : "quick";
}

} // namespace

TEST(ReplyTiming, CaptureOnUnknownEndsTheWaitUnlessStrict)
{
    for (const bool strict : { false, true }) {
        SCOPED_TRACE(mode(strict));
        Bench b(strict, LinkTiming {}); // the real 0.5 s read time-out
        // A second line follows 50 ms later: both readings consume it.
        b.peer.expect("U").send("Unknown command 'U'\r\n").pause(50ms).send("> \r\n").start();
        const auto t0 = std::chrono::steady_clock::now();
        b.link->capture_bootloader(b.pty.slave_path(), 115200);
        const auto took = std::chrono::steady_clock::now() - t0;
        // Fixed reads: two answered, then three that each wait out the whole time-out.
        if (strict)
            EXPECT_GE(took, 1400ms);
        else
            EXPECT_LT(took, 1400ms);
        b.check_clean();
        EXPECT_TRUE(b.messages.empty());
    }
}

TEST(ReplyTiming, CaptureAfterResetConsumesTheWholeBannerEitherWay)
{
    for (const bool strict : { false, true }) {
        SCOPED_TRACE(mode(strict));
        Bench b(strict);
        // The banner's last line comes a little later, as a busy bootloader's may.
        b.peer.expect_repeated("U", 4)
            .send("Tarvexa Bootloader v1.4\r\nModule ID: 0A1B2C3D4E\r\nFlash 1024K\r\nBuild x\r\n")
            .pause(50ms)
            .send("Waiting for commands\r\n")
            .start();
        b.link->capture_bootloader(b.pty.slave_path(), 115200);
        b.check_clean();
        EXPECT_EQ(b.messages, (std::vector<QString> { "Please reset the device|", "\n|<default>" }));
    }
}

TEST(ReplyTiming, ImageCommandDecidesOnTheWholePromptReply)
{
    const QByteArray data(100, 'd');
    const QByteArray frame = xmodem::frame(1, data);
    const QByteArray ack(1, xmodem::ACK);
    const QByteArray eot(1, xmodem::EOT);
    for (const bool strict : { false, true }) {
        SCOPED_TRACE(mode(strict));
        {
            // An extra line 50 ms after "Ready" and "C" is consumed, not taken for an answer.
            Bench b(strict);
            b.peer.expect("s").send("Ready\r\nC").pause(50ms).send("erasing done\r\n");
            b.peer.expect(frame).send(ack).expect(eot).send(ack).start();
            auto image = std::make_shared<QBuffer>();
            image->setData(data);
            image->open(QIODevice::ReadOnly);
            b.link->update_image("s", "app.bin", image);
            b.check_clean();
        }
        {
            // A "Fail" that follows promptly still refuses the image: no block is sent.
            Bench b(strict);
            for (int attempt = 0; attempt < 3; ++attempt)
                b.peer.expect("s").send("Ready\r\nC").pause(50ms).send("Fail\r\n");
            b.peer.start();
            auto image = std::make_shared<QBuffer>();
            image->setData(data);
            image->open(QIODevice::ReadOnly);
            try {
                b.link->update_image("s", "app.bin", image);
                ADD_FAILURE() << "programmed although refused";
            } catch (const LinkError& e) {
                EXPECT_EQ(e.text(), "Could not update module");
            }
            b.check_clean();
        }
    }
}

TEST(ReplyTiming, BabblingBoardStillFailsAfterTheAttemptLimits)
{
    Bench b(false, LinkTiming { 100ms, 10ms, 1ms, 1ms, 1ms });
    std::atomic<bool> stop { false };
    std::thread babbler([&] {
        while (!stop) {
            b.pty.write("~#~#");
            std::this_thread::sleep_for(5ms);
        }
    });
    try {
        b.link->capture_bootloader(b.pty.slave_path(), 115200);
        ADD_FAILURE() << "captured a babbling board";
    } catch (const LinkError& e) {
        EXPECT_EQ(e.text(), "failed to connect to the board");
    }
    stop = true;
    babbler.join();
    std::vector<QString> expected { "Please reset the device|" };
    expected.insert(expected.end(), 10, ".|");
    EXPECT_EQ(b.messages, expected);
}

TEST(ReplyTiming, ConsoleRelayHandsLongLinesOverInPiecesWithoutBreakingCharacters)
{
    Bench b(false);
    QByteArray text;
    for (int i = 0; i < 3000; ++i)
        text += "\xc3\xa9"; // é: one piece boundary falls inside a character
    text = "x" + text + "\r\n";
    b.peer.send(text).start();
    b.link->dump_debug_output(b.line_end.token());
    EXPECT_GE(b.output.size(), 2u);
    QString joined;
    for (const QString& piece : b.output)
        joined += piece;
    EXPECT_EQ(joined, QString::fromUtf8(text));
    b.check_clean();
}

TEST(ReplyTiming, IncompleteUtf8Tail)
{
    const std::pair<QByteArray, qsizetype> cases[] = {
        { "", 0 },
        { "abc", 0 },
        { "a\xc3", 1 },
        { "a\xc3\xa9", 0 },
        { "\xe2\x82", 2 },
        { "\xe2\x82\xac", 0 },
        { "\xf0\x9f\x98", 3 },
        { "\xf0\x9f\x98\x80", 0 },
        { "\x80\x80\x80\x80", 0 },
        { "\xff", 0 },
    };
    for (const auto& [bytes, tail] : cases)
        EXPECT_EQ(incomplete_utf8_tail(bytes), tail) << bytes.toHex().toStdString();
}
