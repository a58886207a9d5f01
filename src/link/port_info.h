#pragma once
#include <QString>
#include <QtGlobal>
#include <optional>

namespace quillark {

// One serial port as the enumeration backends report it.
struct PortInfo {
    QString device;                  // device name or path: /dev/ttyUSB0, COM3, /dev/pts/4
    std::optional<quint16> vid;      // USB vendor ID, absent for non-USB ports
    std::optional<quint16> pid;      // USB product ID, absent for non-USB ports
    std::optional<QString> location; // e.g. "1-1.4:1.3"; absent when unknown

    friend bool operator==(const PortInfo&, const PortInfo&) = default;
};

} // namespace quillark
