/*
 * Finds serial ports and describes them by device path, USB ids and, where known, USB interface.
 * One enumerator walks the Linux sysfs tree, one asks Qt, one reads the registry of virtual ports,
 * and a combined one joins the answers of its parts in order. The enumerators store no results, so
 * each call looks afresh. interface_num_of then derives an interface number from a listed port.
 */
#include "link/port_enumerator.h"

#include "link/virtual_port_registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QStringList>

namespace quillark {

SysfsPortEnumerator::SysfsPortEnumerator(QString sysfs_root, QString dev_dir)
    : m_root(std::move(sysfs_root))
    , m_devDir(std::move(dev_dir))
{
}

// The file holds hex text: "0403" and a newline give 0x0403. A missing file, bad text or a value
// above 0xFFFF gives no id instead of a truncated one.
static std::optional<quint16> read_hex_id(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const uint v = QString::fromLatin1(f.readAll()).trimmed().toUInt(&ok, 16);
    if (!ok || v > 0xFFFF)
        return std::nullopt;
    return quint16(v);
}

std::vector<PortInfo> SysfsPortEnumerator::list_ports() const
{
    std::vector<PortInfo> out;
    const QString ttyDir = m_root + "/class/tty";
    QDir dir(ttyDir);
    QStringList names
        = dir.entryList(QDir::Dirs | QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    // Canonical like the device paths below; otherwise the prefix test in the walk would fail when
    // the root is reached through a symlink.
    const QString rootCanon = QFileInfo(m_root).canonicalFilePath();
    for (const QString& name : names) {
        const QString deviceLink = ttyDir + "/" + name + "/device";
        const QString devicePath = QFileInfo(deviceLink).canonicalFilePath();
        if (devicePath.isEmpty())
            continue; // virtual consoles and pseudo-terminals have no device
        const QString subsystem
            = QFileInfo(QFileInfo(devicePath + "/subsystem").canonicalFilePath()).fileName();
        if (subsystem == "platform")
            continue; // placeholder 8250 ports with no hardware behind them

        PortInfo port;
        port.device = m_devDir + "/" + name;

        // Walk up to the USB device (the directory holding idVendor/idProduct); the directory
        // just below it on the way is the USB interface.
        QString child;
        QString cur = devicePath;
        // From .../1-2/1-2:1.0/ttyUSB0 the walk climbs to 1-2, which holds the ids, with child
        // left at 1-2:1.0, the later location. A port with no USB ancestor ends at the root and is
        // listed without ids or location.
        while (!cur.isEmpty() && cur.startsWith(rootCanon) && cur != rootCanon) {
            if (QFileInfo::exists(cur + "/idVendor") && QFileInfo::exists(cur + "/idProduct")) {
                port.vid = read_hex_id(cur + "/idVendor");
                port.pid = read_hex_id(cur + "/idProduct");
                // The ids are kept as a pair: if one can't be read, both are dropped and no
                // location is set.
                if (!port.vid || !port.pid) {
                    port.vid.reset();
                    port.pid.reset();
                } else if (!child.isEmpty()) {
                    port.location = QFileInfo(child).fileName();
                }
                break;
            }
            child = cur;
            const int slash = cur.lastIndexOf('/');
            if (slash <= 0)
                break;
            cur = cur.left(slash);
        }
        out.push_back(std::move(port));
    }
    return out;
}

std::optional<QString> SysfsPortEnumerator::serial_number(const QString& device) const
{
    if (!device.startsWith(m_devDir + "/"))
        return std::nullopt;
    const QString name = device.mid(m_devDir.size() + 1);
    // Only direct children of the device directory are looked up: with /dev, /dev/ttyUSB0 passes
    // but /dev/serial/by-id/x does not.
    if (name.isEmpty() || name.contains('/'))
        return std::nullopt;
    const QString rootCanon = QFileInfo(m_root).canonicalFilePath();
    QString cur = QFileInfo(m_root + "/class/tty/" + name + "/device").canonicalFilePath();
    // Up to the USB device, the directory holding idVendor/idProduct (and its serial number).
    while (!cur.isEmpty() && cur.startsWith(rootCanon) && cur != rootCanon) {
        if (QFileInfo::exists(cur + "/idVendor") && QFileInfo::exists(cur + "/idProduct")) {
            QFile serial(cur + "/serial");
            if (!serial.open(QIODevice::ReadOnly))
                return std::nullopt;
            const QString text = QString::fromLatin1(serial.read(256).trimmed());
            // A blank serial number counts as none.
            return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
        }
        const int slash = cur.lastIndexOf('/');
        if (slash <= 0)
            break;
        cur = cur.left(slash);
    }
    return std::nullopt;
}

std::vector<PortInfo> QtPortEnumerator::list_ports() const
{
    std::vector<PortInfo> out;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : ports) {
        PortInfo p;
        p.device = info.systemLocation();
        // Location stays unset for these ports, so interface_num_of gives 0 for them unless its
        // macOS rule is used.
        if (info.hasVendorIdentifier() && info.hasProductIdentifier()) {
            p.vid = info.vendorIdentifier();
            p.pid = info.productIdentifier();
        }
        out.push_back(std::move(p));
    }
    return out;
}

std::optional<QString> QtPortEnumerator::serial_number(const QString& device) const
{
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        if (info.systemLocation() == device && !info.serialNumber().isEmpty())
            return info.serialNumber();
    }
    return std::nullopt;
}

VirtualPortEnumerator::VirtualPortEnumerator(QString registry_dir)
    : m_dir(std::move(registry_dir))
{
}

std::vector<PortInfo> VirtualPortEnumerator::list_ports() const
{
    return VirtualPortRegistry(m_dir).list();
}

std::vector<PortInfo> CombinedPortEnumerator::list_ports() const
{
    std::vector<PortInfo> out;
    for (const auto& part : m_parts) {
        auto ports = part->list_ports();
        // The part's list is a local value, so its entries can be moved out. A device reported by
        // two parts appears twice.
        out.insert(out.end(), std::make_move_iterator(ports.begin()), std::make_move_iterator(ports.end()));
    }
    return out;
}

std::optional<QString> CombinedPortEnumerator::serial_number(const QString& device) const
{
    for (const auto& part : m_parts) {
        // The first part that knows a serial number wins, so the order of the parts matters.
        if (auto serial = part->serial_number(device))
            return serial;
    }
    return std::nullopt;
}

std::shared_ptr<const PortEnumerator> default_port_enumerator()
{
#if defined(Q_OS_LINUX)
    auto system = std::make_shared<SysfsPortEnumerator>();
#else
    auto system = std::make_shared<QtPortEnumerator>();
#endif
    auto virt = std::make_shared<VirtualPortEnumerator>(VirtualPortRegistry::default_dir());
    // System ports come first, in listings and in serial number lookups.
    return std::make_shared<CombinedPortEnumerator>(
        std::vector<std::shared_ptr<const PortEnumerator>> { system, virt });
}

int interface_num_of(const PortInfo& port, bool macos)
{
    if (macos) {
        if (port.device.isEmpty())
            return 0;
        const QChar last = port.device.back();
        if (last < '0' || last > '9')
            return 0;
        // The final digit counts from one: a device name ending in 3 is interface 2.
        return last.digitValue() - 1;
    }
    if (!port.location)
        return 0;
    // The number follows the last dot: 1-2.3:1.1 gives 1. split() returns at least one piece, so
    // back() is valid even for an empty location, which gives 0.
    const QString piece = port.location->split('.').back();
    bool ok = false;
    const int n = piece.toInt(&ok, 10);
    return ok ? n : 0;
}

} // namespace quillark
