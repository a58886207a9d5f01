#include "tarvexa_module_update.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace quillark;

namespace {

struct ResetFixture : ::testing::Test {
    QTemporaryDir dir;
    QString logPath() const { return dir.path() + "/calls.log"; }
    std::vector<QString> messages;
    std::vector<long> pauses;

    TarvexaModuleUpdate link(const QString& library)
    {
        LinkOptions o;
        o.enumerator = std::make_shared<FixedPortEnumerator>(std::vector<PortInfo> {});
        o.d2xx_library = library;
        o.sleep = [this](std::chrono::milliseconds d) { pauses.push_back(long(d.count())); };
        auto record = [this](const QString& t, const std::optional<QString>& end) {
            messages.push_back(t + "|" + end.value_or("<default>"));
        };
        return TarvexaModuleUpdate(record, record, [](quint64) {}, record, o);
    }
    QStringList calls() const
    {
        QFile f(logPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    void SetUp() override
    {
        ::setenv("FAKE_D2XX_LOG", logPath().toLocal8Bit().constData(), 1);
        ::unsetenv("FAKE_D2XX_RESET_PID");
    }
};

} // namespace

TEST_F(ResetFixture, PulsesTheSecondDeviceDescribedG2)
{
    ::setenv("FAKE_D2XX_DEVICES", "FT232R USB UART,G2", 1);
    auto l = link(FAKE_D2XX_PATH);
    l.reset_device();
    const QStringList expected { "open 0", "info 0", "close 0", "open 1", "info 1", "bitmode 1 0xf0 0x20",
        "bitmode 1 0xf1 0x20", "bitmode 1 0x00 0x20", "close 1" };
    EXPECT_EQ(calls(), expected);
    EXPECT_EQ(messages, std::vector<QString> { "Resetting Tarvexa device|" });
    EXPECT_EQ(pauses, (std::vector<long> { 100, 100 }));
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
    TarvexaModuleUpdate l(ignore, ignore, [](quint64) {}, ignore, o);
    const auto t0 = std::chrono::steady_clock::now();
    l.reset_device();
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
    EXPECT_EQ(calls().size(), 6);
}
