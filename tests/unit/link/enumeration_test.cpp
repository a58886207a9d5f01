#include "link/tarvexa_module_update.h"
#include "link/virtual_port_registry.h"
#include "pty_pair.h"
#include "qt_printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillark;

namespace quillark {
// GoogleTest finds this by argument-dependent lookup, so it has to live in the namespace of the
// type. It prints the name alone: two entries that differ in another field look the same in a
// failure message.
void PrintTo(const TarvexaUSBDevice& d, std::ostream* os)
{
    *os << d.DisplayName.toStdString();
}
} // namespace quillark

namespace {

// Builds a small sysfs tree: class/tty/<name>/device links into devices/.
class FakeSysfs {
public:
    // class/tty exists from the start, so a system without ports is an empty directory here and
    // not a missing one.
    FakeSysfs() { QDir(root()).mkpath("class/tty"); }
    QString root() const { return m_dir.path(); }

    // A USB device directory with idVendor/idProduct; returns its path relative to root.
    QString usb_device(const QString& path, const char* vid, const char* pid)
    {
        QDir(root()).mkpath(path);
        write(path + "/idVendor", vid);
        write(path + "/idProduct", pid);
        return path;
    }
    // A tty whose device link points at `deviceDir` (relative to root), optionally with a
    // subsystem link.
    void tty(const QString& name, const QString& deviceDir, const QString& subsystem = {})
    {
        // For a USB port this directory lies below the one made by usb_device, so the ids are
        // found by walking up from the link's target.
        QDir(root()).mkpath(deviceDir);
        QDir(root()).mkpath("class/tty/" + name);
        QFile::link(root() + "/" + deviceDir, root() + "/class/tty/" + name + "/device");
        if (!subsystem.isEmpty()) {
            // As in real sysfs, the last component of the link's target is the subsystem name.
            QDir(root()).mkpath("bus/" + subsystem);
            QFile::link(root() + "/bus/" + subsystem, root() + "/" + deviceDir + "/subsystem");
        }
    }
    void console(const QString& name) { QDir(root()).mkpath("class/tty/" + name); }
    void serial_number(const QString& usbDevice, const char* text) { write(usbDevice + "/serial", text); }

private:
    // Ends the value with a newline, as sysfs attributes do, so a reader has to strip it.
    // ASSERT_TRUE needs a void function and leaves only this one on failure; the test itself goes
    // on.
    void write(const QString& rel, const char* text)
    {
        QFile f(root() + "/" + rel);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.write("\n");
    }
    // Deletes the whole tree when destroyed, so the FakeSysfs must outlive every listing made from
    // it.
    QTemporaryDir m_dir;
};

// Builds a link whose callbacks discard everything. The naming scheme is always set, so no result
// depends on the option's default.
TarvexaModuleUpdate make_link(std::shared_ptr<const PortEnumerator> e, bool macos = false)
{
    LinkOptions o;
    o.enumerator = std::move(e);
    o.macos_port_names = macos;
    auto ignore = [](const QString&, const std::optional<QString>&) {};
    return TarvexaModuleUpdate(
        ignore, ignore, [](quint64) {}, ignore, o);
}

} // namespace

TEST(SysfsEnumeration, ClassifiesKitTornselAndPlainPorts)
{
    FakeSysfs fs;
    // The ids sit at different heights: two levels above the target of ttyUSB0, whose link ends in
    // its own directory below 1-1:1.0, but one level above that of ttyACM0, whose link ends in the
    // interface directory. The location is the interface directory's name in both cases.
    const QString kit = fs.usb_device("devices/pci0000:00/usb1/1-1", "0403", "6001");
    fs.serial_number(kit, "FT5X3KQ1");
    fs.tty("ttyUSB0", kit + "/1-1:1.0/ttyUSB0", "usb-serial");
    // Three ports share this one USB device and so the same ids. Only the interface number at the
    // end of the location separates them: 0 is the module, 3 the Bluetooth adapter, and 1 fits no
    // entry and becomes DEV_UNKNOWN.
    const QString tornsel = fs.usb_device("devices/pci0000:00/usb1/1-2", "2fe3", "4d79");
    fs.tty("ttyACM0", tornsel + "/1-2:1.0", "usb");
    fs.tty("ttyACM1", tornsel + "/1-2:1.1", "usb");
    fs.tty("ttyACM3", tornsel + "/1-2:1.3", "usb");
    fs.tty("ttyS0", "devices/pnp0/00:05", "pnp");
    fs.tty("ttyS1", "devices/platform/serial8250", "platform"); // placeholder, skipped
    fs.console("tty0"); // no device link, skipped

    auto e = std::make_shared<SysfsPortEnumerator>(fs.root(), "/dev");
    // Seven tty entries less the two skipped leave five. They are expected sorted by name, not in
    // the order of creation, which puts ttyS0 at index 3 and ttyUSB0 at index 4.
    const auto ports = e->list_ports();
    ASSERT_EQ(ports.size(), 5u);
    EXPECT_EQ(ports[0].device, "/dev/ttyACM0");
    EXPECT_EQ(ports[0].location, QString("1-2:1.0"));
    EXPECT_EQ(ports[3].device, "/dev/ttyS0");
    EXPECT_FALSE(ports[3].vid.has_value());
    EXPECT_EQ(ports[4].location, QString("1-1:1.0"));
    EXPECT_EQ(*ports[4].vid, 0x0403);
    // The USB device's serial number, which a board reset matches against.
    EXPECT_EQ(e->serial_number("/dev/ttyUSB0"), QString("FT5X3KQ1"));
    EXPECT_EQ(e->serial_number("/dev/ttyACM0"), std::nullopt); // a device without one
    EXPECT_EQ(e->serial_number("/dev/ttyS0"), std::nullopt); // not a USB port
    EXPECT_EQ(e->serial_number("/dev/ttyUSB9"), std::nullopt); // no such port
    // The last part names an existing port, but the directory is not the /dev prefix given to the
    // enumerator.
    EXPECT_EQ(e->serial_number("/elsewhere/ttyUSB0"), std::nullopt);

    auto link = make_link(e);
    const auto map = link.get_ports();
    const std::vector<std::pair<QString, TarvexaUSBDevice>> expected {
        { "/dev/ttyACM0", DEV_TORNSEL_MM },
        { "/dev/ttyACM1", DEV_UNKNOWN },
        { "/dev/ttyACM3", DEV_TORNSEL_BT },
        { "/dev/ttyS0", DEV_UNKNOWN },
        { "/dev/ttyUSB0", DEV_MODULE_A },
    };
    EXPECT_EQ(map, expected);

    const std::set<QString> usable { "/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyS0", "/dev/ttyUSB0" };
    EXPECT_EQ(link.get_port_usable(), usable); // never the BLE adapter, but unknown ports yes
}

TEST(SysfsEnumeration, EmptySystemHasNoPorts)
{
    FakeSysfs fs;
    auto link = make_link(std::make_shared<SysfsPortEnumerator>(fs.root(), "/dev"));
    EXPECT_TRUE(link.get_ports().empty());
}

TEST(PortClassification, InterfaceNumbersAndMissingLocations)
{
    // Without macOS names the number comes from the end of the location: "1-1.4:1.3" gives 3,
    // while a non-digit or an absent location gives 0. With macOS names it is the last digit of
    // the device name less one, so ...1234 gives 3 and ...1231 gives 0; a name without a final
    // digit, or an empty one, gives 0.
    const struct {
        PortInfo port;
        bool macos;
        int expected;
    } cases[] = {
        { { "/dev/ttyACM0", 0x2FE3, 0x4D79, QString("1-1.4:1.3") }, false, 3 },
        { { "/dev/ttyACM0", 0x2FE3, 0x4D79, QString("1-1.4:1.x") }, false, 0 },
        { { "/dev/ttyACM0", 0x2FE3, 0x4D79, std::nullopt }, false, 0 },
        { { "/dev/cu.usbmodem1234", 0x2FE3, 0x4D79, std::nullopt }, true, 3 },
        { { "/dev/cu.usbmodem1231", 0x2FE3, 0x4D79, std::nullopt }, true, 0 },
        { { "/dev/cu.usbmodemX", 0x2FE3, 0x4D79, std::nullopt }, true, 0 },
        { { "", 0x2FE3, 0x4D79, std::nullopt }, true, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(interface_num_of(c.port, c.macos), c.expected) << c.port.device.toStdString();

    // A Tornsel port without location counts as interface 0: the module, never the adapter.
    auto fixed = std::make_shared<FixedPortEnumerator>(std::vector<PortInfo> {
        { "/dev/ttyACM7", 0x2FE3, 0x4D79, std::nullopt },
        { "COM9", 0x0403, 0x6015, std::nullopt },
    });
    auto link = make_link(fixed);
    const std::vector<std::pair<QString, TarvexaUSBDevice>> expected {
        { "/dev/ttyACM7", DEV_TORNSEL_MM },
        { "COM9", DEV_MODULE_E },
    };
    EXPECT_EQ(link.get_ports(), expected);
    EXPECT_TRUE(link._get_ports_per_usb(DEV_UNKNOWN).empty());
    EXPECT_TRUE(link._get_ports_per_usb(DEV_TORNSEL_BT).empty());

    // macOS names: the adapter is the port ending in 4.
    auto mac = std::make_shared<FixedPortEnumerator>(std::vector<PortInfo> {
        { "/dev/cu.usbmodem11", 0x2FE3, 0x4D79, QString("20-2") },
        { "/dev/cu.usbmodem14", 0x2FE3, 0x4D79, QString("20-2") },
    });
    auto macLink = make_link(mac, true);
    // Both ports have the same location, so the names must decide: 11 ends in 1 and gives
    // interface 0, 14 ends in 4 and gives interface 3.
    const auto m = macLink.get_ports();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].second, DEV_TORNSEL_MM);
    EXPECT_EQ(m[1].second, DEV_TORNSEL_BT);
}

TEST(PortClassification, LaterCatalogueEntryWinsAndIgnoreListFilters)
{
    auto fixed = std::make_shared<FixedPortEnumerator>(std::vector<PortInfo> {
        { "/dev/ttyUSB0", 0x0403, 0x6001, QString("1-1:1.0") },
        { "/dev/ttyS0", std::nullopt, std::nullopt, std::nullopt },
    });
    auto link = make_link(fixed);
    // Same ids as DEV_MODULE_A under another name, so both entries of the list below match
    // ttyUSB0.
    TarvexaUSBDevice custom = DEV_MODULE_A;
    custom.DisplayName = "Custom";
    const auto map = link.get_ports({}, { DEV_MODULE_A, custom });
    // A port matched by two entries is still listed once, and ttyS0, which matches neither, stays
    // in the list.
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map[0].second.DisplayName, "Custom");
    // The first argument filters by the entry a port was given: ttyS0 has no USB ids, is classed
    // as DEV_UNKNOWN and drops out.
    const auto noUnknown = link.get_ports({ DEV_UNKNOWN });
    ASSERT_EQ(noUnknown.size(), 1u);
    EXPECT_EQ(noUnknown[0].first, "/dev/ttyUSB0");
}

TEST(VirtualPorts, RegisteredPortsAreListedUntilTheyGoAway)
{
    QTemporaryDir dir;
    QTemporaryDir devs;
    // A name of a pseudo-terminal that the test can make disappear.
    const quillark::testing::PtyPair pty;
    const QString node = devs.path() + "/pts-7";
    ASSERT_TRUE(QFile::link(pty.slave_path(), node));

    VirtualPortRegistry reg(dir.path() + "/ports");
    reg.register_port({ node, 0x0403, 0x6001, QString("virtual-1:1.0") }, "module");
    VirtualPortEnumerator e(reg.dir());
    auto ports = e.list_ports();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0], (PortInfo { node, 0x0403, 0x6001, QString("virtual-1:1.0") }));

    QFile::remove(node); // device node gone: stale entry skipped
    EXPECT_TRUE(e.list_ports().empty());
    ASSERT_TRUE(QFile::link(pty.slave_path(), node));
    reg.unregister_port(node);
    EXPECT_TRUE(e.list_ports().empty());
}

TEST(DetectPort, ReturnsOnlyANewlyPluggedPort)
{
    auto fixed = std::make_shared<FixedPortEnumerator>(std::vector<PortInfo> {
        { "/dev/ttyUSB0", 0x0403, 0x6001, QString("1-1:1.0") },
    });
    std::vector<QString> messages;
    int polls = 0;
    LinkOptions o;
    o.enumerator = fixed;
    o.macos_port_names = false;
    // The injected sleep is the poll clock: unplug on the 2nd poll, plug back and add the BLE
    // adapter on the 4th.
    o.sleep = [&](std::chrono::milliseconds d) {
        EXPECT_EQ(d.count(), 500);
        ++polls;
        if (polls == 2)
            fixed->set_ports({});
        if (polls == 4)
            fixed->set_ports({ { "/dev/ttyACM3", 0x2FE3, 0x4D79, QString("1-2:1.3") },
                { "/dev/ttyUSB0", 0x0403, 0x6001, QString("1-1:1.0") } });
    };
    auto record = [&](const QString& t, const std::optional<QString>& end) {
        messages.push_back(t + (end ? "|" + *end : QString("|<default>")));
    };
    TarvexaModuleUpdate link(
        record, record, [](quint64) {}, record, o);
    EXPECT_EQ(link.detect_port(), "/dev/ttyUSB0");
    EXPECT_EQ(polls, 4);
    const std::vector<QString> expected { "Please connect/reconnect the USB cable |", ".|", ".|", ".|", ".|",
        "|<default>" };
    EXPECT_EQ(messages, expected);

    // A stop condition ends the endless wait.
    StopSource stop;
    stop.request_stop();
    EXPECT_THROW(link.detect_port(stop.token()), Stopped);
}

namespace {
// No ports until the `appears_at`-th enumeration, a kit from then on.
class PlugInAtCall : public PortEnumerator {
public:
    explicit PlugInAtCall(int appears_at)
        : m_appearsAt(appears_at)
    {
    }
    std::vector<PortInfo> list_ports() const override
    {
        // Counts before comparing: with appears_at 2, the first call returns nothing and the
        // second returns the kit.
        if (++m_calls < m_appearsAt)
            return {};
        return { { "/dev/ttyUSB7", 0x0403, 0x6015, std::nullopt } };
    }
    int calls() const { return m_calls; }

private:
    int m_appearsAt;
    // Mutable because list_ports is const in the interface, yet has to count its calls.
    mutable int m_calls = 0;
};
} // namespace

TEST(DetectPort, APortPluggedInBetweenTwoPollsIsFoundWhenever)
{
    // Whatever enumeration the port first shows in (the first one is the baseline), the wait
    // finds it, and each poll enumerates once.
    for (int appearsAt = 2; appearsAt <= 20; ++appearsAt) {
        SCOPED_TRACE(appearsAt);
        auto e = std::make_shared<PlugInAtCall>(appearsAt);
        LinkOptions o;
        o.enumerator = e;
        o.macos_port_names = false;
        int polls = 0;
        StopSource stop;
        o.sleep = [&](std::chrono::milliseconds) {
            if (++polls > 40)
                stop.request_stop();
        };
        auto ignore = [](const QString&, const std::optional<QString>&) {};
        TarvexaModuleUpdate link(
            ignore, ignore, [](quint64) {}, ignore, o);
        try {
            EXPECT_EQ(link.detect_port(stop.token()), "/dev/ttyUSB7");
        } catch (const Stopped&) {
            ADD_FAILURE() << "the plugged-in port was missed";
        }
        EXPECT_EQ(polls, appearsAt - 2);
        EXPECT_EQ(e->calls(), appearsAt);
    }
}
