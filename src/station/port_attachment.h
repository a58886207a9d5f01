#pragma once
// What tells one attachment of a device at a port name from the next. A port name is reused at
// once (a pseudo-terminal number, /dev/ttyUSB0 when a module is swapped), so a station watching
// for modules cannot go by the name alone: it compares this text, which changes whenever a
// device is attached again under the same name.
#include <QString>

namespace quillark::station {

// On Linux: the device node's identity (device number, inode, change time: the node is made
// anew on every attachment), the bus and device number of the USB device behind a tty (a new
// number on every plug-in), and for a virtual device its registry entry (rewritten by every
// device that registers the name) in `registry_dir`. Empty when the port is not present.
QString port_attachment(const QString& port, const QString& registry_dir);

} // namespace quillark::station
