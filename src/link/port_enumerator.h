#pragma once
// Serial port enumeration backends. None of them opens a port: enumeration runs twice per
// plug-in poll and must stay cheap.
#include "link/port_info.h"

#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quillark {

class PortEnumerator {
public:
    virtual ~PortEnumerator() = default;
    virtual std::vector<PortInfo> list_ports() const = 0;
    // The serial number of the USB device behind a port (what a board reset matches against);
    // absent when the port is not a USB device, has none, or the backend cannot tell.
    virtual std::optional<QString> serial_number(const QString& /*device*/) const { return std::nullopt; }
};

// Linux: reads /sys/class/tty. The sysfs root and the device directory are parameters so tests
// can build fake trees. A port's location is the name of its USB interface directory, for
// example "1-1.4:1.3", whose part after the last "." is the interface number.
class SysfsPortEnumerator : public PortEnumerator {
public:
    explicit SysfsPortEnumerator(
        QString sysfs_root = QStringLiteral("/sys"), QString dev_dir = QStringLiteral("/dev"));
    std::vector<PortInfo> list_ports() const override;
    std::optional<QString> serial_number(const QString& device) const override;

private:
    QString m_root;
    QString m_devDir;
};

// Other systems: Qt's own enumeration (no location text).
class QtPortEnumerator : public PortEnumerator {
public:
    std::vector<PortInfo> list_ports() const override;
    std::optional<QString> serial_number(const QString& device) const override;
};

// A fixed list, for callers that already know their ports.
class FixedPortEnumerator : public PortEnumerator {
public:
    explicit FixedPortEnumerator(std::vector<PortInfo> ports)
        : m_ports(std::move(ports))
    {
    }
    std::vector<PortInfo> list_ports() const override { return m_ports; }
    void set_ports(std::vector<PortInfo> ports) { m_ports = std::move(ports); }
    std::optional<QString> serial_number(const QString& device) const override
    {
        const auto it = m_serials.find(device);
        return it == m_serials.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    void set_serial_number(const QString& device, const QString& serial) { m_serials[device] = serial; }

private:
    std::vector<PortInfo> m_ports;
    std::map<QString, QString> m_serials;
};

// Ports registered by running virtual devices.
class VirtualPortEnumerator : public PortEnumerator {
public:
    explicit VirtualPortEnumerator(QString registry_dir);
    std::vector<PortInfo> list_ports() const override;

private:
    QString m_dir;
};

// Concatenates several backends in order.
class CombinedPortEnumerator : public PortEnumerator {
public:
    explicit CombinedPortEnumerator(std::vector<std::shared_ptr<const PortEnumerator>> parts)
        : m_parts(std::move(parts))
    {
    }
    std::vector<PortInfo> list_ports() const override;
    std::optional<QString> serial_number(const QString& device) const override;

private:
    std::vector<std::shared_ptr<const PortEnumerator>> m_parts;
};

// The system's ports (sysfs on Linux, Qt elsewhere) followed by the registered virtual ports.
std::shared_ptr<const PortEnumerator> default_port_enumerator();

// USB interface number of a port's serial function; 0 when it cannot be derived.
// macOS: the last character of the device name as a digit, minus 1. Elsewhere: the decimal
// number after the last "." of the location text.
int interface_num_of(const PortInfo& port, bool macos);

} // namespace quillark
