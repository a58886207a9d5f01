#pragma once
// Virtual devices (the simulators under tools/sim) announce their pseudo-terminals here so that
// port enumeration lists them beside the real ports. The registry is a directory with one small
// JSON file per running device; a device removes its file when it stops, and entries whose
// device node or owning process is gone are skipped.
#include "port_info.h"

#include <QString>
#include <vector>

namespace quillark {

class VirtualPortRegistry {
public:
    // $QUILLARK_VIRTUAL_PORTS_DIR, else $XDG_RUNTIME_DIR/quillark/virtual-ports, else
    // <temp>/quillark-<uid>/virtual-ports.
    static QString default_dir();

    explicit VirtualPortRegistry(QString dir = default_dir());

    const QString& dir() const { return m_dir; }

    // Writes the entry (atomically) and returns the path of its file. `kind` is free text
    // ("module", "ble") shown to people reading the directory. Throws std::runtime_error when
    // the directory or file cannot be written.
    QString register_port(const PortInfo& port, const QString& kind) const;
    // Path of the file that register_port writes for this device.
    QString entry_path(const QString& device) const;
    void unregister_port(const QString& device) const;

    // Live entries, sorted by file name.
    std::vector<PortInfo> list() const;

private:
    QString m_dir;
};

} // namespace quillark
