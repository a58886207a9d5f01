// Images programmed through the link's XMODEM-CRC sender into the virtual module's receiver,
// compared byte for byte with what the module stored.
#include "sim_module_fixture.h"

#include "link/tarvexa_module_update.h"
#include "test_images.h"

#include <QFile>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace quillark;
using namespace quillark::testing;
using namespace std::chrono_literals;

namespace {

// Couples a simulator with the link under test and records what the link reports. `link` is
// declared last and so destroyed first, while the simulator and the lists its callbacks write to
// still exist.
struct Programmer {
    SimModule sim;
    QStringList update;
    std::vector<quint64> progress;
    std::unique_ptr<TarvexaModuleUpdate> link;

    void start(const QStringList& args, LinkOptions options = {})
    {
        // `false` leaves the fixture's own descriptor closed, so that the link is the only client
        // reading the port.
        sim.start(
            QStringList { "--out-dir", sim.temp_path("flash"), "--trace", sim.trace_path() } + args, false);
        // The path names no file, so no D2XX library can be loaded from it and the test stays on
        // the serial port.
        options.d2xx_library = "/nonexistent/libftd2xx.so";
        const auto ignore = [](const QString&, const std::optional<QString>&) {};
        // Two callbacks capture `this`, so the object must stay in place while the link lives.
        link = std::make_unique<TarvexaModuleUpdate>(
            ignore, [this](const QString& t, const std::optional<QString>&) { update << t; },
            [this](quint64 n) { progress.push_back(n); }, ignore, options);
        link->open_serial_port(sim.path(), 115200);
        link->capture_bootloader(sim.path(), 115200);
    }

    QString write_image(const QByteArray& bytes)
    {
        const QString path = sim.temp_path("image.bin");
        QFile f(path);
        // Each call overwrites the same file, so an image has to be sent before the next one is
        // written.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }

    QByteArray stored(const QString& command)
    {
        QFile f(sim.temp_path("flash") + "/" + command + ".bin");
        // The marker tells a file that was not stored from one that was stored empty, which
        // matters for the image of size 0.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    std::vector<QJsonObject> events(const char* name)
    {
        std::vector<QJsonObject> out;
        for (const QJsonObject& o : sim.trace())
            if (o["event"] == name)
                out.push_back(o);
        return out;
    }
};

} // namespace

// Real timing. Sizes around the block boundary, and one long enough for block numbers to wrap.
TEST(SimLinkImage, ProgramsImagesOfEverySizeByteForByte)
{
    Programmer p;
    p.start({});
    std::size_t images = 0;
    // 33000 bytes need 258 blocks, so the 8-bit block number passes 255 and starts again at 0.
    for (int size : { 0, 1, 127, 128, 129, 256, 33000 }) {
        SCOPED_TRACE(size);
        const QByteArray image = pattern(size, size);
        // Progress is collected across calls, so it is cleared to see this image's values alone.
        p.progress.clear();
        p.link->update_image("s", p.write_image(image));
        ++images;
        // The predicate ignores its event and counts the images in the whole trace; the count
        // rises by one for each size.
        ASSERT_TRUE(p.sim.wait_trace([&](const QJsonObject&) { return p.events("image").size() == images; }));
        EXPECT_EQ(p.stored("s"), padded(image));
        if (size > 0) {
            ASSERT_FALSE(p.progress.empty());
            // Progress counts the fill bytes as well: 33000 ends at 33024.
            EXPECT_EQ(p.progress.back(), quint64(padded(image).size()));
        } else {
            EXPECT_TRUE(p.progress.empty());
        }
    }
    EXPECT_EQ(p.events("image_aborted").size(), 0u);
    EXPECT_EQ(p.events("image").back()["blocks"].toInt(), 258);
}

TEST(SimLinkImage, EveryImageCommandGetsItsOwnFile)
{
    Programmer p;
    p.start({});
    // Different lengths and patterns make a mix-up visible. `sys` is sent under two commands and
    // must end up in two files.
    const QByteArray sys = pattern(300, 1), app = pattern(200, 2), net = pattern(100, 3);
    p.link->update_image("a4000", p.write_image(sys));
    p.link->update_image("s", p.write_image(app));
    p.link->update_image("o", p.write_image(net));
    p.link->update_image("S", p.write_image(sys));
    ASSERT_TRUE(p.sim.wait_trace([&](const QJsonObject&) { return p.events("image").size() == 4; }));
    EXPECT_EQ(p.stored("a4000"), padded(sys));
    EXPECT_EQ(p.stored("s"), padded(app));
    EXPECT_EQ(p.stored("o"), padded(net));
    EXPECT_EQ(p.stored("S"), padded(sys));
}

TEST(SimLinkImage, RecoversFromReceiverFaults)
{
    struct Case {
        QStringList args;
        std::size_t images_stored; // complete transfers the module saw, the last one whole
        std::size_t aborted;
    };
    const Case cases[] = {
        { { "--nak-block", "2" }, 1, 0 }, // one resend within the transfer
        { { "--nak-block", "2:2" }, 1, 1 }, // the attempt fails, the command is sent again
        { { "--drop-ack", "2" }, 2, 0 }, // sender gives up with EOT: a short image, then a whole one
        { { "--garble-ack", "3" }, 2, 0 }, // the same after an answer that is not ACK
        { { "--refuse-images", "2" }, 1, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        Programmer p;
        p.start(c.args);
        const QByteArray image = pattern(1000, 9);
        p.link->update_image("s", p.write_image(image));
        // The count includes short images from abandoned attempts, so the wait lasts until the
        // final, whole one is stored.
        ASSERT_TRUE(p.sim.wait_trace(
            [&](const QJsonObject&) { return p.events("image").size() == c.images_stored; }));
        // Every attempt stores under the same name, so this shows that the whole image replaced a
        // short one.
        EXPECT_EQ(p.stored("s"), padded(image));
        EXPECT_EQ(p.events("image_aborted").size(), c.aborted);
        // 1000 bytes are sent as 8 blocks of 128; the final value is that of the successful
        // attempt.
        EXPECT_EQ(p.progress.back(), 1024u);
    }
}

TEST(SimLinkImage, RefusedOrUnansweredImagesFailWithTheLinkMessages)
{
    LinkOptions fast;
    // These cases run through the link's retries, so shorter waits keep the test quick.
    fast.timing.read_timeout = 100ms;
    fast.timing.image_retry_pause = 50ms;
    struct Case {
        QStringList args;
        const char* message;
    };
    // Going by the case "2:2" above, an attempt ends after two refusals of a block, so six
    // refusals use up three attempts.
    const Case cases[] = {
        { { "--refuse-images", "-1" },
            "partition error: Please confirm if correct system image has been programmed" },
        { { "--nak-block", "1:6" }, "Could not update module" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Programmer p;
        p.start(c.args, fast);
        try {
            p.link->update_image("a4000", p.write_image(pattern(500, 1)));
            FAIL() << "programming succeeded";
        } catch (const LinkError& e) {
            EXPECT_EQ(e.text(), c.message);
        }
        // A failed update must leave no file, not even a partial one.
        EXPECT_EQ(p.stored("a4000"), "<missing>");
    }
}

TEST(SimLinkImage, ModuleUnpluggedDuringTheTransferFailsTheUpdate)
{
    Programmer p;
    LinkOptions fast;
    fast.timing.image_retry_pause = 50ms;
    // 2000 bytes need 16 blocks, so the port goes away well inside the transfer.
    p.start({ "--unplug-after-blocks", "3" }, fast);
    // Only the failure matters here; its type and text are left open.
    EXPECT_ANY_THROW(p.link->update_image("s", p.write_image(pattern(2000, 4))));
    ASSERT_TRUE(p.sim.process().wait(20s));
    EXPECT_EQ(p.sim.process().exit_code(), 0);
    EXPECT_EQ(p.stored("s"), "<missing>");
}
