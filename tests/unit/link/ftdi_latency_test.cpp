// Low-latency mode on ports of the FTDI driver: a fake sysfs tree says which driver a
// pseudo-terminal has, and a recorder stands in for the serial ioctls.
#include "link/ftdi_latency.h"
#include "link/serial_port.h"
#include "pty_pair.h"
#include "test_files.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <vector>

using namespace quillark;
using quillark::testing::PtyPair;
using quillark::testing::read_file;
using quillark::testing::write_file;
using namespace std::chrono_literals;

namespace {

// /sys/class/tty/<name>/device with a driver link and, optionally, a latency_timer attribute.
class FakeSysfs {
public:
    FakeSysfs(const QString& device_path, const QByteArray& driver, const QByteArray& timer = "16\n")
    {
        EXPECT_TRUE(m_dir.isValid());
        m_device = m_dir.path() + "/class/tty/" + QFileInfo(device_path).fileName() + "/device";
        QDir().mkpath(m_device);
        EXPECT_TRUE(QFile::link("../../../../bus/usb-serial/drivers/" + driver, m_device + "/driver"));
        if (!timer.isEmpty())
            write_file(timer_path(), timer);
    }
    QString root() const { return m_dir.path(); }
    QString timer_path() const { return m_device + "/latency_timer"; }
    QByteArray timer() const { return read_file(timer_path()); }

private:
    QTemporaryDir m_dir;
    QString m_device;
};

// The driver's serial flags, and every ioctl asked of it.
struct IoctlRecorder {
    int flags = 0x10000000; // some unrelated flag that must survive
    int refuse_set = 0; // errno for TIOCSSERIAL
    int refuse_get = 0; // errno for TIOCGSERIAL
    std::vector<std::pair<unsigned long, int>> calls; // request, flags passed or returned

    LowLatencyEnv env(const QString& sysfs_root)
    {
        LowLatencyEnv e;
        e.sysfs_root = sysfs_root;
        e.ioctl = [this](int, unsigned long request, void* arg) {
            auto* ss = static_cast<serial_struct*>(arg);
            if (request == TIOCGSERIAL) {
                if (refuse_get)
                    return refuse_get;
                ss->flags = flags;
            } else if (request == TIOCSSERIAL) {
                calls.emplace_back(request, ss->flags);
                if (refuse_set)
                    return refuse_set;
                flags = ss->flags;
                return 0;
            }
            calls.emplace_back(request, flags);
            return 0;
        };
        return e;
    }
    std::vector<int> flags_set() const
    {
        std::vector<int> out;
        for (const auto& [request, f] : calls) {
            if (request == TIOCSSERIAL)
                out.push_back(f);
        }
        return out;
    }
};

constexpr int LOW = int(ASYNC_LOW_LATENCY);

} // namespace

TEST(FtdiLowLatency, SetWhileOpenAndRestoredOnClose)
{
    PtyPair pty;
    FakeSysfs sysfs(pty.slave_path(), "ftdi_sio");
    IoctlRecorder driver;
    SerialPort port;
    port.set_low_latency_env(driver.env(sysfs.root()));
    ASSERT_TRUE(port.open(pty.slave_path(), { 115200, 100ms }));
    EXPECT_EQ(driver.flags, 0x10000000 | LOW);
    EXPECT_EQ(sysfs.timer(), "1");
    // The port still works as a port.
    pty.write("ok\n");
    EXPECT_EQ(port.read_line(), "ok\n");

    port.close();
    EXPECT_EQ(driver.flags, 0x10000000);
    EXPECT_EQ(sysfs.timer(), "16");
    EXPECT_EQ(driver.flags_set(), (std::vector<int> { 0x10000000 | LOW, 0x10000000 }));
    port.close(); // nothing more to undo
    EXPECT_EQ(driver.flags_set().size(), 2u);

    // Each open sets it again.
    ASSERT_TRUE(port.open(pty.slave_path(), { 115200, 100ms }));
    EXPECT_EQ(driver.flags, 0x10000000 | LOW);
}

TEST(FtdiLowLatency, RefusedSettingsAreSkippedQuietly)
{
    PtyPair pty;
    FakeSysfs sysfs(pty.slave_path(), "ftdi_sio", "");
    for (const int refusal : { EPERM, EINVAL, ENOTTY }) {
        IoctlRecorder driver;
        driver.refuse_set = refusal;
        SerialPort port;
        port.set_low_latency_env(driver.env(sysfs.root()));
        ASSERT_TRUE(port.open(pty.slave_path(), { 115200, 100ms }));
        port.close();
        // One attempt, nothing to undo, the flags as they were.
        EXPECT_EQ(driver.flags_set(), (std::vector<int> { 0x10000000 | LOW }));
        EXPECT_EQ(driver.flags, 0x10000000);
    }
    // The real ioctl on a pseudo-terminal refuses the serial requests: the timer still helps.
    FakeSysfs with_timer(pty.slave_path(), "ftdi_sio");
    LowLatencyEnv real;
    real.sysfs_root = with_timer.root();
    SerialPort port;
    port.set_low_latency_env(real);
    ASSERT_TRUE(port.open(pty.slave_path(), { 115200, 100ms }));
    EXPECT_EQ(with_timer.timer(), "1");
    port.close();
    EXPECT_EQ(with_timer.timer(), "16");
}

TEST(FtdiLowLatency, LeavesOtherPortsAndLowSettingsAlone)
{
    PtyPair pty;
    {
        // Another driver.
        FakeSysfs sysfs(pty.slave_path(), "pl2303");
        IoctlRecorder driver;
        FtdiLowLatency l;
        l.engage(pty.slave_path(), -1, driver.env(sysfs.root()));
        l.restore(-1);
        EXPECT_TRUE(driver.calls.empty());
        EXPECT_EQ(sysfs.timer(), "16\n");
        EXPECT_FALSE(FtdiLowLatency::is_ftdi(pty.slave_path(), sysfs.root()));
    }
    {
        // No sysfs entry at all (a pseudo-terminal on a real system).
        QTemporaryDir empty;
        IoctlRecorder driver;
        FtdiLowLatency l;
        l.engage(pty.slave_path(), -1, driver.env(empty.path()));
        EXPECT_TRUE(driver.calls.empty());
    }
    {
        // Already low: nothing changed, so nothing is put back.
        FakeSysfs sysfs(pty.slave_path(), "ftdi_sio", "1\n");
        IoctlRecorder driver;
        driver.flags = LOW;
        FtdiLowLatency l;
        l.engage(pty.slave_path(), -1, driver.env(sysfs.root()));
        EXPECT_FALSE(l.flag_set());
        EXPECT_FALSE(l.timer_written());
        l.restore(-1);
        EXPECT_TRUE(driver.flags_set().empty());
        EXPECT_EQ(driver.flags, LOW);
        EXPECT_EQ(sysfs.timer(), "1\n");
    }
    {
        // Flags unreadable: the timer alone.
        FakeSysfs sysfs(pty.slave_path(), "ftdi_sio", "32\n");
        IoctlRecorder driver;
        driver.refuse_get = ENOTTY;
        FtdiLowLatency l;
        l.engage(pty.slave_path(), -1, driver.env(sysfs.root()));
        EXPECT_TRUE(driver.flags_set().empty());
        EXPECT_EQ(sysfs.timer(), "1");
        l.restore(-1);
        EXPECT_EQ(sysfs.timer(), "32");
    }
}
