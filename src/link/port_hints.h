#pragma once
// Advice for a serial port that cannot be opened or was lost: one line that says what to do
// about it, shown after the error text itself (which stays as it is). The cause is read from
// the system at the moment of the failure: whether the device node exists, which processes hold
// it open (their /proc/<pid>/fd links), and what a plain open(2) of it answers.
//
// The system's part is in port_hints_linux.cpp (the above), port_hints_windows.cpp (whether the
// COM port opens, and why not) and port_hints_other.cpp (nothing: every hint is empty).
#include "link/tarvexa_usb_device.h"

#include <QByteArray>
#include <QString>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

namespace quillark {

enum class PortProblem {
    None, // nothing we can explain
    Unplugged, // no device node, or the driver says the device is gone
    InUse, // another open holds the port (or an exclusive lock on it)
    ModemManager, // ModemManager holds it: it probes new serial ports for modems
    Permission, // this user may not open it
};

struct PortHolder {
    qint64 pid = 0;
    QString command; // the process's command name (/proc/<pid>/comm)
    friend bool operator==(const PortHolder&, const PortHolder&) = default;
};

struct PortDiagnosis {
    PortProblem problem = PortProblem::None;
    // The processes holding the port (InUse, ModemManager). Empty for InUse when the holder is
    // a process of another user whose descriptors we cannot read.
    std::vector<PortHolder> holders;
    bool device_missing = false; // Unplugged: the device node itself is gone
};

// What the diagnosis looks at; tests replace both.
struct PortHintEnv {
    QString proc_root = QStringLiteral("/proc");
    // Opens the device for reading and writing, closes it at once, and returns 0, or the errno
    // of the refusal. Empty: open(2) with O_NONBLOCK | O_NOCTTY (no modem-line waits).
    std::function<int(const QByteArray& path)> try_open {};
    // The process that counts as "this program"; 0: the calling process.
    qint64 self_pid = 0;
};

inline const QString HINT_PREFIX = QStringLiteral("Hint: ");
// The udev rule the package installs (packaging/udev in the source tree).
inline const QString UDEV_RULE_PATH = QStringLiteral("/usr/lib/udev/rules.d/70-quillark.rules");

// The device node a port name stands for: a bare name such as ttyUSB0 lives in /dev (COM3 is
// \\.\COM3 on Windows).
QString port_device_path(const QString& port_name);

// Processes with an open descriptor on the device (compared by the canonical path), by pid.
std::vector<PortHolder> port_holders(const QString& device_path, const QString& proc_root);

PortDiagnosis diagnose_port(const QString& port_name, const PortHintEnv& env = {});

// What to do about a port held by a program whose name this one cannot learn (no "Hint: ").
QString unknown_holder_advice(const QString& port_name);

// One line of advice for the diagnosis (no line feed); empty for PortProblem::None.
QString port_hint_text(const QString& port_name, const PortDiagnosis& diagnosis, qint64 self_pid = 0);

// Both steps, for a port that could not be opened.
QString port_open_hint(const QString& port_name, const PortHintEnv& env = {});

// For a port that failed while open: advice only when the device is gone (its node vanished,
// or the driver refuses a new open as a vanished device).
QString port_lost_hint(const QString& port_name, const PortHintEnv& env = {});

// The hint an exception carries (LinkError, SerialPortError); empty for others.
QString error_hint(const std::exception& e);

// `text` followed by the hint on a line of its own ("text" unchanged; a line feed is put
// between them unless the text already ends in one). Just `text` when the hint is empty.
QString with_hint(const QString& text, const QString& hint);

// For a port the device catalogue lists (`ports`, as get_ports gives them) as a device of
// another chip type than `wanted_chip_type`: one line that names the device and the program
// for it ("Hint: /dev/ttyACM0 is a Tarvexa Tornsel BLE Adapter, not a module: use ble_update
// for it"). Empty when the port is not listed, is listed as Unknown, or is of the wanted type.
QString wrong_device_hint(const QString& port_name,
    const std::vector<std::pair<QString, TarvexaUSBDevice>>& ports, const QString& wanted_chip_type);

// The name a user calls one of our programs by (`build_name` as the build tree names it:
// "updater", "log_util", "ble_update"): the installed name ("quillark-updater", ...) when the
// running program was itself started by its installed name, else the build tree's name.
QString program_name(const QString& build_name);

} // namespace quillark
