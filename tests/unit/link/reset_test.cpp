#include "link/tarvexa_module_update.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>

using namespace quillark;

namespace {

struct ResetFixture : ::testing::Test {
    QTemporaryDir dir;
    QString logPath() const { return dir.path() + "/calls.log"; }
    std::vector<QString> messages;
    std::vector<long> pauses;

    // One recorder serves all three text callbacks, so an exact comparison of messages also rules
    // out stray ones. The lambdas keep a pointer to the fixture, so the link must not outlive it.
    TarvexaModuleUpdate link(const QString& library)
    {
        LinkOptions o;
        o.enumerator = std::make_shared<FixedPortEnumerator>(std::vector<PortInfo> {});
        o.d2xx_library = library;
        o.sleep = [this](std::chrono::milliseconds d) { pauses.push_back(long(d.count())); };
        auto record = [this](const QString& t, const std::optional<QString>& end) {
            // An empty line end is kept apart from a missing one: the first gives "text|", the
            // second "text|<default>".
            messages.push_back(t + "|" + end.value_or("<default>"));
        };
        return TarvexaModuleUpdate(
            record, record, [](quint64) {}, record, o);
    }
    // A log that cannot be opened counts as no calls, which is what a run that never reached the
    // library leaves behind.
    QStringList calls() const
    {
        QFile f(logPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // The environment belongs to the whole process and outlasts a test, so serials left by another
    // test are cleared here. FAKE_D2XX_DEVICES is not: a test that loads the fake sets it itself.
    void SetUp() override
    {
        ::setenv("FAKE_D2XX_LOG", logPath().toLocal8Bit().constData(), 1);
        ::unsetenv("FAKE_D2XX_RESET_PID");
        ::unsetenv("FAKE_D2XX_SERIALS");
    }
};

} // namespace

TEST_F(ResetFixture, PulsesTheSecondDeviceDescribedG2)
{
    ::setenv("FAKE_D2XX_DEVICES", "FT232R USB UART,G2", 1);
    auto l = link(FAKE_D2XX_PATH);
    l.reset_device();
    // Index 0 does not match by its description and is closed before index 1 is opened. The two
    // 100 ms pauses lie between the three bitmode calls.
    const QStringList expected { "open 0", "info 0", "close 0", "open 1", "info 1", "bitmode 1 0xf0 0x20",
        "bitmode 1 0xf1 0x20", "bitmode 1 0x00 0x20", "close 1" };
    EXPECT_EQ(calls(), expected);
    EXPECT_EQ(messages, std::vector<QString> { "Resetting Tarvexa device|" });
    EXPECT_EQ(pauses, (std::vector<long> { 100, 100 }));
}

TEST_F(ResetFixture, AStopDuringThePulseReleasesThePinsFirst)
{
    ::setenv("FAKE_D2XX_DEVICES", "FT232R USB UART,G2", 1);
    StopSource stop;
    LinkOptions o;
    o.enumerator = std::make_shared<FixedPortEnumerator>(std::vector<PortInfo> {});
    o.d2xx_library = FAKE_D2XX_PATH;
    o.stop = stop.token();
    // The stop arrives while the reset line is held low.
    o.sleep = [&](std::chrono::milliseconds) { stop.request_stop(); };
    const auto ignore = [](const QString&, const std::optional<QString>&) {};
    TarvexaModuleUpdate l(
        ignore, ignore, [](quint64) {}, ignore, o);
    EXPECT_THROW(l.reset_device(), Stopped);
    const QStringList expected { "open 0", "info 0", "close 0", "open 1", "info 1", "bitmode 1 0xf0 0x20",
        "bitmode 1 0x00 0x20", "close 1" };
    EXPECT_EQ(calls(), expected);
}

TEST_F(ResetFixture, NoDeviceRetriesIndexZeroThenAsksTheUser)
{
    ::setenv("FAKE_D2XX_DEVICES", "", 1);
    auto l = link(FAKE_D2XX_PATH);
    l.reset_device();
    // Index 0 is tried 8 times with 7 pauses of 0.5 s (about 3.5 s).
    EXPECT_EQ(calls(), QStringList(8, "open 0"));
    EXPECT_EQ(pauses, std::vector<long>(7, 500));
    EXPECT_EQ(messages, std::vector<QString> { "Please reset the device|" });
}

TEST_F(ResetFixture, NoG2BoardAmongDevicesAsksTheUser)
{
    ::setenv("FAKE_D2XX_DEVICES", "A,B", 1);
    auto l = link(FAKE_D2XX_PATH);
    l.reset_device();
    // Once index 0 has opened, a failed open means the end of the list: index 2 is tried once,
    // without the retries an empty list gets at index 0.
    const QStringList expected { "open 0", "info 0", "close 0", "open 1", "info 1", "close 1", "open 2" };
    EXPECT_EQ(calls(), expected);
    EXPECT_EQ(messages, std::vector<QString> { "Please reset the device|" });
}

TEST_F(ResetFixture, MissingLibraryAsksTheUser)
{
    auto l = link(dir.path() + "/no-such-libftd2xx.so");
    l.reset_device();
    EXPECT_TRUE(calls().isEmpty());
    EXPECT_EQ(messages, std::vector<QString> { "Please reset the device|" });
}

TEST_F(ResetFixture, RealPausesWithTheRealLibraryPath)
{
    // The default timing: a reset takes the two 0.1 s steps of the pulse.
    ::setenv("FAKE_D2XX_DEVICES", "G2", 1);
    LinkOptions o;
    o.enumerator = std::make_shared<FixedPortEnumerator>(std::vector<PortInfo> {});
    o.d2xx_library = FAKE_D2XX_PATH;
    auto ignore = [](const QString&, const std::optional<QString>&) {};
    TarvexaModuleUpdate l(
        ignore, ignore, [](quint64) {}, ignore, o);
    const auto t0 = std::chrono::steady_clock::now();
    l.reset_device();
    // Only a lower bound is checked, since a loaded machine may take longer than the two pauses.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
    EXPECT_EQ(calls().size(), 6);
}

// Several kits on one computer (a production station): a capture that escalates to a reset
// must pulse the board behind its own port, never another one in the middle of its work.
TEST_F(ResetFixture, PulsesOnlyTheBoardBehindThePort)
{
    struct Case {
        const char* name;
        const char* devices;
        const char* serials;
        std::optional<QString> port_serial; // the USB serial number of the port's device
        int pulsed; // D2XX index pulsed, -1: none (the user is asked)
    };
    // A trailing letter on either side is ignored in the comparison, so FT0AAA01A and FT0AAA01 are
    // one board. A trailing digit is not: FT0AAA012 differs from FT0AAA01, and no board is pulsed.
    // A known serial that matches nothing never falls back to the first board; only an unknown one
    // does.
    const Case cases[] {
        { "second of two boards", "G2,G2", "FT0AAA01,FT0BBB02", QString("FT0BBB02"), 1 },
        { "first of two boards", "G2,G2", "FT0AAA01,FT0BBB02", QString("FT0AAA01"), 0 },
        { "interface letter on the D2XX side", "FT232R USB UART,G2", "FT0CCC03,FT0AAA01A",
            QString("FT0AAA01"), 1 },
        { "interface letter on the USB side", "G2", "FT0AAA01", QString("FT0AAA01A"), 0 },
        { "another board's serial number", "G2,G2", "FT0AAA01,FT0BBB02", QString("FT0CCC03"), -1 },
        { "the only board is another one", "G2", "FT0AAA01", QString("FT0BBB02"), -1 },
        { "a longer serial is another board", "G2", "FT0AAA012", QString("FT0AAA01"), -1 },
        { "serial number unknown: the first board", "G2,G2", "FT0AAA01,FT0BBB02", std::nullopt, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so the calls and messages of the case before must go first.
        QFile::remove(logPath());
        messages.clear();
        ::setenv("FAKE_D2XX_DEVICES", c.devices, 1);
        ::setenv("FAKE_D2XX_SERIALS", c.serials, 1);
        auto ports = std::make_shared<FixedPortEnumerator>(
            std::vector<PortInfo> { { "/dev/ttyUSB7", 0x0403, 0x6001, QString("1-1:1.0") } });
        if (c.port_serial)
            ports->set_serial_number("/dev/ttyUSB7", *c.port_serial);
        LinkOptions o;
        o.enumerator = ports;
        o.d2xx_library = FAKE_D2XX_PATH;
        o.sleep = [](std::chrono::milliseconds) {};
        auto record = [this](const QString& t, const std::optional<QString>& end) {
            messages.push_back(t + "|" + end.value_or("<default>"));
        };
        TarvexaModuleUpdate l(
            record, record, [](quint64) {}, record, o);
        l.reset_device("/dev/ttyUSB7");

        // Opens and infos vary with how far the search goes, so only the pin steps are compared;
        // each carries the index of the board it acts on.
        QStringList pulses = calls().filter("bitmode");
        if (c.pulsed < 0) {
            EXPECT_TRUE(pulses.isEmpty()) << pulses.join("; ").toStdString();
            EXPECT_EQ(messages, std::vector<QString> { "Please reset the device|" });
        } else {
            const QString board = QString::number(c.pulsed);
            const QStringList expected { "bitmode " + board + " 0xf0 0x20", "bitmode " + board + " 0xf1 0x20",
                "bitmode " + board + " 0x00 0x20" };
            EXPECT_EQ(pulses, expected);
            EXPECT_EQ(messages, std::vector<QString> { "Resetting Tarvexa device|" });
        }
    }
}
