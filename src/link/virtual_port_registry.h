#pragma once
// Virtual devices (the simulators under tools/sim) announce their pseudo-terminals here so that
// port enumeration lists them beside the real ports. The registry is a directory with one small
// JSON file per running device; a device removes its file when it stops, and entries whose
// device node or owning process is gone are skipped.
#include "link/port_info.h"

#include <QString>
#include <vector>

namespace quillark {

// An entry is a JSON object of a few short members (about 200 bytes); anything far larger is
// not one, and is not read whole at every scan.
inline constexpr qint64 VIRTUAL_PORT_ENTRY_MAX_BYTES = 4096;

class VirtualPortRegistry {
public:
    // $QUILLARK_VIRTUAL_PORTS_DIR, else $XDG_RUNTIME_DIR/quillark/virtual-ports, else
    // <temp>/quillark-<uid>/virtual-ports. Empty when the last one is not private to this user
    // (see private_temp_dir): a registry without a directory lists nothing and registers
    // nothing.
    static QString default_dir();

    // `<temp_root>/quillark-<uid>`, created with mode 0700. In a shared temporary directory
    // another user could have made it first to plant entries or read ours, so an existing one
    // is used only when it is a directory (not a symbolic link) owned by `uid`; any group or
    // other access is then removed. Throws std::runtime_error, saying why, when it cannot be
    // used.
    static QString private_temp_dir(const QString& temp_root, uint uid);

    explicit VirtualPortRegistry(QString dir = default_dir());

    const QString& dir() const { return m_dir; }

    // Writes the entry (atomically) and returns the path of its file. `kind` is free text
    // ("module", "ble") shown to people reading the directory. Throws std::runtime_error when
    // the directory or file cannot be written.
    QString register_port(const PortInfo& port, const QString& kind) const;
    // Path of the file that register_port writes for this device.
    QString entry_path(const QString& device) const;
    void unregister_port(const QString& device) const;

    // Live entries, sorted by file name. An entry counts only when it is a regular file of at
    // most VIRTUAL_PORT_ENTRY_MAX_BYTES, names a pseudo-terminal (on Linux; elsewhere an
    // existing node) and holds no control characters in its names; another one is skipped and
    // reported once as a warning, with its name escaped.
    std::vector<PortInfo> list() const;

private:
    QString m_dir;
};

} // namespace quillark
