#pragma once
// What the window says when the user connects to a port that belongs to no device it knows: the
// worker refuses such a port, and its bare refusal gives the user nothing to act on.
#include <QString>
#include <optional>

namespace quillark {

class PortEnumerator;

// "<port> is not a Tarvexa module or BLE adapter (USB ID 1234:5678); choose another port, or
// "Auto" ..." with the USB vendor and product ID in hexadecimal when the port has them, and
// "it is not a USB device" when it has none.
QString unknown_device_text(const QString& port, std::optional<int> vid, std::optional<int> pid);

// The same with the USB IDs the system lists for `port` (a device list entry carries those of
// its catalogue entry, which a port of no known device does not have).
QString unknown_device_text(const QString& port, const PortEnumerator& ports);

} // namespace quillark
